// Drawings whose sectors or clusters lie out of order, as a carving or undelete tool, a
// defragmenter or a resumed download leaves them: one unit of 512 or 4096 bytes swapped with
// another, repeated, or moved elsewhere. Every byte is still in the file, so every entry must
// come back byte for byte, checked, and be named as put back in order. A sound drawing is never
// reordered, lost bytes are not invented, and a hostile file stays within the work allowed.
#include "platform/file64.h"
#include "salvage/cluster_reassembly.h"
#include "salvage_fixture.h"

#include <algorithm>

namespace {

using salvagetest::Bytes;
using salvagetest::SalvageTest;

enum class Op
{
    Swap,   // the unit at `at` and the one at `other` change places
    Repeat, // the unit at `at` is written twice
    Move,   // the unit at `at` is taken out and put back in before `other`
};

// Where in the drawing a unit lies: in an entry's data (at a fraction of it), or at an offset.
struct Place
{
    const char* entry; // null: at `offset` of the file
    double fraction = 0.5;
    std::size_t offset = 0;
};

struct ReorderCase
{
    const char* name;
    Op op;
    std::size_t unit;
    Place at;
    Place other;
    bool centralDirectory;
};

constexpr Place Content{"content.xml", 0.5, 0};
constexpr Place ContentEnd{"content.xml", 0.9, 0};
constexpr Place Picture{"Pictures/10000201000001F4000001F4.png", 0.3, 0};
constexpr Place PictureEnd{"Pictures/10000201000001F4000001F4.png", 0.9, 0};
constexpr Place FileStart{nullptr, 0, 0};

constexpr ReorderCase Reorders[] = {
    {"SectorSwappedInContent", Op::Swap, 512, Content, Picture, true},
    {"ClusterSwappedInContent", Op::Swap, 4096, Content, Picture, true},
    {"ClusterSwappedWithoutDirectory", Op::Swap, 4096, Content, PictureEnd, false},
    {"FirstClusterSwapped", Op::Swap, 4096, FileStart, PictureEnd, true},
    {"SectorRepeatedInContent", Op::Repeat, 512, Content, Content, true},
    {"ClusterRepeatedInContent", Op::Repeat, 4096, ContentEnd, ContentEnd, false},
    {"ClusterMovedOutOfContent", Op::Move, 4096, Content, PictureEnd, true},
    {"SectorSwappedInPicture", Op::Swap, 512, Picture, PictureEnd, true},
    {"ClusterRepeatedInPicture", Op::Repeat, 4096, Picture, Picture, true},
    {"SectorMovedIntoPicture", Op::Move, 512, ContentEnd, Picture, true},
};

std::size_t offsetOf(const salvagetest::Drawing& drawing, const Place& place, std::size_t unit)
{
    if (!place.entry)
        return place.offset / unit * unit;
    for (std::size_t i = 0; i < drawing.entries.size(); ++i)
        if (drawing.entries[i].first == place.entry) {
            const std::size_t start = drawing.zip.dataOffsets[i];
            const std::size_t end = i + 1 < drawing.zip.localHeaderOffsets.size()
                                        ? drawing.zip.localHeaderOffsets[i + 1]
                                        : drawing.zip.centralDirectoryOffset;
            const auto at =
                start + static_cast<std::size_t>(place.fraction * static_cast<double>(end - start));
            return at / unit * unit;
        }
    ADD_FAILURE() << "no entry " << place.entry;
    return 0;
}

Bytes reordered(const Bytes& sound, Op op, std::size_t unit, std::size_t at, std::size_t other)
{
    const auto piece = [&](std::size_t from) {
        return Bytes(sound.begin() + static_cast<std::ptrdiff_t>(from),
                     sound.begin() + static_cast<std::ptrdiff_t>(from + unit));
    };
    Bytes out = sound;
    switch (op) {
    case Op::Swap:
        std::copy_n(sound.begin() + static_cast<std::ptrdiff_t>(other), unit,
                    out.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(sound.begin() + static_cast<std::ptrdiff_t>(at), unit,
                    out.begin() + static_cast<std::ptrdiff_t>(other));
        break;
    case Op::Repeat: {
        const Bytes copy = piece(at);
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at + unit), copy.begin(), copy.end());
        break;
    }
    case Op::Move: {
        const Bytes moved = piece(at);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(at + unit));
        const std::size_t to = other < at ? other : other - unit;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(to), moved.begin(), moved.end());
        break;
    }
    }
    return out;
}

class ClusterReorder : public SalvageTest, public testing::WithParamInterface<ReorderCase>
{};

