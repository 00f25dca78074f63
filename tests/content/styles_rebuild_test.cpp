// A drawing that lost its styles part gets a stand-in whose page holds every shape, in whatever
// unit the shapes are placed, and a master page for each name the pages use; nothing else is
// ever touched.
#include "content/styles_rebuild.h"
#include "content/xml_document.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeFile;

// Namespace URIs, not prefixes: findElement and attributeOf compare against the element's resolved
// namespace href, so the prefixes chosen in the sample parts do not matter.
constexpr const char* StyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr const char* FoNs = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";

// A content part of the given kind ("drawing", "presentation", "text") whose body holds pages.
std::string contentPart(const std::string& pages, const std::string& kind = "drawing",
                        const std::string& version = " office:version=\"1.3\"")
{
    // The version argument is spliced in raw, leading blank included, so passing "" leaves
    // office:version out entirely; kind names both the opening and closing element under
    // office:body.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\"" +
           version + "><office:body><office:" + kind + ">" + pages + "</office:" + kind +
           "></office:body></office:document-content>";
}

// Every page built here is named "page1", so multi-page trees repeat the name; extra attributes
// are appended as given and must begin with a blank.
std::string page(const std::string& shapes, const std::string& attributes = "")
{
    return "<draw:page draw:name=\"page1\"" + attributes + ">" + shapes + "</draw:page>";
}

// Depth-first search in document order over node, its following siblings and all their
// descendants, returning the first element with that namespace href and local name; a null start
// gives null, which lets readStyles chain lookups past a missing page layout.
xmlNode* findElement(xmlNode* node, const char* nsUri, const char* name)
{
    for (; node; node = node->next) {
        // Elements without a namespace never match, even when their local name does.
        if (node->type == XML_ELEMENT_NODE && node->ns &&
            xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(nsUri)) &&
            xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name)))
            return node;
        // Children are searched before the next sibling, so the earliest element in document order
        // wins.
        if (xmlNode* found = findElement(node->children, nsUri, name))
            return found;
    }
    return nullptr;
}

// The rebuilt page layout's size and orientation as raw attribute text, compared exactly against
// the expected strings.
struct RebuiltStyles
{
    std::string pageWidth;
    std::string pageHeight;
    std::string orientation;
    std::vector<std::string> masterPages; // names, each checked to use the page layout
};

// Reads back the rebuilt part; fails the test when it does not parse or is not a styles part.
RebuiltStyles readStyles(const std::string& path)
{
    RebuiltStyles styles;
    const auto doc = content::parseXmlFile(path, content::ParseMode::Strict);
    // EXPECT, not ASSERT, because gtest's ASSERT macros cannot be used in a function returning a
    // value; the failure is still recorded, and the empty result makes the caller's comparisons
    // fail too.
    EXPECT_TRUE(doc) << "not well-formed: " << path;
    if (!doc)
        return styles;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "document-styles");
    xmlNode* layout = findElement(root, StyleNs, "page-layout");
    xmlNode* properties = findElement(layout, StyleNs, "page-layout-properties");
    EXPECT_TRUE(properties);
    if (!properties)
        return styles;
    styles.pageWidth = content::attributeOf(properties, "page-width", FoNs);
    styles.pageHeight = content::attributeOf(properties, "page-height", FoNs);
    styles.orientation = content::attributeOf(properties, "print-orientation", StyleNs);
    // Every side's margin is fixed at 1cm whatever the page size.
    for (const char* side : {"margin-top", "margin-bottom", "margin-left", "margin-right"})
        EXPECT_EQ(content::attributeOf(properties, side, FoNs), "1cm") << side;
    const std::string layoutName = content::attributeOf(layout, "name", StyleNs);
    // Every element child of master-styles must name the layout read above; text nodes between
    // them are skipped.
    xmlNode* masters =
        findElement(root, "urn:oasis:names:tc:opendocument:xmlns:office:1.0", "master-styles");
    for (xmlNode* master = masters ? masters->children : nullptr; master; master = master->next) {
        if (master->type != XML_ELEMENT_NODE)
            continue;
        EXPECT_EQ(content::attributeOf(master, "page-layout-name", StyleNs), layoutName);
        styles.masterPages.push_back(content::attributeOf(master, "name", StyleNs));
    }
    return styles;
}

// One drawing page and the exact page text expected; in the table the size is the farthest shape
// edge plus 2 cm, rounded up to a whole millimetre, and never below A4 in the orientation taken,
// e.g. 300mm + 52.5mm = 35.25cm, + 2 = 37.25, giving "37.3cm".
struct PageCase
{
    const char* name;
    const char* shapes;
    const char* width;
    const char* height;
    const char* orientation;
};

