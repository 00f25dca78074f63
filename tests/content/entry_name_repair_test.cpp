// Names put right in the salvaged tree by what the package refers to, and names XML cannot
// carry made safe, so that the manifest written for the tree parses.
#include "content/entry_name_repair.h"
#include "content/manifest_repair.h"
#include "content/xml_document.h"
#include "platform/file_system.h"
#include "salvage/entry_report.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// Writes text as the file at path, making its folders first.
void writeFile(const std::string& path, std::string_view text)
{
    (void)platform::CreateDirectories(platform::FolderOf(path));
    testsupport::writeFile(path, text);
}

const std::string ContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:drawing><draw:page>";
const std::string ContentTail =
    "</draw:page></office:drawing></office:body></office:document-content>";

std::string contentShowing(const std::string& picture)
{
    return ContentHead + "<draw:frame><draw:image xlink:href=\"" + picture + "\"/></draw:frame>" +
           ContentTail;
}

struct NameCase
{
    const char* label;
    const char* found;    // the file's name in the tree
    const char* expected; // its name afterwards; nullptr when it is removed
    std::string_view reason;
};

constexpr NameCase NameCases[] = {
    // One bit from what content.xml shows, and from a part every package holds.
    {"ReferencedPicture", "Pictures/a.pnf", "Pictures/a.png", namefix::Reference},
    {"PackagePart", "Thumbnails/thumbnail.p\xEEg", "Thumbnails/thumbnail.png", namefix::Reference},
    // One byte of a referenced name turned into one no producer writes.
    {"ReferenceWithAControlCharacter", "Pictures/a.p\x7Fg", "Pictures/a.png", namefix::Reference},
    {"ReferenceWithAByteNotUtf8", "Pictures/\xFF.png", "Pictures/a.png", namefix::Reference},
    // Nothing refers to a name one bit from these: XML could not carry them as they are.
    {"NotUtf8", "Pictures/b\xEC.png", "Pictures/b_.png", namefix::NotXmlSafe},
    {"ControlCharacter",
     "Pictures/c\x01"
     "d.png",
     "Pictures/c_d.png", namefix::NotXmlSafe},
    {"C1Control", "Pictures/e\xC2\x85.png", "Pictures/e_.png", namefix::NotXmlSafe},
    // A safe name taken already gets a number before its extension.
    {"SafeNameTaken", "Pictures/taken\x7F.png", "Pictures/taken__2.png", namefix::NotXmlSafe},
    // Two bits off a reference is no damage this can tell.
    {"TwoBitsOff", "Pictures/a.pnd", "Pictures/a.pnd", {}},
};

class EntryNames : public testing::TestWithParam<NameCase>
{
protected:
    TempDir tree;
};

TEST_P(EntryNames, ArePutRightOrMadeSafeForTheManifest)
{
    const NameCase& c = GetParam();
    writeFile(tree / "content.xml", contentShowing("Pictures/a.png"));
    writeFile(tree / "Pictures/taken_.png", "other");
    writeFile(tree / c.found, "picture");

    const auto repair = content::RepairEntryNames(tree.path());

    EXPECT_TRUE(platform::IsRegularFile(tree / c.expected));
    EXPECT_EQ(testsupport::readText(tree / c.expected), "picture");
    if (c.reason.empty()) {
        EXPECT_TRUE(repair.renamed.empty());
    } else {
        EXPECT_FALSE(platform::PathExists(tree / c.found));
        ASSERT_EQ(repair.renamed.size(), 1u);
        EXPECT_EQ(repair.renamed[0].from, c.found);
        EXPECT_EQ(repair.renamed[0].to, c.expected);
        EXPECT_EQ(repair.renamed[0].reason, c.reason);
    }
    // The manifest written for the tree now parses and lists the file.
    (void)content::RepairManifest(tree.path(), std::string(content::DrawingMediaType));
    const auto manifest =
        content::parseXmlFile(tree / "META-INF/manifest.xml", content::ParseMode::Strict);
    ASSERT_TRUE(manifest);
    EXPECT_NE(testsupport::readText(tree / "META-INF/manifest.xml")
                  .find("manifest:full-path=\"" + std::string(c.expected) + "\""),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryNames, testing::ValuesIn(NameCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(EntryNameRepair, ANameOneBitFromAReferenceThatIsThereStaysAsItIs)
{
    TempDir tree;
    writeFile(tree / "content.xml", contentShowing("Pictures/a.png"));
    writeFile(tree / "Pictures/a.png", "shown");
    writeFile(tree / "Pictures/a.pnf", "another");

    EXPECT_TRUE(content::RepairEntryNames(tree.path()).renamed.empty());
    EXPECT_EQ(testsupport::readText(tree / "Pictures/a.png"), "shown");
    EXPECT_EQ(testsupport::readText(tree / "Pictures/a.pnf"), "another");
}

TEST(EntryNameRepair, NamesTheManifestListsArePutRightAfterItsOwnName)
{
    // The manifest's own name and a picture's are damaged; only the manifest names the picture.
    TempDir tree;
    writeFile(tree / "content.xml", ContentHead + ContentTail);
    writeFile(tree / "META-INF/manifest.xmm",
              "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
              "manifest:1.0\"><manifest:file-entry manifest:full-path=\"Pictures/q.png\" "
              "manifest:media-type=\"image/png\"/></manifest:manifest>");
    writeFile(tree / "Pictures/q.pnw", "picture");

    const auto repair = content::RepairEntryNames(tree.path());

    ASSERT_EQ(repair.renamed.size(), 2u);
    EXPECT_EQ(repair.renamed[0].to, "META-INF/manifest.xml");
    EXPECT_EQ(repair.renamed[1].to, "Pictures/q.png");
    EXPECT_TRUE(platform::IsRegularFile(tree / "Pictures/q.png"));
}

} // namespace
