#include "content/xml_document.h"
#include "content/xml_repair.h"
#include "content/xml_stream.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <sys/stat.h>
#include <tuple>

namespace {

using content::XmlRepairResult;
using testsupport::TempDir;

const std::string Content =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
    "<office:body><office:drawing><draw:page draw:name=\"page1\">"
    "<draw:frame><draw:text-box><text:p>Vegetable beds</text:p></draw:text-box></draw:frame>"
    "<draw:frame><draw:text-box><text:p>Pond and roses</text:p></draw:text-box></draw:frame>"
    "</draw:page></office:drawing></office:body></office:document-content>";

std::string repaired(const TempDir& dir, const std::string& text, XmlRepairResult expected)
{
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, text);
    EXPECT_EQ(content::RepairXmlPart(path).result, expected);
    return testsupport::readText(path);
}

TEST(XmlRepair, LeavesAWellFormedPartByteForByte)
{
    TempDir dir;
    EXPECT_EQ(repaired(dir, Content, XmlRepairResult::WellFormed), Content);
}

struct CutCase
{
    const char* name;
    const char* cutBefore; // the part ends just before this text
    const char* kept;      // text that must survive
    const char* lost;      // text that must be gone
};

constexpr CutCase CutCases[] = {
    {"InsideText", "roses</text:p>", "Pond and", "roses"},
    {"InsideATag", "xt-box><text:p>Pond", "Vegetable beds", "Pond"},
    {"InsideAnAttributeValue", "1\"><draw:frame>", "<office:body", "Vegetable"},
    {"BeforeAnyClosingTag", "</draw:page>", "Pond and roses", "never there"},
};

class XmlRepairCut : public testing::TestWithParam<CutCase>
{};

TEST_P(XmlRepairCut, KeepsWhatParsesAndClosesTheOpenElements)
{
    const auto& c = GetParam();
    TempDir dir;
    const std::string cut = Content.substr(0, Content.find(c.cutBefore));
    const std::string text = repaired(dir, cut, XmlRepairResult::Repaired);
    EXPECT_NE(text.find(c.kept), std::string::npos) << text;
    EXPECT_EQ(text.find(c.lost), std::string::npos) << text;
    EXPECT_NE(text.find("</office:document-content>"), std::string::npos) << text;
    EXPECT_TRUE(content::parseXmlFile(dir / "content.xml", content::ParseMode::Strict));
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlRepairCut, testing::ValuesIn(CutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlRepair, GarbledBytesDoNotCostTheRestOfThePart)
{
    TempDir dir;
    std::string garbled = Content;
    const auto at = garbled.find("Vegetable");
    garbled[at + 2] = '\xFF'; // not UTF-8
    garbled[at + 4] = '\x01'; // a control character XML forbids
    const std::string text = repaired(dir, garbled, XmlRepairResult::Repaired);
    EXPECT_NE(text.find("Pond and roses"), std::string::npos) << text;
    EXPECT_NE(text.find("Ve\xEF\xBF\xBD"), std::string::npos) << text;
}

TEST(XmlRepair, AnAttributeGivenTwiceCostsOnlyItsSecondCopy)
{
    TempDir dir;
    std::string twice = Content;
    twice.replace(twice.find("<draw:page draw:name=\"page1\">"), 29,
                  "<draw:page draw:name=\"page1\" draw:name=\"page2\">");
    const std::string text = repaired(dir, twice, XmlRepairResult::Repaired);
    EXPECT_NE(text.find("<draw:page draw:name=\"page1\">"), std::string::npos) << text;
    EXPECT_NE(text.find("Pond and roses"), std::string::npos) << text;
}

TEST(XmlRepair, ReplacesAReadOnlyPart)
{
    TempDir dir;
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, Content.substr(0, Content.size() / 2));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(content::RepairXmlPart(path).result, XmlRepairResult::Repaired);
    EXPECT_TRUE(content::parseXmlFile(path, content::ParseMode::Strict));
}

TEST(XmlRepair, GivesUpOnPartsWithNothingUsable)
{
    TempDir dir;
    for (const std::string text :
         {std::string(), std::string("\x1f\x8b\x08 binary", 10),
          std::string("<?xml version=\"1.0\"?>"), std::string(4096, '\0')}) {
        const std::string path = dir / "part.xml";
        testsupport::writeFile(path, text);
        EXPECT_EQ(content::RepairXmlPart(path).result, XmlRepairResult::Unrecoverable);
        EXPECT_EQ(testsupport::readText(path), text); // left as it was for the caller to drop
    }
    EXPECT_EQ(content::RepairXmlPart(dir / "missing.xml").result, XmlRepairResult::Unrecoverable);
}

