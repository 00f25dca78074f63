// What one file's salvage may spend is set by the size of the file, not by what it claims: an
// entry that inflates without end is cut there and reported while the entries beside it come back,
// streams that run through the headers after them are not inflated again and again, two
// headers quoting one stream cost it once, and the tree never holds more files than can be
// packed. The files an attempt writes go away unless they are placed, and bytes that never
// reached the disk are never graded whole.
#include "platform/file_system.h"
#include "salvage/recovery_file.h"
#include "salvage_fixture.h"
#include "zip/le_bytes.h"

#include <algorithm>
#include <csignal>
#include <numeric>
#include <sys/resource.h>

namespace {

using salvagetest::Bytes;
using salvagetest::SalvageTest;
using testsupport::ZipBuilder;

Bytes paragraphs(int count)
{
    std::string text = "<?xml version=\"1.0\"?><doc>";
    for (int i = 0; i < count; ++i)
        text += "<p>paragraph " + std::to_string(i) + " of the garden plan</p>";
    return testsupport::bytesOf(text + "</doc>");
}

std::vector<const EntryReport*> reportsOf(const CFileRepairer& repairer, const std::string& name)
{
    std::vector<const EntryReport*> found;
    for (const auto& entry : repairer.Report().entries)
        if (entry.name == name)
            found.push_back(&entry);
    return found;
}

std::int64_t placedBytes(const std::string& tree, const std::vector<std::string>& files)
{
    std::int64_t total = 0;
    for (const auto& name : files)
        total += static_cast<std::int64_t>(testsupport::readFile(tree + name).size());
    return total;
}

// The two caps on one entry: half of what the file may still write, and a ratio to the
// compressed bytes before the next header.
struct BombCase
{
    const char* name;
    std::int64_t outputAllowance;
    bool fileCapBites;
};

const BombCase BombCases[] = {
    {"HalfOfWhatTheFileMayWrite", std::int64_t{1} << 20, true},
    {"RatioToItsCompressedBytes", std::int64_t{64} << 20, false},
};

class BombTest : public SalvageTest, public testing::WithParamInterface<BombCase>
{};

TEST_P(BombTest, AnEntryThatInflatesPastACapIsCutThereAndTheOthersComeBack)
{
    const Bytes text = paragraphs(200);
    const Bytes zeros(std::size_t{16} << 20, 0); // deflates to about 16 KiB
    // Without a central directory: a copy whose CRC-32 a directory record proves is bounded by
    // the file's caps alone.
    const auto zip = ZipBuilder()
                         .add({.name = "Pictures/bomb.bmp", .data = zeros, .deflateLevel = 9})
                         .add({.name = "content.xml", .data = text})
                         .withoutCentralDirectory()
                         .build();
    repairer.m_budgetLimits.outputAllowance = GetParam().outputAllowance;
    salvage(zip.bytes);

    EXPECT_EQ(file("content.xml"), text);
    const std::int64_t fileCap =
        (32 * static_cast<std::int64_t>(zip.bytes.size()) + GetParam().outputAllowance) / 2;
    const std::int64_t span =
        static_cast<std::int64_t>(zip.localHeaderOffsets[1] - zip.dataOffsets[0]);
    const std::int64_t ratioCap = 128 * span + (std::int64_t{1} << 20);
    ASSERT_EQ(fileCap < ratioCap, GetParam().fileCapBites);
    const auto bomb = reportsOf(repairer, "Pictures/bomb.bmp");
    ASSERT_EQ(bomb.size(), 1u);
    EXPECT_EQ(bomb.front()->state, EntryState::Partial);
    EXPECT_EQ(bomb.front()->cutBy, salvage::cut::Output);
    EXPECT_EQ(bomb.front()->size, std::min(fileCap, ratioCap));
    EXPECT_EQ(static_cast<std::int64_t>(file("Pictures/bomb.bmp").size()),
              std::min(fileCap, ratioCap));
    EXPECT_EQ(outsideTree(), std::vector<std::string>{"input.odg"});
}

INSTANTIATE_TEST_SUITE_P(Caps, BombTest, testing::ValuesIn(BombCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each entry's stream is made of stored blocks that are never the last one and carry, byte for
// byte, the next entry's header and stream: every stream runs through all the entries after it
// to the end of the file.
Bytes chainedEntries(int count, std::size_t payload)
{
    Bytes tail = testsupport::noise(payload, 7);
    for (int i = count; i >= 1; --i) {
        Bytes stream;
        for (std::size_t at = 0; at < tail.size(); at += 0xFFFF) {
            const auto length =
                static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, tail.size() - at));
            stream.push_back(0x00); // a stored block, not the last one
            const std::uint8_t lengths[4] = {
                static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)};
            stream.insert(stream.end(), std::begin(lengths), std::end(lengths));
            stream.insert(stream.end(), tail.begin() + static_cast<std::ptrdiff_t>(at),
                          tail.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        const std::string name = "Pictures/" + std::to_string(i) + ".bin";
        Bytes header(30, 0);
        zip::writeLe32(header, 0, 0x04034b50);
        zip::writeLe16(header, 4, 20);
        zip::writeLe16(header, 6, 0x0008); // sizes in a descriptor that never comes
        zip::writeLe16(header, 8, 8);
        zip::writeLe16(header, 26, static_cast<std::uint16_t>(name.size()));
        header.insert(header.end(), name.begin(), name.end());
        header.insert(header.end(), stream.begin(), stream.end());
        tail = std::move(header);
    }
    return tail;
}

TEST_F(SalvageTest, StreamsThatRunThroughLaterEntriesAreNotInflatedAgainAndAgain)
{
    const Bytes input = chainedEntries(12, 4096);
    salvage(input);

    // Every stream that is inflated writes about the rest of the file; only the first few
    // run through the same bytes, and the others are cut and said to be.
    const auto placed = files();
    EXPECT_LE(placedBytes(tree, placed), 3 * static_cast<std::int64_t>(input.size()));
    const auto& entries = repairer.Report().entries;
    const auto cut = std::count_if(entries.begin(), entries.end(), [](const EntryReport& e) {
        return e.cutBy == salvage::cut::Inflate;
    });
    EXPECT_GE(cut, 6);
    EXPECT_EQ(outsideTree(), std::vector<std::string>{"input.odg"});
}

TEST_F(SalvageTest, HeadersQuotingOneStreamCostItOnce)
{
    // Two local headers whose extra fields reach over each other to the same stream. Were the
    // stream whole, it would claim the second header's bytes; cut short it does not.
    const Bytes text = paragraphs(100);
    const Bytes stream = testsupport::rawDeflate(text);
    Bytes input;
    const std::string names[2] = {"a.xml", "b.xml"};
    const std::size_t headers = 2 * 30 + names[0].size() + names[1].size();
    for (int i = 0; i < 2; ++i) {
        Bytes header(30, 0);
        zip::writeLe32(header, 0, 0x04034b50);
        zip::writeLe16(header, 4, 20);
        zip::writeLe16(header, 8, 8);
        zip::writeLe32(header, 14, testsupport::crc32Of(text));
        zip::writeLe32(header, 18, static_cast<std::uint32_t>(stream.size()));
        zip::writeLe32(header, 22, static_cast<std::uint32_t>(text.size()));
        zip::writeLe16(header, 26, static_cast<std::uint16_t>(names[i].size()));
        const std::size_t dataAt = input.size() + 30 + names[i].size();
        zip::writeLe16(header, 28, static_cast<std::uint16_t>(headers - dataAt));
        input.insert(input.end(), header.begin(), header.end());
        input.insert(input.end(), names[i].begin(), names[i].end());
    }
    // Cut short, the stream proves nothing and claims no bytes.
    input.insert(input.end(), stream.begin(), stream.end() - 16);
    salvage(input);

    const Bytes got = file("a.xml");
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), text.begin()));
    const auto placed = files();
    EXPECT_EQ(std::count(placed.begin(), placed.end(), "b.xml"), 0);
    const auto second = reportsOf(repairer, "b.xml");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second.front()->cutBy, salvage::cut::SameData);
}

