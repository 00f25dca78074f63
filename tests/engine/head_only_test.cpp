// Large stored pictures that check are placed in the workspace as their heads and packed from
// the input: whatever the damage, the repair must hold exactly what it holds when every picture
// is copied into the workspace whole.
#include "engine/file_repairer.h"
#include "platform/file_system.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using testsupport::Bytes;
using testsupport::ZipBuilder;
using testsupport::ZipEntry;

// 3 << 20 = 3,145,728 bytes for each picture.
constexpr std::size_t Large = std::size_t{3} << 20;

Bytes text(std::string_view s)
{
    return testsupport::bytesOf(s);
}

// A drawing showing two large stored pictures, the second one stored twice in some cases.
std::vector<ZipEntry> drawingEntries()
{
    const std::string office = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                               "xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    std::string frames;
    for (const char* name : {"Pictures/a.png", "Pictures/b.jpg"})
        frames += std::string("<draw:frame><draw:image xlink:href=\"") + name + "\"/></draw:frame>";
    // Each picture is noise with a real start: the PNG signature, or the JPEG start-of-image bytes
    // 0xFF 0xD8. That way each can be recognised by its type from its first bytes.
    Bytes png = testsupport::noise(Large, 11);
    const std::string pngStart = "\x89PNG\r\n\x1a\n";
    std::copy(pngStart.begin(), pngStart.end(), png.begin());
    Bytes jpeg = testsupport::noise(Large, 12);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    // Order matters to the damage cases: index 3 is Pictures/b.jpg, which one case copies in
    // place, and the manifest comes last.
    return {
        {.name = "mimetype",
         .data = text("application/vnd.oasis.opendocument.graphics"),
         .method = 0},
        {.name = "content.xml",
         .data =
             text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + office +
                  " office:version=\"1.3\"><office:body><office:drawing><draw:page>" + frames +
                  "</draw:page></office:drawing></office:body></office:document-content>")},
        {.name = "Pictures/a.png", .data = png, .method = 0},
        {.name = "Pictures/b.jpg", .data = jpeg, .method = 0},
        {.name = "META-INF/manifest.xml",
         .data = text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                      "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
                      "manifest:media-type=\"application/vnd.oasis.opendocument.graphics\"/>"
                      "</manifest:manifest>")},
    };
}

Bytes build(const std::vector<ZipEntry>& entries, bool centralDirectory = true)
{
    ZipBuilder builder;
    for (const auto& entry : entries)
        builder.add(entry);
    if (!centralDirectory)
        builder.withoutCentralDirectory();
    return builder.build().bytes;
}

// The offset of the local header of the named entry's copy (0 the first) in bytes, found by
// its name.
std::size_t localHeaderOf(const Bytes& bytes, std::string_view name, int copy = 0)
{
    auto at = bytes.begin();
    for (int i = 0; i <= copy; ++i)
        at = std::search(at + (i > 0 ? 1 : 0), bytes.end(), name.begin(), name.end());
    return static_cast<std::size_t>(at - bytes.begin()) - 30;
}

struct Damage
{
    const char* name;
    std::function<Bytes()> input;
};

