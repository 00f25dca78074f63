// Text-mode transfers: an FTP ASCII transfer, a mail gateway or an editor that turned every LF
// byte of a drawing into CR LF, or every CR LF into LF. Compressed data holds LF bytes at
// random, about one byte in 256, and a CR before one of them only by chance: a file whose every
// LF follows a CR went through the first, and a PNG signature missing its CR through the second.
// The first is undone exactly by removing the CR before every LF, streamed into a scratch copy.
#pragma once

#include "platform/file64.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace salvage {

// What a text-mode transfer did to a file, as its line ends tell it.
enum class TextTransfer
{
    None,
    LfToCrLf, // every LF became CR LF (an original CR LF became CR CR LF, or stayed)
    CrLfToLf, // every CR LF became LF
};

// The short text the repair report gives for what was undone; empty for None.
[[nodiscard]] std::string_view TextTransferName(TextTransfer transfer);

struct LineEndCounts
{
    std::int64_t lineFeeds = 0;    // LF bytes
    std::int64_t afterCr = 0;      // LF bytes right after a CR
    std::int64_t collapsedPng = 0; // PNG signatures whose CR LF became LF
    std::int64_t soundPng = 0;     // PNG signatures as they must be
};

// Counts the line ends of the whole file in one streamed pass; stops early when cancel is set.
[[nodiscard]] LineEndCounts CountLineEnds(platform::CFile64& file,
                                          const std::atomic<bool>* cancel = nullptr);

// Which transfer the counts point to. LF to CR LF needs many LF bytes, (nearly) all after a CR;
// CR LF to LF needs a PNG signature without its CR and none with it, or many LF bytes with no
// CR before any of them. Either judgement only decides where to look: what is kept is proved
// entry by entry.
[[nodiscard]] TextTransfer JudgeTextTransfer(const LineEndCounts& counts);

// Where the undone copy's bytes lie in the input: at each CheckpointSpacing-th byte of the copy,
// the input offset of that byte.
inline constexpr std::int64_t CheckpointSpacing = 65536;
struct UndoneCopy
{
    bool written = false;
    std::int64_t size = 0;
    std::vector<std::int64_t> inputOffsets; // one per CheckpointSpacing bytes of the copy
};

// Copies in into out (both open; out is written from its start) without the CR right before
// each LF, streaming through fixed buffers; stops and fails once more than limit bytes would be
// written or cancel is set. written is false when a read or write failed.
[[nodiscard]] UndoneCopy WriteWithoutCrBeforeLf(platform::CFile64& in, platform::CFile64& out,
                                                std::int64_t limit,
                                                const std::atomic<bool>* cancel = nullptr);

// The input offset of the undone copy's byte at offset: the nearest checkpoint, and the CRs
// removed after it, counted again in the input.
[[nodiscard]] std::int64_t InputOffsetOf(platform::CFile64& in, const UndoneCopy& copy,
                                         std::int64_t offset);

} // namespace salvage
