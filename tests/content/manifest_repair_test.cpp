/*
 * Tests for manifest repair. Each test starts from the same small package tree built in SetUp,
 * then calls RepairManifest, DocumentMediaType or RestoreMimetype on it. The manifest is read back
 * through entriesOf, and its (full-path, media-type) pairs are compared in document order, so both
 * the content and the order of entries are checked. Manifest text is put together from
 * ManifestHead, RootEntry and entry(), and the caller appends the closing tag.
 */
#include "content/manifest_repair.h"
#include "content/xml_document.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string Graphics = "application/vnd.oasis.opendocument.graphics";
// Leaves the manifest element open; each test appends its entries and then "</manifest:manifest>".
const std::string ManifestHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.3\">\n";
// The entry for the package itself, path "/", carrying the document's media type.
const std::string RootEntry = " <manifest:file-entry manifest:full-path=\"/\" "
                              "manifest:version=\"1.3\" manifest:media-type=\"" +
                              Graphics + "\"/>\n";

std::string entry(const std::string& path, const std::string& type)
{
    // An empty type still writes media-type="", and entriesOf reads it back as "".
    return " <manifest:file-entry manifest:full-path=\"" + path + "\" manifest:media-type=\"" +
           type + "\"/>\n";
}

// The (full-path, media-type) pairs of a manifest, in document order.
std::vector<std::pair<std::string, std::string>> entriesOf(const std::string& path)
{
    // Passed to attributeOf so that only manifest-namespace attributes are read.
    constexpr const char* Ns = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
    std::vector<std::pair<std::string, std::string>> entries;
    auto doc = content::parseXmlFile(path, content::ParseMode::Strict);
    // A manifest that fails strict parsing fails the test here and yields an empty list, so any
    // comparison against an expected list fails too.
    EXPECT_TRUE(doc);
    if (!doc)
        return entries;
    // Visits only direct children of the root; the newline text nodes are skipped by the type
    // check, and nested elements such as encryption-data are never visited.
    for (xmlNode* e = xmlDocGetRootElement(doc.get())->children; e; e = e->next) {
        if (e->type == XML_ELEMENT_NODE)
            entries.emplace_back(content::attributeOf(e, "full-path", Ns),
                                 content::attributeOf(e, "media-type", Ns));
    }
    return entries;
}

class Manifest : public testing::Test
{
protected:
    TempDir tree;
    // Built from tree, so it depends on tree being declared first in the class.
    std::string manifest = tree / "META-INF/manifest.xml";
    void SetUp() override
    {
        // After SetUp, a complete manifest holds six entries: "/" plus content.xml, styles.xml and
        // the three pictures. The mimetype file never gets an entry.
        ASSERT_TRUE(platform::CreateDirectory(tree / "Pictures"));
        ASSERT_TRUE(platform::CreateDirectory(tree / "META-INF"));
        writeFile(tree / "mimetype", Graphics);
        writeFile(tree / "content.xml",
                  "<office:document-content "
                  "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                  "office:version=\"1.3\"/>");
        writeFile(tree / "styles.xml", "<x/>");
        writeFile(tree / "Pictures/a.png", "png");
        writeFile(tree / "Pictures/b.svg", "svg");
        // An extension with no known media type, which is why the expected lists give it "".
        writeFile(tree / "Pictures/c.xyz", "?");
    }
};

TEST_F(Manifest, MissingOneIsWrittenListingEveryPart)
{
    const auto result = content::RepairManifest(tree.path(), Graphics);
    EXPECT_TRUE(result.rebuilt);
    EXPECT_TRUE(result.changed);
    // The rebuilt order puts "/" first, then paths in byte order, so "Pictures/" (uppercase P)
    // comes before "content.xml".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/", Graphics},
        {"Pictures/a.png", "image/png"},
        {"Pictures/b.svg", "image/svg+xml"},
        {"Pictures/c.xyz", ""},
        {"content.xml", "text/xml"},
        {"styles.xml", "text/xml"}};
    EXPECT_EQ(entriesOf(manifest), expected);
    EXPECT_NE(readText(manifest).find("manifest:version=\"1.3\""), std::string::npos);
}

TEST_F(Manifest, UnreadableOneIsWrittenAfresh)
{
    // Three hundred NUL bytes cannot parse, so the manifest is rebuilt and ends up with the full
    // six entries.
    writeFile(manifest, std::string(300, '\0'));
    EXPECT_TRUE(content::RepairManifest(tree.path(), Graphics).rebuilt);
    EXPECT_EQ(entriesOf(manifest).size(), 6u);
}

TEST_F(Manifest, OneThatAgreesIsLeftByteForByte)
{
    // Exactly the entries a rebuild would produce, in the same order, so nothing should change and
    // the file must stay byte-identical.
    const std::string text = ManifestHead + RootEntry + entry("Pictures/a.png", "image/png") +
                             entry("Pictures/b.svg", "image/svg+xml") +
                             entry("Pictures/c.xyz", "") + entry("content.xml", "text/xml") +
                             entry("styles.xml", "text/xml") + "</manifest:manifest>";
    writeFile(manifest, text);
    const auto result = content::RepairManifest(tree.path(), Graphics);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(readText(manifest), text);
}