const Damage Damages[] = {
    {"NoCentralDirectory", [] { return build(drawingEntries(), false); }},
    {"LocalNameFlippedCentralDirectoryKept",
     [] {
         Bytes bytes = build(drawingEntries());
         // Byte 13 of "Pictures/a.png" is 'g'; 0x67 ^ 0x01 = 0x66 'f'. The central directory still
         // gives the old name, so the local and central names disagree.
         bytes[localHeaderOf(bytes, "Pictures/a.png") + 30 + 13] ^= 0x01; // a.png -> a.pnf
         return bytes;
     }},
    {"SecondCopyUnderAFlippedName",
     [] {
         auto entries = drawingEntries();
         // A copy of b.jpg is inserted right after it, at index 4, ahead of the manifest. The flip
         // below then changes only the second copy's local name: 'g' 0x67 ^ 0x02 = 0x65 'e'.
         entries.insert(entries.begin() + 4, entries[3]);
         Bytes bytes = build(entries);
         bytes[localHeaderOf(bytes, "Pictures/b.jpg", 1) + 30 + 13] ^= 0x02; // b.jpg -> b.jpe
         return bytes;
     }},
    {"JunkBeforeTheFirstEntry",
     [] {
         // 5000 noise bytes come before the first local header, and there is no central directory
         // to give any offsets.
         Bytes bytes = testsupport::noise(5000, 13);
         const Bytes drawing = build(drawingEntries(), false);
         bytes.insert(bytes.end(), drawing.begin(), drawing.end());
         return bytes;
     }},
    {"CutInTheSecondPicture",
     [] {
         Bytes bytes = build(drawingEntries(), false);
         // The cut lands Large / 2 = 1,572,864 bytes after b.jpg's local header, inside its stored
         // data.
         bytes.resize(localHeaderOf(bytes, "Pictures/b.jpg") + Large / 2);
         return bytes;
     }},
    {"OneBitFlippedInAPicture",
     [] {
         Bytes bytes = build(drawingEntries(), false);
         // Past the 30-byte header and the 14-byte name, then half a picture into a.png's data.
         // Flipping bit 3 there means the data no longer matches its CRC-32, which catches every
         // single-bit change.
         bytes[localHeaderOf(bytes, "Pictures/a.png") + 30 + 14 + Large / 2] ^= 0x08;
         return bytes;
     }},
    {"TextModeTransfer",
     [] {
         Bytes bytes;
         // Every 0x0A byte, in headers and picture data alike, gets a 0x0D inserted before it, as
         // a line-end conversion would do. This shifts every later offset.
         for (const std::uint8_t byte : build(drawingEntries())) {
             if (byte == '\n')
                 bytes.push_back('\r');
             bytes.push_back(byte);
         }
         return bytes;
     }},
};

// An entry as saved: its compression method and its data. The defaulted == compares both.
struct Entry
{
    std::uint16_t method = 0;
    Bytes data;
    bool operator==(const Entry&) const = default;
};

// The repair's outcome and every entry of what it saved, by name.
std::pair<RepairOutcome, std::map<std::string, Entry>> repair(const Bytes& input, bool largeAsHeads)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "Plan.odg", input);
    EXPECT_TRUE(platform::CreateDirectory(dir / "out"));
    testsupport::RecordingLog log;
    CFileRepairer repairer;
    // Setting m_headOnlyFrom to 0 gives the run with whole copies that the head-only run is
    // measured against.
    if (!largeAsHeads)
        repairer.m_headOnlyFrom = 0;
    EXPECT_TRUE(repairer.RepairFile(dir / "Plan.odg", dir / "out/", &log));
    std::map<std::string, Entry> saved;
    // Only a saved repair is read back. Any other outcome gives an empty map, so the comparison
    // then rests on the outcome alone.
    if (repairer.Outcome() == RepairOutcome::Saved) {
        const Bytes bytes = testsupport::readFile(repairer.OutputPath());
        const auto archive = testsupport::decodeArchive(bytes);
        for (std::size_t i = 0; i < archive.central.size(); ++i)
            saved[archive.central[i].name] = {archive.central[i].method,
                                              testsupport::entryData(archive, bytes, i)};
    }
    return {repairer.Outcome(), saved};
}

class HeadOnlyPlacement : public testing::TestWithParam<Damage>
{};

TEST_P(HeadOnlyPlacement, GivesTheRepairThatWholeCopiesGive)
{
    const Bytes input = GetParam().input();
    const auto whole = repair(input, false);
    const auto heads = repair(input, true);
    // The whole-copy run must save; otherwise there is no repair to compare against. The head-only
    // run must then match it in outcome, entry count, and each entry's method and bytes.
    ASSERT_EQ(whole.first, RepairOutcome::Saved);
    EXPECT_EQ(heads.first, whole.first);
    ASSERT_EQ(heads.second.size(), whole.second.size());
    for (const auto& [name, entry] : whole.second) {
        ASSERT_TRUE(heads.second.contains(name)) << name;
        EXPECT_TRUE(heads.second.at(name) == entry) << name;
    }
    // a.png must be recovered under every kind of damage, including the one where its local name
    // was changed.
    EXPECT_TRUE(whole.second.contains("Pictures/a.png"));
}

INSTANTIATE_TEST_SUITE_P(Damages, HeadOnlyPlacement, testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