TEST_P(ClusterReorder, EveryEntryComesBackChecked)
{
    const ReorderCase& c = GetParam();
    const auto drawing = salvagetest::libreOfficeDrawing(c.centralDirectory);
    const std::size_t at = offsetOf(drawing, c.at, c.unit);
    const std::size_t other = offsetOf(drawing, c.other, c.unit);
    ASSERT_TRUE(c.op == Op::Repeat || at != other);
    ASSERT_LE(std::max(at, other) + c.unit, drawing.zip.bytes.size());
    salvage(reordered(drawing.zip.bytes, c.op, c.unit, at, other));

    for (const auto& [name, data] : drawing.entries)
        EXPECT_TRUE(file(name) == data) << name;
    for (const auto& entry : repairer.SalvagedEntries())
        EXPECT_EQ(entry.state, EntryState::Intact) << entry.name;
    const auto& named = repairer.ReorderedEntries();
    if (c.at.entry)
        EXPECT_NE(std::find(named.begin(), named.end(), c.at.entry), named.end());
    EXPECT_FALSE(named.empty());
    EXPECT_EQ(outsideTree(), std::vector<std::string>{"input.odg"});
}

INSTANTIATE_TEST_SUITE_P(Units, ClusterReorder, testing::ValuesIn(Reorders),
                         [](const auto& info) { return std::string(info.param.name); });

// A sound drawing, with or without its directory, is never reordered: every entry is taken as
// it lies.
TEST_F(SalvageTest, SoundDrawingIsNeverReordered)
{
    for (const bool directory : {true, false}) {
        const auto drawing = salvagetest::libreOfficeDrawing(directory);
        CFileRepairer pipeline;
        testsupport::writeFile(input, drawing.zip.bytes);
        ASSERT_TRUE(pipeline.OpenInputFile(input));
        ASSERT_TRUE(pipeline.ExtractFileContent());
        EXPECT_TRUE(pipeline.ReorderedEntries().empty());
        EXPECT_TRUE(pipeline.Report().reordered.empty());
        for (const auto& entry : pipeline.Report().entries)
            EXPECT_EQ(entry.state, EntryState::Intact) << entry.name;
    }
}

// Bytes that are gone (a zeroed cluster) are not made up from other sectors: the entry keeps
// what came before the damage, as without reordering, and nothing is named reordered.
TEST_F(SalvageTest, LostClusterIsNotReplacedByAnother)
{
    const auto drawing = salvagetest::libreOfficeDrawing();
    Bytes damaged = drawing.zip.bytes;
    const std::size_t at = offsetOf(drawing, Content, 4096);
    std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(at), 4096, std::uint8_t{0});
    salvage(damaged);
    EXPECT_TRUE(repairer.ReorderedEntries().empty());
    const auto& entries = repairer.SalvagedEntries();
    const auto content = std::find_if(entries.begin(), entries.end(),
                                      [](const EntryReport& e) { return e.name == "content.xml"; });
    ASSERT_NE(content, entries.end());
    EXPECT_NE(content->state, EntryState::Intact);
    EXPECT_EQ(file("styles.xml"), drawing.entries[4].second);
}

// The pipeline's report names the entries put back in order.
TEST_F(SalvageTest, ReportNamesReorderedEntries)
{
    const auto drawing = salvagetest::libreOfficeDrawing();
    const Bytes damaged =
        reordered(drawing.zip.bytes, Op::Swap, 4096, offsetOf(drawing, Content, 4096),
                  offsetOf(drawing, PictureEnd, 4096));
    CFileRepairer pipeline;
    testsupport::writeFile(input, damaged);
    ASSERT_TRUE(pipeline.OpenInputFile(input));
    ASSERT_TRUE(pipeline.ExtractFileContent());
    const auto& named = pipeline.Report().reordered;
    EXPECT_NE(std::find(named.begin(), named.end(), "content.xml"), named.end());
    for (const EntryReport& entry : pipeline.Report().entries) {
        const bool put = std::find(named.begin(), named.end(), entry.name) != named.end();
        EXPECT_EQ(entry.provenBy, put ? provenby::PutBackInOrder : "") << entry.name;
    }
}

// A hostile stream: deflate's stored blocks take any bytes, so every sector of a file of noise
// carries a broken stream on, and its CRC-32 never checks. The search ends within the work
// allowed for the file, with nothing.
TEST_F(SalvageTest, HostileStreamStaysWithinItsWork)
{
    testsupport::ZipBuilder builder;
    builder.add({.name = "content.xml",
                 .data = testsupport::noise(1 << 20, 5),
                 .deflateLevel = 0,
                 .localCrc = 0x12345678});
    Bytes bytes = builder.build().bytes;
    const Bytes noise = testsupport::noise(3 << 20, 6);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    testsupport::writeFile(input, bytes);
    platform::CFile64 file;
    ASSERT_TRUE(file.OpenRead(input));

    const auto start = salvage::ReassemblyWork::ForInput(static_cast<std::int64_t>(bytes.size()));
    for (const bool xml : {false, true}) {
        auto work = start;
        salvage::ReassemblyGoal goal;
        goal.expected = salvage::Checksum{0x12345678, 1 << 20};
        goal.maxOutput = std::size_t{1} << 20;
        goal.xml = xml;
        constexpr std::int64_t DataOffset = 30 + 11; // the header and its name
        EXPECT_FALSE(salvage::ReassembleDeflated(file, DataOffset, goal, work));
        EXPECT_GE(work.triesLeft, -1);
        EXPECT_GE(work.inflateLeft, -salvage::SectorSize);
        EXPECT_FALSE(salvage::ReassembleStored(file, DataOffset, *goal.expected, work));
    }
}

} // namespace
