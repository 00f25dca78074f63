// The pipeline from a damaged input to the saved container: what is logged, what is saved and
// what the container holds, with inputs built in each test.
#include "content/xml_document.h"
#include "engine/file_repairer.h"
#include "engine/workspace.h"
#include "platform/file_system.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/resource.h>

namespace {

using testsupport::Bytes;
using testsupport::TempDir;

// The log lines that every run reaching the making step writes first; tests append the line that
// ends the step, Done or Fail, and, when saved, the saved name.
const std::vector<std::string> MakingLines = {
    "Opening file..", "Opening file Done..", "Extracting file content..",
    "Extracting file content Done..", "Making new file.."};

// A run that finds nothing to save still goes through every step and ends with the last line.
const std::vector<std::string> NothingFoundLines = {"Opening file..",
                                                    "Opening file Done..",
                                                    "Extracting file content..",
                                                    "Extracting file content Done..",
                                                    "Making new file..",
                                                    "No recoverable content found.."};

// False both when the listing fails and when anything is left in the process's workspace folder.
bool workspaceIsEmpty()
{
    const auto entries = platform::ListDirectory(WorkspaceFolder());
    return entries && entries->empty();
}

// What one repair leaves behind, copied out of the log and the repairer before both go out of
// scope.
struct Repair
{
    std::vector<std::string> lines;
    RepairOutcome outcome = RepairOutcome::NotRun;
    std::string outputPath;
    std::error_code error;
};

// RepairFile is expected to return true even when nothing is saved or packing fails; those runs
// report their result through Outcome and LastError instead.
Repair repair(const std::string& input, const std::string& dest)
{
    testsupport::RecordingLog log;
    CFileRepairer repairer;
    EXPECT_TRUE(repairer.RepairFile(input, dest, &log));
    return {log.lines, repairer.Outcome(), repairer.OutputPath(), repairer.LastError()};
}

struct NothingCase
{
    const char* label;
    // A plain function pointer filled from captureless lambdas, which keeps the case table
    // constexpr.
    Bytes (*make)();
};

constexpr NothingCase NothingCases[] = {
    {"EmptyFile", [] { return Bytes{}; }},
    {"NotAZipContainer", [] { return testsupport::noise(100000, 3); }},
    {"SignatureWithoutAHeader",
     [] {
         // Twenty bytes in all: the four signature bytes, then 0xFF filler.
         Bytes bytes = {0x50, 0x4B, 0x03, 0x04};
         bytes.resize(20, 0xFF); // cut off inside the header
         return bytes;
     }},
    {"OnlyFolderEntries",
     [] {
         // Two stored entries whose names end in '/' and that hold no data.
         return testsupport::ZipBuilder()
             .add({.name = "Configurations2/", .method = 0})
             .add({.name = "Pictures/", .method = 0})
             .build()
             .bytes;
     }},
    // What describes the package survived, and nothing of the drawing it held.
    {"OnlyMimetypeAndManifest",
     [] {
         // The manifest lists content.xml, but the container holds no such entry.
         return testsupport::ZipBuilder()
             .add({.name = "mimetype",
                   .data = testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"),
                   .method = 0})
             .add({.name = "META-INF/manifest.xml",
                   .data = testsupport::bytesOf(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                       "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                       "<manifest:file-entry manifest:full-path=\"content.xml\" "
                       "manifest:media-type=\"text/xml\"/></manifest:manifest>")})
             .build()
             .bytes;
     }},
};

// Lets GoogleTest print a case by its label in failure messages rather than as the raw bytes of
// the struct.
void PrintTo(const NothingCase& c, std::ostream* out)
{
    *out << c.label;
}

class NothingSalvaged : public testing::TestWithParam<NothingCase>
{};

// Whatever the input, nothing may land in the destination and the workspace folder must be left
// empty, besides the log lines and the NothingMade outcome.
TEST_P(NothingSalvaged, SavesNothingAndSaysSo)
{
    TempDir dir;
    const std::string input = dir / "Plan.odg";
    testsupport::writeFile(input, GetParam().make());
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));

    const Repair result = repair(input, dest);
    EXPECT_EQ(result.lines, NothingFoundLines);
    EXPECT_EQ(result.outcome, RepairOutcome::NothingMade);
    EXPECT_TRUE(testsupport::listTree(dest).empty());
    EXPECT_TRUE(workspaceIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, NothingSalvaged, testing::ValuesIn(NothingCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A drawing as LibreOffice lays it out, with its central directory lost.
Bytes drawingWithoutDirectory(const Bytes& picture)
{
    // The mimetype comes first and is stored. content.xml and the manifest are written with data
    // descriptors, and withoutCentralDirectory drops the directory, so only the local records
    // describe the four entries.
    return testsupport::ZipBuilder()
        .add({.name = "mimetype",
              .data = testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"),
              .method = 0})
        .add({.name = "content.xml",
              .data = testsupport::bytesOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<office:document-content xmlns:office=\"urn:oasis:"
                                           "names:tc:opendocument:xmlns:office:1.0\" "
                                           "office:version=\"1.3\"/>"),
              .dataDescriptor = true})
        .add({.name = "Pictures/a.png", .data = picture, .method = 0})
        .add({.name = "META-INF/manifest.xml",
              .data = testsupport::bytesOf(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
                  "manifest:1.0\" manifest:version=\"1.3\">"
                  "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\""
                  "application/vnd.oasis.opendocument.graphics\"/>"
                  "<manifest:file-entry manifest:full-path=\"content.xml\" "
                  "manifest:media-type=\"text/xml\"/>"
                  "<manifest:file-entry manifest:full-path=\"Pictures/a.png\" "
                  "manifest:media-type=\"image/png\"/>"
                  "</manifest:manifest>"),
              .dataDescriptor = true})
        .withoutCentralDirectory()
        .build()
        .bytes;
}

// The saved name is the input's name prefixed with REC_, placed in the destination; the log ends
// with Done and that full path.
TEST(RepairPipeline, SavesAContainerWithoutTheWorkingCopyOfTheContentPart)
{
    TempDir dir;
    const Bytes picture = testsupport::noise(50000, 21);
    testsupport::writeFile(dir / "Plan.odg", drawingWithoutDirectory(picture));
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));

    const Repair result = repair(dir / "Plan.odg", dest);
    std::vector<std::string> expectedLines = MakingLines;
    expectedLines.emplace_back("Making new file Done..");
    expectedLines.push_back("Repaired file name : " + dest + "REC_Plan.odg");
    EXPECT_EQ(result.lines, expectedLines);
    EXPECT_EQ(result.outcome, RepairOutcome::Saved);
    EXPECT_EQ(result.outputPath, dest + "REC_Plan.odg");
    EXPECT_TRUE(workspaceIsEmpty());

    const Bytes bytes = testsupport::readFile(dest + "REC_Plan.odg");
    // Names are taken in central directory order, so a name's index is also the index entryData
    // takes.
    const auto archive = testsupport::decodeArchive(bytes);
    std::vector<std::string> names;
    for (const auto& entry : archive.central)
        names.push_back(entry.name);
    // An entry the manifest does not list makes LibreOffice refuse the whole package.
    EXPECT_EQ(std::count(names.begin(), names.end(), "content1.xml"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "content.xml"), 1);
    const auto at = std::find(names.begin(), names.end(), "Pictures/a.png");
    ASSERT_NE(at, names.end());
    // The stored picture must come out byte for byte as it went in.
    EXPECT_EQ(testsupport::entryData(archive, bytes, static_cast<std::size_t>(at - names.begin())),
              picture);
}