TEST(XmlRepair, NeverExpandsEntitiesOrFetchesAnything)
{
    TempDir dir;
    testsupport::writeFile(dir / "secret.txt", "SECRET");
    const std::string text =
        repaired(dir,
                 "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                     dir / "secret.txt" + "\">]><r>&x;<cut",
                 XmlRepairResult::Repaired);
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
}

// Parts past a cap on trees, padded ahead of the drawing's body with one long comment (past the
// size cap) or many short ones (past the node cap), so that any damage comes after the padding.
std::string padded(content::XmlLimit limit)
{
    std::string padding;
    if (limit == content::XmlLimit::Size) {
        padding =
            "<!--" + std::string(static_cast<std::size_t>(content::MaxTreePartBytes), ' ') + "-->";
    } else {
        for (std::size_t i = 0; i < content::MaxTreeNodes; ++i)
            padding += "<!---->";
    }
    std::string text = Content;
    const std::string rootEnd = "office:version=\"1.3\">";
    return text.insert(text.find(rootEnd) + rootEnd.size(), padding);
}

// The drawing's body as libxml2 reads it, whatever the size of the part.
std::string bodyOf(const std::string& path)
{
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlNode* node = doc ? xmlDocGetRootElement(doc)->children : nullptr;
    while (node && (node->type != XML_ELEMENT_NODE || !xmlStrEqual(node->name, BAD_CAST "body")))
        node = node->next;
    std::string text;
    if (node) {
        xmlBuffer* buffer = xmlBufferCreate();
        (void)xmlNodeDump(buffer, doc, node, 0, 0);
        text = reinterpret_cast<const char*>(xmlBufferContent(buffer));
        xmlBufferFree(buffer);
    }
    xmlFreeDoc(doc);
    return text;
}

constexpr content::XmlLimit Paddings[] = {content::XmlLimit::Size, content::XmlLimit::Nodes};

class XmlRepairPastACap : public testing::TestWithParam<content::XmlLimit>
{};

TEST_P(XmlRepairPastACap, LeavesASoundPartByteForByteWithoutATree)
{
    TempDir dir;
    const std::string text = padded(GetParam());
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, text);
    const content::XmlPartRepair repair = content::RepairXmlPart(path);
    EXPECT_EQ(repair.result, XmlRepairResult::WellFormed);
    EXPECT_EQ(repair.limit, GetParam());
    EXPECT_EQ(repair.rootName, "document-content");
    EXPECT_EQ(testsupport::readText(path), text);
    EXPECT_FALSE(content::parseXmlFile(path, content::ParseMode::Strict)); // no tree is built
}

TEST_P(XmlRepairPastACap, ReplacesGarbledBytesAsItReads)
{
    TempDir dir;
    std::string text = padded(GetParam());
    text[text.find("Vegetable") + 2] = '\xFF';
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, text);
    const content::XmlPartRepair repair = content::RepairXmlPart(path);
    EXPECT_EQ(repair.result, XmlRepairResult::Repaired);
    EXPECT_EQ(repair.limit, GetParam());
    const std::string mended = testsupport::readText(path);
    EXPECT_NE(mended.find("Ve\xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(mended.find("Pond and roses</text:p>"), std::string::npos);
    EXPECT_TRUE(content::CheckXmlFile(path, content::Cleaning::Keep).wellFormed);
}

// The parser stops at the first damage, but the rest of the part still counts towards the caps.
TEST_P(XmlRepairPastACap, CutsBackAPartDamagedBeforeItsBulk)
{
    TempDir dir;
    std::string text = padded(GetParam());
    text.insert(text.find("<!--"), "</x>");
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, text);
    const content::XmlPartRepair repair = content::RepairXmlPart(path);
    EXPECT_EQ(repair.result, XmlRepairResult::Repaired);
    EXPECT_EQ(repair.limit, GetParam());
    EXPECT_EQ(testsupport::readText(path),
              text.substr(0, text.find("</x>")) + "</office:document-content>");
}

INSTANTIATE_TEST_SUITE_P(Paddings, XmlRepairPastACap, testing::ValuesIn(Paddings),
                         [](const auto& info) {
                             return std::string(content::XmlLimitName(info.param));
                         });

// Whether a strict, namespace-aware libxml2 parse (no recovery, no entities loaded, nothing
// fetched) accepts the file, as LibreOffice's reader must: read here without our helpers.
bool namespaceAwareParseAccepts(const std::string& path)
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    xmlDoc* doc = xmlCtxtReadFile(context, path.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool accepted = doc && context->wellFormed && context->nsWellFormed;
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    return accepted;
}

