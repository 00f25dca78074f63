// Checking a part as a stream: whether it is well-formed, how far it is sound, and which
// elements are open there; cutting it back to that point with those elements closed.
#include "content/xml_stream.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using content::Cleaning;

struct SoundCase
{
    const char* name;
    const char* text;
    bool wellFormed;
    const char* kept; // what is sound, from the start
    const char* open; // the elements open there, outermost first, each followed by ','
};

constexpr SoundCase SoundCases[] = {
    {"Whole", "<r><p>a</p><q/></r>", true, "<r><p>a</p><q/></r>", ""},
    {"CutInText", "<r><p>Pond and ro", false, "<r><p>Pond and ro", "r,p,"},
    {"CutInAStartTag", "<r><p>a</p><q x=\"1", false, "<r><p>a</p>", "r,"},
    {"CutInAnEmptyElementsEnd", "<r><p>a</p><q/", false, "<r><p>a</p>", "r,"},
    {"HalfAReference", "<r><p>a &amp; b &am", false, "<r><p>a &amp; b ", "r,p,"},
    {"CDataSection", "<r><![CDATA[x<y]]><p", false, "<r><![CDATA[x<y]]>", "r,"},
    {"CloseOfAnotherElement", "<r><p>a</q></r>", false, "<r><p>a", "r,p,"},
    {"AttributeGivenTwice", "<r><p>a</p><q x=\"1\" x=\"2\"/></r>", false, "<r><p>a</p>", "r,"},
    {"JunkAfterTheRoot", "<r><p/></r>junk", false, "<r><p/></r>", ""},
    {"PrefixedNames", "<o:r xmlns:o=\"u\"><o:p>x", false, "<o:r xmlns:o=\"u\"><o:p>x", "o:r,o:p,"},
    // Entities of a document type are not known to the check: their reference is damage.
    {"EntityOfTheDocumentType", "<!DOCTYPE r [<!ENTITY e \"v\">]><r>a&e;b</r>", false,
     "<!DOCTYPE r [<!ENTITY e \"v\">]><r>a", "r,"},
    {"NoRootStartTag", "<?xml version=\"1.0\"?><r", false, "", ""},
    // Where the events of a part read in another encoding lie is not known: it cannot be cut.
    {"AnotherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</x>", false, "",
     ""},
};

class StreamCheck : public testing::TestWithParam<SoundCase>
{};

TEST_P(StreamCheck, FindsTheLastSoundPointAndTheElementsOpenThere)
{
    const SoundCase& c = GetParam();
    const content::XmlStreamCheck check = content::CheckXmlText(c.text);
    EXPECT_TRUE(check.read);
    EXPECT_EQ(check.wellFormed, c.wellFormed);
    EXPECT_EQ(std::string(c.text).substr(0, static_cast<std::size_t>(check.soundLength)), c.kept);
    std::string open;
    for (const std::string& name : check.openElements)
        open += name + ",";
    EXPECT_EQ(open, c.open);
}

TEST_P(StreamCheck, CutsBackToThatPointAndClosesWhatIsOpen)
{
    const SoundCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir / "part.xml";
    testsupport::writeFile(path, c.text);
    const content::XmlStreamCheck check = content::CheckXmlFile(path, Cleaning::Replace);
    if (std::string_view(c.kept).empty()) {
        EXPECT_FALSE(content::CutBackXmlFile(path, check));
        EXPECT_EQ(testsupport::readText(path), c.text);
        return;
    }
    ASSERT_TRUE(content::CutBackXmlFile(path, check));
    std::string closes;
    for (auto open = check.openElements.rbegin(); open != check.openElements.rend(); ++open)
        closes += "</" + *open + ">";
    const std::string text = testsupport::readText(path);
    EXPECT_EQ(text, c.kept + closes);
    EXPECT_TRUE(content::CheckXmlText(text).wellFormed) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamCheck, testing::ValuesIn(SoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamCheck, NamesTheRootAndItsNamespace)
{
    const auto check = content::CheckXmlText("<o:r xmlns:o=\"urn:o\"><o:p/></o:r>");
    EXPECT_EQ(check.rootName, "r");
    EXPECT_EQ(check.rootNamespace, "urn:o");
    EXPECT_TRUE(content::CheckXmlText("<r/>").rootNamespace.empty());
    EXPECT_TRUE(content::CheckXmlText("<r").rootName.empty());
}

TEST(StreamCheck, GivesNothingForAFileItCannotRead)
{
    testsupport::TempDir dir;
    const auto check = content::CheckXmlFile(dir / "missing.xml", Cleaning::Keep);
    EXPECT_FALSE(check.read);
    EXPECT_FALSE(check.wellFormed);
}

// Cleaning reads the text in pieces: a character split between two of them stays whole, and
// only what XML cannot hold is replaced.
TEST(StreamCheck, CleansTheSameWhereverItsPiecesEnd)
{
    std::string text = "<r><p>" + std::string(65536 - 7, 'x') + "\xC3\xA9" +
                       "</p><p>a\xFF"
                       "b\x01"
                       "c</p></r>";
    ASSERT_EQ(text.substr(65535, 2), "\xC3\xA9"); // across the edge of the first piece
    std::string whole = text;
    EXPECT_TRUE(content::CleanXmlText(whole));
    EXPECT_NE(whole.find("x\xC3\xA9</p>"), std::string::npos);
    EXPECT_NE(whole.find("<p>a\xEF\xBF\xBD"
                         "b c</p>"),
              std::string::npos);

    testsupport::TempDir dir;
    const std::string path = dir / "part.xml";
    testsupport::writeFile(path, text);
    EXPECT_FALSE(content::CheckXmlFile(path, Cleaning::Keep).wellFormed);
    const auto check = content::CheckXmlFile(path, Cleaning::Replace);
    EXPECT_TRUE(check.wellFormed);
    EXPECT_TRUE(check.cleaned);
    ASSERT_TRUE(content::CutBackXmlFile(path, check));
    EXPECT_EQ(testsupport::readText(path), whole);
}

} // namespace