TEST_F(SalvageTest, TheTreeNeverHoldsMoreFilesThanCanBePacked)
{
    ZipBuilder builder;
    for (int i = 0; i < 12; ++i)
        builder.add({.name = "f" + std::to_string(i) + ".txt",
                     .data = testsupport::bytesOf("entry " + std::to_string(i)),
                     .method = static_cast<std::uint16_t>(i % 2 == 0 ? 8 : 0)});
    repairer.m_budgetLimits.maxPlacedFiles = 8;
    salvage(builder.build().bytes);

    EXPECT_EQ(files().size(), 8u);
    const auto& entries = repairer.Report().entries;
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const EntryReport& e) { return e.cutBy == salvage::cut::Entries; }),
              4);
}

// A file size limit makes writes fail the way a full disk does; SIGXFSZ is ignored so that the
// failed write returns an error instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        (void)getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        (void)setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        (void)setrlimit(RLIMIT_FSIZE, &m_old);
        (void)std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(SalvageTest, AnEntryWhoseBytesDidNotAllReachTheDiskIsNeverIntact)
{
    // One inflate step gives the whole entry and the end of its stream together; the write of
    // that step is what fails.
    const Bytes text = paragraphs(300);
    ASSERT_LT(text.size(), 65536u);
    const auto zip = ZipBuilder().add({.name = "content.xml", .data = text}).build();
    testsupport::writeFile(input, zip.bytes);
    ASSERT_TRUE(repairer.OpenInputFile(input));
    repairer.ScanSignatures();
    {
        FileSizeLimit limit(4096);
        repairer.SalvageEntries(tree);
    }
    for (const EntryReport* report : reportsOf(repairer, "content.xml")) {
        EXPECT_NE(report->state, EntryState::Intact);
        EXPECT_LE(report->size, 4096);
    }
    const auto placed = files();
    if (std::count(placed.begin(), placed.end(), "content.xml") > 0)
        EXPECT_LT(file("content.xml").size(), text.size());
}