// A fault that leaves the part well-formed XML (but one) and breaks the namespace rules, put into
// the second frame: the text `find` there becomes `replace`, and `lost` must go with the fault.
struct NamespaceFault
{
    const char* name;
    const char* find;
    const char* replace;
    const char* lost;
};

constexpr const char* SecondFrame = "<draw:frame><draw:text-box><text:p>Pond";
constexpr NamespaceFault NamespaceFaults[] = {
    {"ElementNameEndsAtItsColon", "roses", "roses<text:/>", "<text:/>"},
    {"ElementNameStartsWithAColon", "roses", "roses<:span>gone</:span>", "gone"},
    {"ElementNameWithTwoColons", "roses", "roses<text:span:x>gone</text:span:x>", "gone"},
    {"UndeclaredElementPrefix", "roses", "roses<foo:span>gone</foo:span>", "gone"},
    {"PrefixBoundToNothing", "roses", "roses<foo:span xmlns:foo=\"\">gone</foo:span>", "gone"},
    {"UndeclaredAttributePrefix", SecondFrame,
     "<draw:frame foo:id=\"gone\"><draw:text-box><text:p>Pond", "gone"},
    {"AttributeNameEndsAtItsColon", SecondFrame,
     "<draw:frame draw:=\"gone\"><draw:text-box><text:p>Pond", "gone"},
    {"AttributeTwiceUnderTwoPrefixes", SecondFrame,
     "<draw:frame xmlns:d=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
     "draw:name=\"kept\" d:name=\"gone\"><draw:text-box><text:p>Pond",
     "gone"},
    {"PrefixBoundTwice", SecondFrame,
     "<draw:frame xmlns:p=\"urn:kept\" xmlns:p=\"urn:gone\"><draw:text-box><text:p>Pond", "gone"},
    // A damaged byte in a name becomes the replacement character, which readers of the older
    // XML rules refuse in a name.
    {"DamagedByteInAnElementName", "roses", "roses<text:sp\xEEn>gone</text:sp\xEEn>", "gone"},
    {"DamagedByteInAnAttributeName", SecondFrame,
     "<draw:frame draw:na\xEEme=\"gone\"><draw:text-box><text:p>Pond", "gone"},
    {"XmlPrefixBoundElsewhere", SecondFrame,
     "<draw:frame xmlns:xml=\"urn:gone\"><draw:text-box><text:p>Pond", "gone"},
};

std::string withFault(std::string text, const NamespaceFault& fault)
{
    const std::size_t at = text.find(fault.find, text.find("</draw:frame>"));
    return text.replace(at, std::string_view(fault.find).size(), fault.replace);
}

class XmlRepairNamespaceFault : public testing::TestWithParam<NamespaceFault>
{};

// Within the caps only the element or attribute at fault goes; the frame around it stays.
TEST_P(XmlRepairNamespaceFault, DropsWhatIsAtFaultAndKeepsTheRest)
{
    const NamespaceFault& fault = GetParam();
    TempDir dir;
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, withFault(Content, fault));
    ASSERT_FALSE(namespaceAwareParseAccepts(path));
    const content::XmlPartRepair repair = content::RepairXmlPart(path);
    EXPECT_EQ(repair.result, XmlRepairResult::Repaired);
    EXPECT_EQ(repair.rootName, "document-content");
    const std::string text = testsupport::readText(path);
    EXPECT_TRUE(namespaceAwareParseAccepts(path)) << text;
    EXPECT_NE(text.find("Vegetable beds"), std::string::npos) << text;
    EXPECT_NE(text.find("Pond and roses"), std::string::npos) << text;
    EXPECT_EQ(text.find(fault.lost), std::string::npos) << text;
}