TEST_F(Manifest, LostPartsAreDroppedFoundOnesAddedTheRestKept)
{
    ASSERT_TRUE(platform::CreateDirectory(tree / "Configurations2"));
    writeFile(manifest, ManifestHead + RootEntry +
                            entry("Configurations2/", "application/vnd.sun.xml.ui") +
                            entry("Thumbnails/", "") + entry("content.xml", "text/xml") +
                            entry("settings.xml", "text/xml") +
                            " <manifest:file-entry manifest:full-path=\"styles.xml\" "
                            "manifest:media-type=\"text/xml\"><manifest:encryption-data "
                            "manifest:checksum=\"abc\"/></manifest:file-entry>\n" +
                            entry("Pictures/a.png", "image/png") + "</manifest:manifest>");
    const auto result = content::RepairManifest(tree.path(), Graphics);
    EXPECT_FALSE(result.rebuilt);
    EXPECT_EQ(result.dropped, 2u); // settings.xml and Thumbnails/
    EXPECT_EQ(result.added, 2u);   // b.svg and c.xyz
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/", Graphics},
        {"Configurations2/", "application/vnd.sun.xml.ui"},
        {"content.xml", "text/xml"},
        {"styles.xml", "text/xml"},
        {"Pictures/a.png", "image/png"},
        {"Pictures/b.svg", "image/svg+xml"},
        {"Pictures/c.xyz", ""}};
    // Kept entries keep their original order, and the two added pictures come after them.
    EXPECT_EQ(entriesOf(manifest), expected);
    EXPECT_NE(readText(manifest).find("manifest:checksum=\"abc\""), std::string::npos);
}

TEST_F(Manifest, ARootEntryIsAddedFirstWhenMissing)
{
    // A manifest with no "/" entry; the repair must insert one at the front.
    writeFile(manifest, ManifestHead + entry("content.xml", "text/xml") + "</manifest:manifest>");
    (void)content::RepairManifest(tree.path(), Graphics);
    const auto entries = entriesOf(manifest);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), (std::pair<std::string, std::string>{"/", Graphics}));
}

// LibreOffice refuses a package whose manifest names another media type for the document than
// its mimetype entry: a damaged or missing one is put right.
TEST_F(Manifest, TheDocumentsOwnEntryTakesTheMediaTypeOfTheMimetype)
{
    // The first root entry has a misspelled media type and the second has none. The same tree is
    // reused, because each pass overwrites the manifest.
    for (const std::string root :
         {" <manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\""
          "application/vnd.oasis.opendocument.graphic\"/>\n",
          " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\"/>\n"}) {
        writeFile(manifest, ManifestHead + root + entry("content.xml", "text/xml") +
                                entry("styles.xml", "text/xml") +
                                entry("Pictures/a.png", "image/png") +
                                entry("Pictures/b.svg", "image/svg+xml") +
                                entry("Pictures/c.xyz", "application/octet-stream") +
                                "</manifest:manifest>");
        EXPECT_TRUE(content::RepairManifest(tree.path(), Graphics).changed) << root;
        const auto entries = entriesOf(manifest);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front(), (std::pair<std::string, std::string>{"/", Graphics})) << root;
        // Six entries means no duplicate "/" was added. c.xyz keeps application/octet-stream
        // rather than being dropped.
        EXPECT_EQ(entries.size(), 6u);
    }
}

TEST_F(Manifest, MediaTypeComesFromMimetypeThenManifestThenDefault)
{
    writeFile(tree / "mimetype", "application/vnd.oasis.opendocument.graphics-template");
    EXPECT_EQ(content::DocumentMediaType(tree.path()),
              "application/vnd.oasis.opendocument.graphics-template");

    // A truncated mimetype is not accepted, so the answer falls through to the manifest's "/"
    // entry.
    writeFile(tree / "mimetype", "application/vnd.oasis.opend"); // cut short
    writeFile(manifest, ManifestHead +
                            " <manifest:file-entry manifest:full-path=\"/\" "
                            "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n" +
                            "</manifest:manifest>");
    EXPECT_EQ(content::DocumentMediaType(tree.path()), "application/vnd.oasis.opendocument.text");

    platform::DeleteFile(manifest);
    platform::DeleteFile(tree / "mimetype");
    // With neither mimetype nor manifest, the test expects Graphics.
    EXPECT_EQ(content::DocumentMediaType(tree.path()), Graphics);
}

TEST_F(Manifest, MimetypeIsRestoredOnlyWhenMissingOrInvalid)
{
    // SetUp wrote a valid mimetype, so nothing is restored.
    EXPECT_FALSE(content::RestoreMimetype(tree.path(), Graphics));
    writeFile(tree / "mimetype", "\x01garbage");
    // The restore is still expected to succeed and overwrite the content even with the read-only
    // attributes set.
    ASSERT_TRUE(platform::SetReadOnlyAttributes(tree / "mimetype"));
    EXPECT_TRUE(content::RestoreMimetype(tree.path(), Graphics));
    EXPECT_EQ(readText(tree / "mimetype"), Graphics);
    platform::DeleteFile(tree / "mimetype");
    // A missing mimetype is recreated with the given type.
    EXPECT_TRUE(content::RestoreMimetype(tree.path(), Graphics));
    EXPECT_EQ(readText(tree / "mimetype"), Graphics);
}

} // namespace