TEST(RepairPipeline, ANameOneBitFromAReferenceIsPutRightAndTheManifestParses)
{
    // No central directory to tell the right name: the manifest still names the picture.
    TempDir dir;
    const Bytes picture = testsupport::noise(50000, 21);
    Bytes input = drawingWithoutDirectory(picture);
    const std::string_view name = "Pictures/a.png";
    // std::search finds the first occurrence, which is the name in the picture's local header; the
    // manifest's copy of the name comes later and stays whole. "Pictures/" is nine bytes long, so
    // at + 9 is the 'a' (0x61), and XOR 0x80 makes it 0xE1, the from name the report is expected
    // to show.
    const auto at = std::search(input.begin(), input.end(), name.begin(), name.end());
    ASSERT_NE(at, input.end());
    *(at + 9) ^= 0x80; // the 'a' becomes a byte that is not UTF-8
    testsupport::writeFile(dir / "Plan.odg", input);
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));

    testsupport::RecordingLog log;
    CFileRepairer repairer;
    (void)repairer.RepairFile(dir / "Plan.odg", dest, &log);
    ASSERT_EQ(repairer.Outcome(), RepairOutcome::Saved);
    // Exactly one rename is recorded, from the damaged name back to the one the manifest gives.
    ASSERT_EQ(repairer.Report().renamed.size(), 1u);
    EXPECT_EQ(repairer.Report().renamed[0].from, "Pictures/\xE1.png");
    EXPECT_EQ(repairer.Report().renamed[0].to, name);

    const Bytes bytes = testsupport::readFile(repairer.OutputPath());
    const auto archive = testsupport::decodeArchive(bytes);
    std::vector<std::string> names;
    for (const auto& entry : archive.central)
        names.push_back(entry.name);
    // The expected central order puts the picture last, after the manifest, although the input
    // held it before the manifest.
    EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "content.xml", "META-INF/manifest.xml",
                                               "Pictures/a.png"}));
    const auto manifest = std::find(names.begin(), names.end(), "META-INF/manifest.xml");
    const Bytes text =
        testsupport::entryData(archive, bytes, static_cast<std::size_t>(manifest - names.begin()));
    // The saved manifest text must parse in Strict mode.
    EXPECT_TRUE(
        content::parseXmlMemory(std::string(text.begin(), text.end()), content::ParseMode::Strict));
}

