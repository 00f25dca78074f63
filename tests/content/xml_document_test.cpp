#include "content/xml_document.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

constexpr const char* Earlier = "<office:document-styles xmlns:office=\"urn:o\"/>";

struct SaveCase
{
    const char* name;
    const char* text;
    bool saved;
};

constexpr SaveCase SaveCases[] = {
    {"Sound", "<r xmlns:p=\"urn:p\"><p:a p:b=\"1\"/></r>", true},
    {"UndeclaredPrefix", "<r><p:a/></r>", false},
    {"NameCutAtItsColon", "<r xmlns:p=\"urn:p\"><p:/></r>", false},
    {"AttributeTwiceUnderTwoPrefixes",
     "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:p\" p:a=\"1\" q:a=\"2\"/>", false},
    {"CutShort", "<r><a>", false},
};

class SaveXmlText : public testing::TestWithParam<SaveCase>
{};

// A part is replaced only by one a namespace-aware reader accepts; else it keeps what it held,
// and no scratch file is left beside it.
TEST_P(SaveXmlText, ReplacesThePartOnlyWithASoundOne)
{
    const SaveCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "styles.xml";
    testsupport::writeFile(path, Earlier);
    EXPECT_EQ(content::saveXmlText(c.text, path), c.saved);
    EXPECT_EQ(testsupport::readText(path), c.saved ? c.text : Earlier);
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"styles.xml"});
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveXmlText, testing::ValuesIn(SaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A tree can hold a name no parser would have built: it is not written over a sound part.
TEST(SaveXmlFile, KeepsTheEarlierPartWhenTheTreeBreaksTheNamespaceRules)
{
    TempDir dir;
    const std::string path = dir / "styles.xml";
    testsupport::writeFile(path, Earlier);
    content::XmlDocPtr doc = content::parseXmlFile(path, content::ParseMode::Strict);
    ASSERT_TRUE(doc);
    xmlNewChild(xmlDocGetRootElement(doc.get()), nullptr, BAD_CAST "style:page-layout", nullptr);
    EXPECT_FALSE(content::saveXmlFile(doc.get(), path));
    EXPECT_EQ(testsupport::readText(path), Earlier);
}

} // namespace
