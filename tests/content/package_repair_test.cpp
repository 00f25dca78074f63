#include "content/package_repair.h"
#include "content/xml_document.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

const std::string ContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\"><office:body>"
    "<office:drawing><draw:page><draw:frame><draw:image xlink:href=\"Pictures/lost.png\"/>"
    "</draw:frame><draw:frame><draw:text-box><text:p>Shed and pond</text:p>";

TEST(PackageRepair, MakesACutDrawingLoadable)
{
    TempDir tree;
    writeFile(tree / "content.xml", ContentHead);            // cut: no closing tags, manifest lost
    writeFile(tree / "settings.xml", std::string(64, '\0')); // zeroed: nothing usable
    const auto report = content::RepairPackageTree(tree.path());

    EXPECT_EQ(report.repairedParts, std::vector<std::string>{"content.xml"});
    EXPECT_EQ(report.droppedParts, std::vector<std::string>{"settings.xml"});
    EXPECT_FALSE(platform::PathExists(tree / "settings.xml"));
    EXPECT_EQ(report.droppedReferences, 1u);
    EXPECT_TRUE(report.mimetypeRestored);
    EXPECT_TRUE(report.manifestRebuilt);
    EXPECT_TRUE(report.stylesRebuilt); // a drawing, and it came without styles
    const std::string text = testsupport::readText(tree / "content.xml");
    EXPECT_NE(text.find("Shed and pond"), std::string::npos);
    EXPECT_EQ(text.find("lost.png"), std::string::npos);
    EXPECT_EQ(testsupport::readText(tree / "mimetype"),
              "application/vnd.oasis.opendocument.graphics");
    const std::string manifest = testsupport::readText(tree / "META-INF/manifest.xml");
    EXPECT_NE(manifest.find("\"content.xml\""), std::string::npos);
    EXPECT_EQ(manifest.find("settings.xml"), std::string::npos);
}

TEST(PackageRepair, LeavesAnEmptyTreeEmpty)
{
    TempDir tree;
    ASSERT_TRUE(platform::CreateDirectory(tree / "Pictures"));
    const auto report = content::RepairPackageTree(tree.path());
    EXPECT_FALSE(report.mimetypeRestored);
    EXPECT_FALSE(platform::ContainsRegularFile(tree.path()));
}

} // namespace