TEST_F(SalvageTest, SignatureListsStopGrowingAtTheirCap)
{
    // Nothing but local-header signatures: one for every four bytes.
    constexpr std::size_t Cap = std::size_t{1} << 17;
    Bytes input;
    for (std::size_t i = 0; i < Cap + 1000; ++i)
        input.insert(input.end(), std::begin(salvagetest::LocalSig), std::end(salvagetest::LocalSig));
    testsupport::writeFile(this->input, input);
    ASSERT_TRUE(repairer.OpenInputFile(this->input));
    repairer.ScanSignatures();

    EXPECT_EQ(repairer.m_localHeaderOffsets.size(), Cap);
    EXPECT_EQ(repairer.m_localHeaderOffsets.back(), static_cast<std::int64_t>(4 * (Cap - 1)));
}

TEST(RecoveryFile, IsRemovedUnlessCommitted)
{
    testsupport::TempDir dir;
    const std::string folder = dir / "";
    std::string kept;
    {
        auto dropped = salvage::RecoveryFile::Create(folder);
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->Write(testsupport::bytesOf("dropped")));
        ASSERT_TRUE(dropped->Close());
        EXPECT_TRUE(platform::PathExists(dropped->Path()));
    }
    EXPECT_TRUE(testsupport::listTree(folder).empty());
    {
        auto file = salvage::RecoveryFile::Create(folder);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->Replace(testsupport::bytesOf("kept")));
        EXPECT_EQ(file->Written(), 4);
        kept = file->Path();
        file->Commit();
    }
    EXPECT_EQ(testsupport::readFile(kept), testsupport::bytesOf("kept"));
}

TEST(RecoveryFile, RemembersAFailedWriteUntilClosed)
{
    testsupport::TempDir dir;
    auto file = salvage::RecoveryFile::Create(dir / "");
    ASSERT_TRUE(file);
    {
        FileSizeLimit limit(100);
        EXPECT_FALSE(file->Write(Bytes(1000, 'x')));
    }
    EXPECT_TRUE(file->WriteFailed());
    EXPECT_FALSE(file->Write(Bytes(10, 'y'))); // nothing more goes in after a failure
    EXPECT_FALSE(file->Close());
}

} // namespace