// Packing is made to fail with a real write error by lowering the process's file size limit. The
// test expects no half-written container in the destination and nothing left in the workspace.
TEST(RepairPipeline, AWriteFailureWhilePackingSavesNothingAndLeavesNothingBehind)
{
    TempDir dir;
    // Three stored pictures of 300 kB: each fits under the limit below, the container does not.
    testsupport::ZipBuilder builder;
    // Seeds 31, 32 and 33 give three different noise pictures, each stored with method 0 so its
    // size is kept: 3 × 300000 = 900000 bytes against a 500000-byte limit.
    for (std::uint32_t i = 1; i <= 3; ++i)
        builder.add({.name = "Pictures/p" + std::to_string(i) + ".png",
                     .data = testsupport::noise(300000, 30 + i),
                     .method = 0});
    testsupport::writeFile(dir / "Plan.odg", builder.build().bytes);
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));

    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of the signal
    // ending the test process. The limit and then the handler are restored after the run.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit is lowered and the hard limit stays as it was, so the old soft limit can
    // be set again.
    rlimit limit = old;
    limit.rlim_cur = 500000; // as if the disk filled up while the container was written
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const Repair result = repair(dir / "Plan.odg", dest);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // The run stops at the making step with Fail, and no Repaired file name line follows.
    std::vector<std::string> expectedLines = MakingLines;
    expectedLines.emplace_back("Making new file Fail..");
    EXPECT_EQ(result.lines, expectedLines);
    // The container is written straight into the destination, which is what filled up.
    EXPECT_EQ(result.outcome, RepairOutcome::PackFailed);
    // EFBIG from the failed write surfaces as std::errc::file_too_large.
    EXPECT_EQ(result.error, std::errc::file_too_large);
    EXPECT_TRUE(testsupport::listTree(dest).empty());
    EXPECT_TRUE(workspaceIsEmpty());
}

// A drawing whose parts are deflated at level 9, which the writer never uses: a part packed
// anew comes out as other bytes, a part taken over as the input's. Its central directory is
// lost.
struct LevelNineDrawing
{
    // The namespace attribute shared by content.xml, styles.xml, SoundContent and the cut content
    // of the mending test.
    static constexpr const char* Office = "xmlns:office=\"urn:oasis:names:tc:opendocument:"
                                          "xmlns:office:1.0\"";
    // Kept in the order they were added, which is also the order of the offsets in zip;
    // compressed() relies on that order to find an entry's bounds.
    std::vector<testsupport::ZipEntry> entries;
    // The built bytes, together with each entry's local header offset and data offset.
    testsupport::BuiltZip zip;