// Each page holds its shapes with a 1 cm margin on every side, in whole millimetres.
constexpr PageCase PageCases[] = {
    {"Centimetres",
     "<draw:rect svg:x=\"30cm\" svg:y=\"40cm\" svg:width=\"5cm\" svg:height=\"5cm\"/>", "37cm",
     "47cm", "portrait"},
    {"Millimetres",
     "<draw:rect svg:x=\"300mm\" svg:y=\"400mm\" svg:width=\"52.5mm\" svg:height=\"50mm\"/>",
     "37.3cm", "47cm", "portrait"},
    {"Inches", "<draw:circle svg:x=\"10in\" svg:y=\"15in\" svg:width=\"2in\" svg:height=\"1in\"/>",
     "32.5cm", "42.7cm", "portrait"},
    {"Points", "<draw:frame svg:x=\"720pt\" svg:y=\"1000pt\" svg:width=\"72pt\"/>", "30cm",
     "37.3cm", "portrait"},
    {"TranslatedShape",
     "<draw:custom-shape svg:width=\"4cm\" svg:height=\"3cm\" "
     "draw:transform=\"translate (40cm 50cm)\"/>",
     "46cm", "55cm", "portrait"},
    {"TurnedShapeReachesItsDiagonal",
     "<draw:frame svg:width=\"4cm\" svg:height=\"3cm\" "
     "draw:transform=\"rotate (0.5) translate (40cm 50cm)\"/>",
     "47cm", "57cm", "portrait"},
    {"LineEnds",
     "<draw:line svg:x1=\"1cm\" svg:y1=\"1cm\" svg:x2=\"45cm\" svg:y2=\"3cm\"/>"
     "<draw:connector svg:x1=\"44cm\" svg:y1=\"2cm\" svg:x2=\"2cm\" svg:y2=\"8cm\"/>",
     "47cm", "21cm", "landscape"},
    {"WideDrawingGetsA4Landscape",
     "<draw:rect svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"25cm\" svg:height=\"5cm\"/>",
     "29.7cm", "21cm", "landscape"},
    {"ShapesInAGroup",
     "<draw:g><draw:rect svg:x=\"2cm\" svg:y=\"50cm\" svg:width=\"1cm\" svg:height=\"1cm\"/>"
     "</draw:g>",
     "21cm", "53cm", "portrait"},
    {"TinyDrawingGetsA4",
     "<draw:rect svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"2cm\" svg:height=\"2cm\"/>", "21cm",
     "29.7cm", "portrait"},
    {"GluePointsNotesAndPercentagesDoNotCount",
     "<draw:rect svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"2cm\" svg:height=\"2cm\">"
     "<draw:glue-point svg:x=\"90cm\" svg:y=\"90cm\"/></draw:rect>"
     "<draw:frame svg:x=\"50%\" svg:y=\"90\" svg:width=\"2cm\"/>"
     "<presentation:notes><draw:frame svg:x=\"90cm\" svg:y=\"90cm\"/></presentation:notes>",
     "21cm", "29.7cm", "portrait"},
    {"DamagedCoordinateIsCapped", "<draw:rect svg:x=\"1e300cm\" svg:y=\"1cm\"/>", "600cm", "21cm",
     "landscape"},
};

class StylesPageSize : public testing::TestWithParam<PageCase>
{};

// Each case puts its shapes on a single page; e.g. TranslatedShape reaches 40+4 = 44cm across and
// 50+3 = 53cm down, giving 46cm by 55cm, while TinyDrawingGets A4 reaches only 3cm and so gets the
// 21cm by 29.7cm floor.
TEST_P(StylesPageSize, CoversEveryShape)
{
    const PageCase& c = GetParam();
    TempDir tree;
    writeFile(tree / "content.xml", contentPart(page(c.shapes)));
    // True means the styles part was written; the cases below where nothing is written expect
    // false.
    ASSERT_TRUE(content::RebuildStyles(tree.path()));
    const RebuiltStyles styles = readStyles(tree / "styles.xml");
    EXPECT_EQ(styles.pageWidth, c.width);
    EXPECT_EQ(styles.pageHeight, c.height);
    EXPECT_EQ(styles.orientation, c.orientation);
}