namespace {

TEST(PackageRepair, DropsAPartCutDownToAStubOfAnotherRoot)
{
    TempDir tree;
    // A settings part cut inside its root element's name: what parses is a root of another name.
    writeFile(tree / "settings.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-s");
    writeFile(tree / "content.xml", ContentHead);
    const auto report = content::RepairPackageTree(tree.path());
    EXPECT_EQ(report.droppedParts, std::vector<std::string>{"settings.xml"});
    EXPECT_FALSE(platform::PathExists(tree / "settings.xml"));
    EXPECT_TRUE(platform::PathExists(tree / "content.xml"));
    EXPECT_EQ(testsupport::readText(tree / "META-INF/manifest.xml").find("settings.xml"),
              std::string::npos);
}

// The stand-in styles part is written before the manifest is mended, so a manifest rebuilt from
// scratch and one kept from the original both list it.
TEST(PackageRepair, ReplacesADroppedStylesPartAndListsIt)
{
    const std::string keptManifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.graphics\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" "
        "manifest:media-type=\"text/xml\"/></manifest:manifest>";
    for (const bool manifestKept : {false, true}) {
        TempDir tree;
        writeFile(tree / "styles.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-s");
        writeFile(tree / "content.xml", ContentHead);
        if (manifestKept) {
            ASSERT_TRUE(platform::CreateDirectory(tree / "META-INF"));
            writeFile(tree / "META-INF/manifest.xml", keptManifest);
        }
        const auto report = content::RepairPackageTree(tree.path());
        EXPECT_EQ(report.droppedParts, std::vector<std::string>{"styles.xml"});
        EXPECT_TRUE(report.stylesRebuilt);
        EXPECT_EQ(report.manifestRebuilt, !manifestKept);
        const auto styles = content::parseXmlFile(tree / "styles.xml", content::ParseMode::Strict);
        ASSERT_TRUE(styles);
        EXPECT_STREQ(reinterpret_cast<const char*>(xmlDocGetRootElement(styles.get())->name),
                     "document-styles");
        EXPECT_NE(testsupport::readText(tree / "META-INF/manifest.xml")
                      .find("manifest:full-path=\"styles.xml\""),
                  std::string::npos)
            << (manifestKept ? "kept manifest" : "rebuilt manifest");
    }
}

// Parts past a cap on trees are checked and cut back as streams; the mending that needs a tree
// leaves them alone, and the report says which cap each went past.
TEST(PackageRepair, MendsPartsPastACapAsStreamsAndSaysSo)
{
    TempDir tree;
    const std::string office = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"";
    // Sound, past the size cap, naming a picture that is lost.
    std::string content = ContentHead + "</draw:text-box></draw:frame></draw:page></office:drawing>"
                                        "</office:body></office:document-content>";
    content.insert(content.find("<office:body>"),
                   "<!--" + std::string(static_cast<std::size_t>(content::MaxTreePartBytes), ' ') +
                       "-->");
    writeFile(tree / "content.xml", content);
    // Small, but with an element of more attributes than any real one.
    std::string crowded = "<x";
    for (std::size_t i = 0; i <= content::MaxAttributes; ++i)
        crowded += " a" + std::to_string(i) + "=\"\"";
    writeFile(tree / "meta.xml", "<office:document-meta " + office + "><office:meta>" + crowded +
                                     "/></office:meta></office:document-meta>");
    // Past the node cap, and cut short.
    std::string settings = "<office:document-settings " + office + "><office:settings>";
    for (std::size_t i = 0; i < content::MaxTreeNodes; ++i)
        settings += "<x/>";
    writeFile(tree / "settings.xml", settings + "<x a=\"");

    const auto report = content::RepairPackageTree(tree.path());
    std::vector<std::pair<std::string, content::XmlLimit>> capped;
    for (const auto& part : report.cappedParts)
        capped.emplace_back(part.path, part.limit);
    EXPECT_EQ(capped, (std::vector<std::pair<std::string, content::XmlLimit>>{
                          {"content.xml", content::XmlLimit::Size},
                          {"meta.xml", content::XmlLimit::Attributes},
                          {"settings.xml", content::XmlLimit::Nodes}}));
    EXPECT_EQ(report.repairedParts, (std::vector<std::string>{"meta.xml", "settings.xml"}));
    EXPECT_EQ(std::count(report.droppedParts.begin(), report.droppedParts.end(), "content.xml"), 0);
    EXPECT_TRUE(testsupport::readText(tree / "content.xml") == content); // byte for byte
    EXPECT_EQ(report.droppedReferences, 0u); // the reference to the lost picture is left
    EXPECT_FALSE(report.stylesRebuilt);      // no stand-in is laid out from a content part so big
    EXPECT_EQ(testsupport::readText(tree / "meta.xml"),
              "<office:document-meta " + office +
                  "><office:meta></office:meta></office:document-meta>");
    EXPECT_EQ(testsupport::readText(tree / "settings.xml"),
              settings + "</office:settings></office:document-settings>");
    EXPECT_NE(testsupport::readText(tree / "META-INF/manifest.xml").find("\"settings.xml\""),
              std::string::npos);
}

// Entries of a damaged file whose names once stood where the mending wrote its new copies.
struct CollidingEntryCase
{
    const char* name;
    const char* entry; // a file of the tree, with the bytes "salvaged"
};

constexpr CollidingEntryCase CollidingEntryCases[] = {
    {"FolderBesideTheContentPart", "content.xml.saving/x"},
    {"FileBesideTheContentPart", "content.xml.saving"},
    {"FolderBesideTheManifest", "META-INF/manifest.xml.saving/x"},
};

class PackageRepairScratch : public testing::TestWithParam<CollidingEntryCase>
{};

TEST_P(PackageRepairScratch, NoEntryNameCollidesWithTheMendingsFiles)
{
    TempDir tree;
    TempDir scratch;
    writeFile(tree / "content.xml", ContentHead); // cut: mended through a new copy
    ASSERT_TRUE(platform::CreateDirectories(tree / "META-INF/"));
    writeFile(tree / "META-INF/manifest.xml", "<?xml version=\"1.0\"?><manifest:manifest"); // cut
    const std::string entry = tree / GetParam().entry;
    ASSERT_TRUE(platform::CreateDirectories(platform::FolderOf(entry)));
    writeFile(entry, "salvaged");

    const auto report = content::RepairPackageTree(tree.path(), true, scratch.path());
    EXPECT_EQ(report.repairedParts.front(), "content.xml");
    EXPECT_EQ(std::count(report.droppedParts.begin(), report.droppedParts.end(), "content.xml"), 0);
    EXPECT_NE(testsupport::readText(tree / "content.xml").find("Shed and pond"), std::string::npos);
    EXPECT_EQ(testsupport::readText(entry), "salvaged");
    EXPECT_TRUE(report.manifestRebuilt); // written through a scratch file as well
    EXPECT_TRUE(testsupport::listTree(scratch.path()).empty()); // every scratch file moved or gone
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageRepairScratch, testing::ValuesIn(CollidingEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A styles part cut short inside its common styles, as the repair finds it (Cut) or as salvage
// leaves it, already closed (Closed): either way it lost its page layout and master page.
struct CutStylesCase
{
    const char* name;
    const char* tail;
    bool repaired;
};

constexpr CutStylesCase CutStylesCases[] = {
    {"Cut", "<style:default-style style:family=\"graphic\"/>", true},
    {"Closed",
     "<style:default-style style:family=\"graphic\"/></office:styles>"
     "</office:document-styles>",
     false},
};

class PackageRepairCutStyles : public testing::TestWithParam<CutStylesCase>
{};

TEST_P(PackageRepairCutStyles, GetsThePageLayoutAndMasterPageOfTheStandIn)
{
    const CutStylesCase& c = GetParam();
    TempDir tree;
    writeFile(tree / "content.xml", ContentHead);
    writeFile(tree / "styles.xml",
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles "
                          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                          "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\">"
                          "<office:styles>") +
                  c.tail);
    const auto report = content::RepairPackageTree(tree.path());
    EXPECT_EQ(std::count(report.repairedParts.begin(), report.repairedParts.end(), "styles.xml"),
              c.repaired ? 1 : 0);
    EXPECT_TRUE(report.stylesCompleted);
    EXPECT_FALSE(report.stylesRebuilt);
    const std::string styles = testsupport::readText(tree / "styles.xml");
    EXPECT_NE(styles.find("<style:default-style style:family=\"graphic\"/></office:styles>"
                          "<office:automatic-styles><style:page-layout style:name=\"PM1\">"),
              std::string::npos)
        << styles;
    EXPECT_NE(styles.find("<office:master-styles><style:master-page style:name=\"Default\" "
                          "style:page-layout-name=\"PM1\"/></office:master-styles>"),
              std::string::npos)
        << styles;
    EXPECT_TRUE(content::parseXmlFile(tree / "styles.xml", content::ParseMode::Strict));
    EXPECT_NE(testsupport::readText(tree / "META-INF/manifest.xml").find("\"styles.xml\""),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageRepairCutStyles, testing::ValuesIn(CutStylesCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