    // content becomes content.xml verbatim; pictureSize sets the length of the stored noise
    // picture.
    explicit LevelNineDrawing(std::string_view content, std::size_t pictureSize = 60000)
    {
        // Each XML part goes through here and is deflated at level 9.
        const auto part = [](const char* name, const std::string& text) {
            return testsupport::ZipEntry{
                .name = name, .data = testsupport::bytesOf(text), .deflateLevel = 9};
        };
        entries.push_back(
            {.name = "mimetype",
             .data = testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"),
             .method = 0});
        entries.push_back(part("content.xml", std::string(content)));
        // Whole styles, with the page layout and master page the content layer looks for.
        std::string styles =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " +
            std::string(Office) +
            " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
            " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
            " office:version=\"1.3\"><office:styles>";
        // Four hundred comments numbered i * 7919 % 1000 (0, 919, 838, ...) make the styles part
        // long and varied.
        for (int i = 0; i < 400; ++i)
            styles += "<!-- style " + std::to_string(i * 7919 % 1000) + " -->";
        styles += "</office:styles><office:automatic-styles><style:page-layout "
                  "style:name=\"PM1\"><style:page-layout-properties fo:page-width=\"21cm\" "
                  "fo:page-height=\"29.7cm\"/></style:page-layout></office:automatic-styles>"
                  "<office:master-styles><style:master-page style:name=\"Default\" "
                  "style:page-layout-name=\"PM1\"/></office:master-styles>";
        entries.push_back(part("styles.xml", styles + "</office:document-styles>"));
        // Stored with method 0; seed 4 fixes its bytes.
        entries.push_back(
            {.name = "Pictures/a.png", .data = testsupport::noise(pictureSize, 4), .method = 0});
        entries.push_back(
            part("META-INF/manifest.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
                 "manifest:1.0\" manifest:version=\"1.3\">"
                 "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\""
                 "application/vnd.oasis.opendocument.graphics\"/>"
                 "<manifest:file-entry manifest:full-path=\"content.xml\" "
                 "manifest:media-type=\"text/xml\"/>"
                 "<manifest:file-entry manifest:full-path=\"styles.xml\" "
                 "manifest:media-type=\"text/xml\"/>"
                 "<manifest:file-entry manifest:full-path=\"Pictures/a.png\" "
                 "manifest:media-type=\"image/png\"/>"
                 "</manifest:manifest>"));
        testsupport::ZipBuilder builder;
        for (const auto& entry : entries)
            builder.add(entry);
        // Without a central directory, only the local headers remain.
        zip = builder.withoutCentralDirectory().build();
    }

    // The compressed bytes of the entry of this name as the input holds them.
    [[nodiscard]] Bytes compressed(std::string_view name) const
    {
        // An entry's compressed bytes run from its data offset to the next local header, or to the
        // end of the file for the last entry. That holds because no entry here has a data
        // descriptor and no central directory follows the data.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name != name)
                continue;
            const std::size_t end =
                i + 1 < entries.size() ? zip.localHeaderOffsets[i + 1] : zip.bytes.size();
            return {zip.bytes.begin() + static_cast<std::ptrdiff_t>(zip.dataOffsets[i]),
                    zip.bytes.begin() + static_cast<std::ptrdiff_t>(end)};
        }
        // An unknown name gives empty bytes, which then fail the caller's comparison.
        return {};
    }
    // The uncompressed data as it was handed to the builder.
    [[nodiscard]] Bytes data(std::string_view name) const
    {
        for (const auto& entry : entries)
            if (entry.name == name)
                return entry.data;
        return {};
    }
};

// A complete content part with an empty drawing body and no XML declaration; the IntactEntries
// test expects it to be taken over unchanged.
const std::string SoundContent = std::string("<office:document-content ") +
                                 LevelNineDrawing::Office +
                                 " office:version=\"1.3\"><office:body><office:drawing/>"
                                 "</office:body></office:document-content>";

// The container saved for input, decoded: each entry's method, data and compressed bytes.
struct SavedEntry
{
    // Compression method from the local header, where 0 means stored.
    std::uint16_t method = 0;
    Bytes data;
    // The raw bytes from the local data offset for compressedSize bytes, compared with the input's
    // to tell an entry that was taken over from one packed anew.
    Bytes compressed;
};

// Runs a whole repair and decodes the saved container into a map keyed by central directory name;
// a repeated name keeps only the last entry.
std::map<std::string, SavedEntry> repairAndRead(const Bytes& input)
{
    TempDir dir;
    testsupport::writeFile(dir / "Plan.odg", input);
    const std::string dest = dir / "out/";
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void.
    EXPECT_TRUE(platform::CreateDirectory(dest));
    const Repair result = repair(dir / "Plan.odg", dest);
    EXPECT_EQ(result.outcome, RepairOutcome::Saved);
    const Bytes bytes = testsupport::readFile(result.outputPath);
    const auto archive = testsupport::decodeArchive(bytes);
    std::map<std::string, SavedEntry> saved;
    // The local record at index i is paired with the central record at the same index.
    for (std::size_t i = 0; i < archive.central.size(); ++i) {
        const auto& local = archive.local[i];
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(local.dataOffset);
        saved[archive.central[i].name] = {local.method,
                                          testsupport::entryData(archive, bytes, i),
                                          {from, from + local.compressedSize}};
    }
    return saved;
}