// Each instance is named after its case, so case names must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Shapes, StylesPageSize, testing::ValuesIn(PageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Master names are listed once each, in order of first use; a page naming none adds no "Default"
// while others name one.
TEST(StylesRebuild, GivesEveryMasterPageNameUsedThePageLayout)
{
    TempDir tree;
    const std::string shape =
        "<draw:rect svg:x=\"1cm\" svg:y=\"60cm\" svg:width=\"1cm\" svg:height=\"1cm\"/>";
    writeFile(tree / "content.xml",
              contentPart(page("", " draw:master-page-name=\"Title &amp; Cover\"") +
                              page("", " draw:master-page-name=\"Body\"") + page(shape) +
                              page("", " draw:master-page-name=\"Title &amp; Cover\""),
                          "presentation"));
    ASSERT_TRUE(content::RebuildStyles(tree.path()));
    const RebuiltStyles styles = readStyles(tree / "styles.xml");
    EXPECT_EQ(styles.masterPages, (std::vector<std::string>{"Title & Cover", "Body"}));
    // The shape reaches 60+1 = 61cm down, plus 2 gives 63cm, though it sits on the third page.
    EXPECT_EQ(styles.pageHeight, "63cm"); // a shape on any page counts
}

// Two pages without a master name give one "Default", not one per page.
TEST(StylesRebuild, NamesADefaultMasterPageWhenNoPageNamesOne)
{
    TempDir tree;
    writeFile(tree / "content.xml", contentPart(page("") + page("")));
    ASSERT_TRUE(content::RebuildStyles(tree.path()));
    EXPECT_EQ(readStyles(tree / "styles.xml").masterPages, std::vector<std::string>{"Default"});
}

TEST(StylesRebuild, DeclaresTheUsualNamespacesAndTheContentVersion)
{
    for (const auto& [version, expected] :
         {std::pair{" office:version=\"1.2\"", "1.2"}, std::pair{"", ""}}) {
        TempDir tree;
        writeFile(tree / "content.xml", contentPart(page(""), "drawing", version));
        ASSERT_TRUE(content::RebuildStyles(tree.path()));
        const auto doc = content::parseXmlFile(tree / "styles.xml", content::ParseMode::Strict);
        ASSERT_TRUE(doc);
        xmlNode* root = xmlDocGetRootElement(doc.get());
        EXPECT_EQ(content::attributeOf(root, "version",
                                       "urn:oasis:names:tc:opendocument:xmlns:office:1.0"),
                  expected);
        // xmlSearchNs finds a prefix declared on the root, so each of these must be declared there
        // for shapes and styles that use them.
        for (const char* prefix : {"office", "style", "draw", "fo", "svg", "text", "xlink"})
            EXPECT_TRUE(xmlSearchNs(doc.get(), root, reinterpret_cast<const xmlChar*>(prefix)))
                << prefix;
    }
}

// A tree for which RebuildStyles must return false and write nothing.
struct LeftAloneCase
{
    const char* name;
    const char* content; // nullptr: no content part
    const char* styles;  // nullptr: no styles part
};