// Past a cap the part is cut back before the fault, as before any other damage.
TEST_P(XmlRepairNamespaceFault, CutsBackAPartPastACapBeforeTheFault)
{
    const NamespaceFault& fault = GetParam();
    TempDir dir;
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, withFault(padded(content::XmlLimit::Size), fault));
    const content::XmlPartRepair repair = content::RepairXmlPart(path);
    EXPECT_EQ(repair.result, XmlRepairResult::Repaired);
    EXPECT_EQ(repair.limit, content::XmlLimit::Size);
    EXPECT_TRUE(namespaceAwareParseAccepts(path));
    const std::string text = testsupport::readText(path);
    EXPECT_NE(text.find("Vegetable beds"), std::string::npos);
    EXPECT_EQ(text.find(fault.lost), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, XmlRepairNamespaceFault, testing::ValuesIn(NamespaceFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A fault in the root's own name leaves nothing a reader can take.
TEST(XmlRepair, GivesUpOnARootWhosePrefixNobodyDeclared)
{
    TempDir dir;
    std::string text = Content;
    text.replace(text.find("xmlns:office="), 6, "xmlns:offi");
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, text);
    EXPECT_EQ(content::RepairXmlPart(path).result, XmlRepairResult::Unrecoverable);
    EXPECT_EQ(testsupport::readText(path), text);
}

struct StreamCutCase
{
    const char* name;
    const char* cutBefore; // the part ends just before this text
    const char* soundEnd;  // what is kept ends with this
    const char* closes;    // and then come these
    // Recovery mode keeps an element of what it got of the start tag the part breaks off in
    // (of a cut name, or with a cut value); the stream leaves that tag out.
    bool sameAsTree;
};

constexpr StreamCutCase StreamCutCases[] = {
    {"InsideText", "roses</text:p>", "Pond and ",
     "</text:p></draw:text-box></draw:frame></draw:page></office:drawing></office:body>"
     "</office:document-content>",
     true},
    {"InsideATag", "xt-box><text:p>Pond", "</draw:frame><draw:frame>",
     "</draw:frame></draw:page></office:drawing></office:body></office:document-content>", false},
    {"InsideAnAttributeValue", "1\"><draw:frame>", "<office:drawing>",
     "</office:drawing></office:body></office:document-content>", false},
    {"BeforeAnyClosingTag", "</draw:page>", "roses</text:p></draw:text-box></draw:frame>",
     "</draw:page></office:drawing></office:body></office:document-content>", true},
};

class XmlRepairCutPastACap
    : public testing::TestWithParam<std::tuple<StreamCutCase, content::XmlLimit>>
{};

// Cut back as a stream, the part keeps its bytes up to the last sound point and gets the closes
// of the elements open there: the drawing comes out as the tree-based mending makes it.
TEST_P(XmlRepairCutPastACap, CutsBackAndClosesAsATreeWould)
{
    const auto& [c, padding] = GetParam();
    TempDir dir;
    const std::string text = padded(padding);
    const std::string cut = text.substr(0, text.find(c.cutBefore));
    const std::string path = dir / "content.xml";
    testsupport::writeFile(path, cut);
    const content::XmlPartRepair repair = content::RepairXmlPart(path);
    EXPECT_EQ(repair.result, XmlRepairResult::Repaired);
    EXPECT_EQ(repair.limit, padding);
    EXPECT_EQ(repair.rootNamespace, "urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    const std::string kept = cut.substr(0, cut.rfind(c.soundEnd) + std::string(c.soundEnd).size());
    EXPECT_TRUE(testsupport::readText(path) == kept + c.closes);
    EXPECT_TRUE(content::CheckXmlFile(path, content::Cleaning::Keep).wellFormed);

    if (!c.sameAsTree)
        return;
    const std::string small = dir / "small.xml";
    testsupport::writeFile(small, Content.substr(0, Content.find(c.cutBefore)));
    ASSERT_EQ(content::RepairXmlPart(small).limit, content::XmlLimit::None);
    EXPECT_EQ(bodyOf(path), bodyOf(small));
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlRepairCutPastACap,
                         testing::Combine(testing::ValuesIn(StreamCutCases),
                                          testing::ValuesIn(Paddings)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    content::XmlLimitName(std::get<1>(info.param));
                         });

// An element of more attributes than any real one is damage, in a part of any size: the part
// is cut back before it. One at the cap is as good as any.
TEST(XmlRepair, AnElementPastTheAttributeCapIsDamageThere)
{
    for (const std::size_t count : {content::MaxAttributes, content::MaxAttributes + 1}) {
        TempDir dir;
        std::string attributes;
        for (std::size_t i = 0; i < count; ++i)
            attributes += " draw:a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        std::string text = Content;
        const std::size_t second = text.find("<draw:frame>", text.find("</draw:frame>"));
        text.insert(second + std::string("<draw:frame").size(), attributes);
        const std::string path = dir / "content.xml";
        testsupport::writeFile(path, text);
        const content::XmlPartRepair repair = content::RepairXmlPart(path);
        if (count == content::MaxAttributes) {
            EXPECT_EQ(repair.result, XmlRepairResult::WellFormed);
            EXPECT_EQ(repair.limit, content::XmlLimit::None);
            EXPECT_EQ(testsupport::readText(path), text);
            continue;
        }
        EXPECT_EQ(repair.result, XmlRepairResult::Repaired);
        EXPECT_EQ(repair.limit, content::XmlLimit::Attributes);
        EXPECT_EQ(testsupport::readText(path),
                  text.substr(0, second) +
                      "</draw:page></office:drawing></office:body></office:document-content>");
    }
}

} // namespace
