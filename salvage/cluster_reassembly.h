// Reassembly of entries whose bytes were put out of order: a carving or undelete tool, a
// defragmenter or a resumed download swapped, repeated or moved clusters of the file (512 or
// 4096 bytes, at offsets that are multiples of their size). An entry's data then breaks off at a
// cluster edge of the file and goes on in another cluster. The file's other sectors are tried as
// the continuation; an order is kept only when its result checks against the entry's CRC-32 and
// size, so a wrong order can never pass for the entry.
#pragma once

#include "platform/file64.h"
#include "salvage/bit_repair.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace salvage {

// The smallest unit a disk or a carving tool moves; a cluster of 4096 bytes is eight of them.
inline constexpr std::int64_t SectorSize = 512;
inline constexpr std::int64_t ClusterSize = 4096;

// A stretch of the input that an entry's data takes, in the entry's own order.
struct InputSegment
{
    std::int64_t from = 0;
    std::int64_t length = 0;
};

// What reordering may still spend on one input, all entries together: continuations tried (one
// per sector fed to a deflate stream, one per order whose CRC-32 a stored entry compares) and
// compressed bytes inflated. A hostile file with many candidate sectors runs out of these
// rather than hang the repair.
struct ReassemblyWork
{
    std::int64_t triesLeft = 0;
    std::int64_t inflateLeft = 0;

    [[nodiscard]] static ReassemblyWork ForInput(std::int64_t inputSize);
};

// What a deflated entry must come to. Without a checksum from its records, the data descriptor
// right after the reassembled stream must give its CRC-32 and both sizes.
struct ReassemblyGoal
{
    std::optional<Checksum> expected;
    std::int64_t compressedSize = 0; // 0 when no record gives it
    std::size_t maxOutput = 0;       // what the entry may inflate to at most
    bool xml = false;                // its text must read as XML through every sector tried
};

struct ReassembledEntry
{
    std::vector<std::uint8_t> output;
    std::vector<InputSegment> segments; // more than one: the data lay out of order
};

// Inflates the deflate stream that starts at dataOffset, and where it breaks off shortly after a
// sector edge of the file, goes on in whichever other sector of the file carries it on, as often
// as it breaks. Returns the entry when a reordered stream ends checked against goal; nothing
// when the data lies in order, no order checks or work ran out (work is spent either way).
[[nodiscard]] std::optional<ReassembledEntry> ReassembleDeflated(platform::CFile64& file,
                                                                 std::int64_t dataOffset,
                                                                 const ReassemblyGoal& goal,
                                                                 ReassemblyWork& work);

// The order of input bytes that gives a stored entry of expected.size bytes from dataOffset on
// the CRC-32 it must have, where one sector or cluster of its data was swapped with another of
// the file, repeated, or moved out of it. Nothing when no such order checks, or when there are
// so many orders to compare that one could check by chance.
[[nodiscard]] std::optional<std::vector<InputSegment>> ReassembleStored(platform::CFile64& file,
                                                                        std::int64_t dataOffset,
                                                                        Checksum expected,
                                                                        ReassemblyWork& work);

} // namespace salvage
