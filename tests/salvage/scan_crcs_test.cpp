// The sums kept at the scan's edges give the CRC-32 of any stretch of the input, whether it
// lies within one edge spacing, across several or past where the scan stopped.
#include "salvage/scan_crcs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

using salvage::ScanCrcs;
constexpr std::int64_t Edge = ScanCrcs::EdgeSpacing;

std::vector<std::uint8_t> randomBytes(std::size_t size)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

std::uint32_t zlibCrc(const std::vector<std::uint8_t>& bytes, std::int64_t offset,
                      std::int64_t length)
{
    return static_cast<std::uint32_t>(crc32(0, bytes.data() + offset, static_cast<uInt>(length)));
}

struct Stretch
{
    const char* name;
    std::int64_t offset;
    std::int64_t length;
};

constexpr std::int64_t FileSize = 4 * Edge + 1234;

const Stretch Stretches[] = {
    {"Empty", 100, 0},
    {"WithinOneSpacing", 100, 5000},
    {"AcrossOneEdge", Edge - 10, 20},
    {"FromEdgeToEdge", Edge, 2 * Edge},
    {"BetweenEdgesWithOddEnds", 17, 3 * Edge + 5},
    {"WholeFile", 0, FileSize},
    {"UpToTheEnd", Edge + 1, FileSize - Edge - 1},
};

class ScanCrcsStretch : public testing::TestWithParam<Stretch>
{};

TEST_P(ScanCrcsStretch, GivesTheSumOfTheBytes)
{
    const auto& c = GetParam();
    testsupport::TempDir dir;
    const auto bytes = randomBytes(FileSize);
    testsupport::writeFile(dir / "input", bytes);
    platform::CFile64 file;
    ASSERT_TRUE(file.OpenRead(dir / "input"));

    // Taken in pieces that do not line up with the edges, as a scan reading blocks would.
    ScanCrcs sums;
    for (std::size_t at = 0; at < bytes.size(); at += 40000)
        sums.Take(std::span(bytes).subspan(at, std::min<std::size_t>(40000, bytes.size() - at)));
    EXPECT_EQ(sums.Of(file, c.offset, c.length), zlibCrc(bytes, c.offset, c.length));

    // A scan that stopped after the first two edges: the rest is read.
    ScanCrcs stopped;
    stopped.Take(std::span(bytes).first(2 * Edge + 3));
    stopped.Stop();
    stopped.Take(std::span(bytes).subspan(2 * Edge + 3, 100));
    EXPECT_EQ(stopped.Of(file, c.offset, c.length), zlibCrc(bytes, c.offset, c.length));
}

INSTANTIATE_TEST_SUITE_P(Stretches, ScanCrcsStretch, testing::ValuesIn(Stretches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanCrcs, TakesTheMiddleFromTheScanAndReadsOnlyTheEnds)
{
    testsupport::TempDir dir;
    auto bytes = randomBytes(3 * Edge);
    ScanCrcs sums;
    sums.Take(bytes);
    const std::uint32_t scanned = zlibCrc(bytes, 10, 3 * Edge - 20);
    // Bytes between the edges changed after the scan count as they were; the ends are read.
    bytes[Edge + 5] ^= 0xFF;
    testsupport::writeFile(dir / "input", bytes);
    platform::CFile64 file;
    ASSERT_TRUE(file.OpenRead(dir / "input"));
    EXPECT_EQ(sums.Of(file, 10, 3 * Edge - 20), scanned);
}

TEST(ScanCrcs, FailsWhenTheFileEndsBeforeTheStretch)
{
    testsupport::TempDir dir;
    const auto bytes = randomBytes(2 * Edge);
    testsupport::writeFile(dir / "input", bytes);
    platform::CFile64 file;
    ASSERT_TRUE(file.OpenRead(dir / "input"));
    ScanCrcs sums;
    sums.Take(bytes);
    EXPECT_EQ(sums.Of(file, Edge / 2, 2 * Edge), std::nullopt);
    EXPECT_EQ(sums.Of(file, -1, 10), std::nullopt);
}

} // namespace