// The parameter is the picture size: 60000 bytes, or 5 << 20 = 5242880 bytes.
class IntactEntries : public testing::TestWithParam<std::size_t>
{};

// The writer never deflates at level 9, so matching compressed bytes for every entry show that
// each one was taken over from the input rather than packed again.
TEST_P(IntactEntries, KeepTheirCompressedBytesAndStoredOnesStayStored)
{
    const LevelNineDrawing drawing(SoundContent, GetParam());
    const auto saved = repairAndRead(drawing.zip.bytes);
    for (const char* name :
         {"mimetype", "content.xml", "styles.xml", "Pictures/a.png", "META-INF/manifest.xml"}) {
        ASSERT_TRUE(saved.contains(name)) << name;
        const SavedEntry& entry = saved.at(name);
        EXPECT_EQ(entry.data, drawing.data(name)) << name;
        EXPECT_EQ(entry.compressed, drawing.compressed(name)) << name;
    }
    // The stored picture and the mimetype must stay stored in the output.
    EXPECT_EQ(saved.at("Pictures/a.png").method, 0);
    EXPECT_EQ(saved.at("mimetype").method, 0);
}

// A picture, and one large enough never to be copied into the workspace.
INSTANTIATE_TEST_SUITE_P(PictureSizes, IntactEntries,
                         testing::Values(std::size_t{60000}, std::size_t{5} << 20));

// Index 2 is styles.xml, after mimetype and content.xml, so the flip lands in the middle of its
// deflated data, at its data offset plus half its compressed length; bit 0x10 of that byte is
// inverted.
TEST(RepairPipeline, AnEntryWhoseFlippedBitWasPutRightIsPackedAnew)
{
    LevelNineDrawing drawing(SoundContent);
    const Bytes original = drawing.compressed("styles.xml");
    Bytes input = drawing.zip.bytes;
    input.at(drawing.zip.dataOffsets[2] + original.size() / 2) ^= 0x10;
    const auto saved = repairAndRead(input);
    ASSERT_TRUE(saved.contains("styles.xml"));
    const SavedEntry& styles = saved.at("styles.xml");
    // Its CRC-32 proved the mended part whole; the damaged bytes it came from never go along.
    EXPECT_EQ(styles.data, drawing.data("styles.xml"));
    const Bytes damaged(
        input.begin() + static_cast<std::ptrdiff_t>(drawing.zip.dataOffsets[2]),
        input.begin() + static_cast<std::ptrdiff_t>(drawing.zip.dataOffsets[2] + original.size()));
    // The saved bytes must differ from the damaged ones, while content.xml, which was left
    // untouched, keeps the input's compressed bytes.
    EXPECT_NE(styles.compressed, damaged);
    EXPECT_EQ(saved.at("content.xml").compressed, drawing.compressed("content.xml"));
}

// The saved content.xml must differ from the input's in both data and compressed bytes, while
// styles.xml keeps the input's compressed bytes, so mending one part does not force its neighbours
// to be repacked.
TEST(RepairPipeline, APartTheContentLayerMendedIsPackedFromTheTree)
{
    // Whole by its CRC-32, but its XML breaks off: the content layer closes it.
    const std::string cut = std::string("<office:document-content ") + LevelNineDrawing::Office +
                            " office:version=\"1.3\"><office:body><office:drawing>";
    const LevelNineDrawing drawing(cut);
    const auto saved = repairAndRead(drawing.zip.bytes);
    ASSERT_TRUE(saved.contains("content.xml"));
    const SavedEntry& content = saved.at("content.xml");
    EXPECT_NE(content.data, drawing.data("content.xml"));
    EXPECT_NE(content.compressed, drawing.compressed("content.xml"));
    EXPECT_EQ(saved.at("styles.xml").compressed, drawing.compressed("styles.xml"));
}

} // namespace