constexpr LeftAloneCase LeftAloneCases[] = {
    {"StylesPresent",
     "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
     "<office:body><office:drawing/></office:body></office:document-content>",
     "<office:document-styles "
     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"},
    {"NoContent", nullptr, nullptr},
    {"ContentCutShort",
     "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
     "<office:body><office:drawing>",
     nullptr},
    {"TextDocument",
     "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
     "<office:body><office:text/></office:body></office:document-content>",
     nullptr},
    {"ContentOfAnotherRoot",
     "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
     "<office:body><office:drawing/></office:body></office:document-styles>",
     nullptr},
};

class StylesLeftAlone : public testing::TestWithParam<LeftAloneCase>
{};

TEST_P(StylesLeftAlone, WritesNothing)
{
    const LeftAloneCase& c = GetParam();
    TempDir tree;
    if (c.content)
        writeFile(tree / "content.xml", c.content);
    if (c.styles)
        writeFile(tree / "styles.xml", c.styles);
    // Nothing is written: an existing part stays byte for byte, a missing one stays missing.
    EXPECT_FALSE(content::RebuildStyles(tree.path()));
    if (c.styles)
        EXPECT_EQ(readText(tree / "styles.xml"), c.styles);
    else
        EXPECT_FALSE(platform::PathExists(tree / "styles.xml"));
}

INSTANTIATE_TEST_SUITE_P(Trees, StylesLeftAlone, testing::ValuesIn(LeftAloneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A styles part as LibreOffice writes one, cut short: its root and what comes before `rest`,
// which is closed as the repair would close it.
constexpr const char* StylesHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" office:version=\"1.3\">"
    "<office:font-face-decls/>";
// Appended after the head and any body to close the cut part, as the repair would.
constexpr const char* StylesTail = "</office:document-styles>";
// Compared verbatim against the output text, so surviving common styles must keep their exact
// serialisation.
constexpr const char* CommonStyles =
    "<office:styles><style:default-style style:family=\"graphic\"/></office:styles>";
// A layout already sized, 28cm by 21cm, named PM0, so a layout added beside it must take another
// name.
constexpr const char* SizedLayout =
    "<style:page-layout style:name=\"PM0\"><style:page-layout-properties fo:page-width=\"28cm\" "
    "fo:page-height=\"21cm\"/></style:page-layout>";

struct Completed
{
    // Local names only, read one level under the root.
    std::vector<std::string> sections; // the root's children, as local names
    // Each master page as "name:page layout name".
    std::vector<std::string> masterPages;
    // A layout without page-layout-properties still appears, as "name: x " with empty sizes.
    std::vector<std::string> layouts; // each page layout as "name:width x height"
};

// Reads one level of sections, then master pages and page layouts inside each by local name; the
// name is read for every child but used only for those two.
Completed readCompleted(const std::string& path)
{
    Completed completed;
    const auto doc = content::parseXmlFile(path, content::ParseMode::Strict);
    EXPECT_TRUE(doc) << "not sound: " << readText(path);
    if (!doc)
        return completed;
    for (xmlNode* section = xmlDocGetRootElement(doc.get())->children; section;
         section = section->next) {
        completed.sections.emplace_back(reinterpret_cast<const char*>(section->name));
        for (xmlNode* child = section->children; child; child = child->next) {
            const std::string name = content::attributeOf(child, "name", StyleNs);
            if (xmlStrEqual(child->name, BAD_CAST "master-page"))
                completed.masterPages.push_back(
                    name + ":" + content::attributeOf(child, "page-layout-name", StyleNs));
            if (!xmlStrEqual(child->name, BAD_CAST "page-layout"))
                continue;
            xmlNode* properties = findElement(child->children, StyleNs, "page-layout-properties");
            completed.layouts.push_back(
                name + ":" + content::attributeOf(properties, "page-width", FoNs) + " x " +
                content::attributeOf(properties, "page-height", FoNs));
        }
    }
    return completed;
}

struct CompleteCase
{
    const char* name;
    // Inserted between StylesHead and StylesTail; an empty body leaves the root with only its font
    // faces.
    const char* body;        // what the cut styles part holds after its font faces
    const char* pageMasters; // master-page-name attributes of the two pages
    // Passed to CompleteStyles; a part not mended is still completed when a master page's layout
    // is lost or has no size.
    bool mended;
    const char* sections; // the root's children afterwards, blank-separated
    const char* masterPages;
    const char* layouts;
};

constexpr const char* Shape =
    "<draw:rect svg:x=\"1cm\" svg:y=\"40cm\" svg:width=\"2cm\" svg:height=\"2cm\"/>";

// An added layout takes the first unused PMn name (PM1 beside PM0, PM2 beside PM1); a master
// pointing at a lost or sizeless layout is repointed, and masters that still lay out survive as
// they were.
constexpr CompleteCase CompleteCases[] = {
    {"CutBeforeItsCommonStyles", "", "", true,
     "font-face-decls styles automatic-styles master-styles", "Default:PM1", "PM1:21cm x 44cm"},
    {"CutBeforeItsPageLayouts",
     "<office:styles><style:default-style style:family=\"graphic\"/></office:styles>", "", true,
     "font-face-decls styles automatic-styles master-styles", "Default:PM1", "PM1:21cm x 44cm"},
    {"CutBeforeItsMasterPages",
     "<office:styles/><office:automatic-styles><style:page-layout style:name=\"PM0\">"
     "<style:page-layout-properties fo:page-width=\"28cm\" fo:page-height=\"21cm\"/>"
     "</style:page-layout></office:automatic-styles>",
     " draw:master-page-name=\"Cover\"", true,
     "font-face-decls styles automatic-styles master-styles", "Cover:PM1",
     "PM0:28cm x 21cm PM1:21cm x 44cm"},
    {"MasterPageWhoseLayoutIsLost",
     "<office:styles/><office:automatic-styles/><office:master-styles>"
     "<style:master-page style:name=\"Default\" style:page-layout-name=\"PM0\"/>"
     "</office:master-styles>",
     "", false, "font-face-decls styles automatic-styles master-styles", "Default:PM1",
     "PM1:21cm x 44cm"},
    {"LayoutThatLostItsPageSize",
     "<office:styles/><office:automatic-styles><style:page-layout style:name=\"PM1\"/>"
     "</office:automatic-styles><office:master-styles>"
     "<style:master-page style:name=\"Default\" style:page-layout-name=\"PM1\"/>"
     "</office:master-styles>",
     "", false, "font-face-decls styles automatic-styles master-styles", "Default:PM2",
     "PM1: x  PM2:21cm x 44cm"},
    {"OnlySomeMasterPagesLeft",
     "<office:styles/><office:automatic-styles><style:page-layout style:name=\"PM0\">"
     "<style:page-layout-properties fo:page-width=\"28cm\" fo:page-height=\"21cm\"/>"
     "</style:page-layout></office:automatic-styles><office:master-styles>"
     "<style:master-page style:name=\"Cover\" style:page-layout-name=\"PM0\"/>"
     "</office:master-styles>",
     " draw:master-page-name=\"Body\"", true,
     "font-face-decls styles automatic-styles master-styles", "Cover:PM0 Body:PM1",
     "PM0:28cm x 21cm PM1:21cm x 44cm"},
};

// Joins with single blanks and no leading blank; an empty list gives "", which the string tables
// rely on.
std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

class StylesComplete : public testing::TestWithParam<CompleteCase>
{};

// What the cut part lost of laying out the drawing comes from the stand-in, in its place among
// the sections; what survived stays as it was.
TEST_P(StylesComplete, GivesTheCutPartWhatItLostOfThePageLayout)
{
    const CompleteCase& c = GetParam();
    TempDir tree;
    // Both pages name the same master; only the first holds the shape, so it alone sets the page
    // size.
    writeFile(tree / "content.xml",
              contentPart(page(Shape, c.pageMasters) + page("", c.pageMasters)));
    writeFile(tree / "styles.xml", std::string(StylesHead) + c.body + StylesTail);
    ASSERT_TRUE(content::CompleteStyles(tree.path(), c.mended));
    const Completed completed = readCompleted(tree / "styles.xml");
    EXPECT_EQ(joined(completed.sections), c.sections);
    EXPECT_EQ(joined(completed.masterPages), c.masterPages);
    EXPECT_EQ(joined(completed.layouts), c.layouts);
    // Common styles that survived the cut must come through unchanged in the text, not just as
    // elements.
    if (std::string_view(c.body).find("graphic") != std::string_view::npos)
        EXPECT_NE(readText(tree / "styles.xml").find(CommonStyles), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cuts, StylesComplete, testing::ValuesIn(CompleteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// content says whether a content part with pages naming master "X" is written at all.
struct CompleteLeftAloneCase
{
    const char* name;
    const char* styles; // nullptr: no styles part
    bool mended;
    bool content;
};

// Both strings must stay defined above CompleteLeftAloneCases, whose c_str pointers are taken
// during dynamic initialisation, which runs in definition order within a file.
const std::string EmptyStyles = std::string(StylesHead) + StylesTail;
// A complete part whose only master lays out on PM0 while the content's pages name "X"; not
// mended, it must be left alone.
const std::string WholeStyles = std::string(StylesHead) + CommonStyles +
                                "<office:automatic-styles>" + SizedLayout +
                                "</office:automatic-styles><office:master-styles>"
                                "<style:master-page style:name=\"Default\" "
                                "style:page-layout-name=\"PM0\"/></office:master-styles>" +
                                StylesTail;

class StylesCompleteLeftAlone : public testing::TestWithParam<CompleteLeftAloneCase>
{};

TEST_P(StylesCompleteLeftAlone, WritesNothing)
{
    const CompleteLeftAloneCase& c = GetParam();
    TempDir tree;
    if (c.content)
        writeFile(tree / "content.xml", contentPart(page(Shape, " draw:master-page-name=\"X\"")));
    if (c.styles)
        writeFile(tree / "styles.xml", c.styles);
    // False means the part was not rewritten, so its text must match what was written before.
    EXPECT_FALSE(content::CompleteStyles(tree.path(), c.mended));
    if (c.styles)
        EXPECT_EQ(readText(tree / "styles.xml"), c.styles);
    else
        EXPECT_FALSE(platform::PathExists(tree / "styles.xml"));
}

// A part nobody mended that lays out its master pages is taken as it is, even when the pages
// name another; one that was mended but is no styles part, or has no drawing to lay out, too.
const CompleteLeftAloneCase CompleteLeftAloneCases[] = {
    {"WholePartNotMended", WholeStyles.c_str(), false, true},
    {"NoStylesPart", nullptr, true, true},
    {"NoContentPart", EmptyStyles.c_str(), true, false},
    {"AnotherRoot",
     "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>",
     true, true},
};

// Instance names come from the case names, which must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Trees, StylesCompleteLeftAlone, testing::ValuesIn(CompleteLeftAloneCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
