#include "salvage/text_transfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace {

constexpr std::size_t ChunkSize = 65536;
constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t Lf = 0x0A;

// Bytes of the previous chunk kept in front of the next one, so that what lies across a chunk
// edge (a CR before an LF, a PNG signature) is seen like anything else.
constexpr std::size_t Carry = 8;

constexpr std::array<std::uint8_t, 4> PngStart = {0x89, 'P', 'N', 'G'};
constexpr std::uint8_t PngEof = 0x1A;

// Fewer LF bytes than this say nothing: a small file holds few by chance.
constexpr std::int64_t MinLineFeeds = 16;
// With no CR before any of this many LF bytes, a file that held CR LF by chance (one LF in 256)
// is unlikely; below it only a collapsed PNG signature tells.
constexpr std::int64_t MinCollapsedLineFeeds = 64;

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

bool pngStartsAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return bytes.size() - at >= PngStart.size() &&
           std::equal(PngStart.begin(), PngStart.end(), bytes.begin() + static_cast<long>(at));
}

} // namespace

std::string_view salvage::TextTransferName(TextTransfer transfer)
{
    switch (transfer) {
    case TextTransfer::LfToCrLf:
        return "LF became CR LF";
    case TextTransfer::CrLfToLf:
        return "CR LF became LF";
    case TextTransfer::None:
        break;
    }
    return {};
}

salvage::LineEndCounts salvage::CountLineEnds(platform::CFile64& file,
                                              const std::atomic<bool>* cancel)
{
    LineEndCounts counts;
    const std::int64_t size = file.Size().value_or(0);
    std::vector<std::uint8_t> buffer(Carry + ChunkSize);
    std::size_t carried = 0;
    for (std::int64_t at = 0; at < size && !cancelled(cancel);) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - at, ChunkSize));
        const std::size_t got =
            file.ReadAt(at, std::span(buffer.data() + carried, want)).value_or(0);
        if (got == 0)
            break;
        const std::span<const std::uint8_t> bytes(buffer.data(), carried + got);
        // Only LF bytes of this chunk are counted; the carried bytes are there to look back on.
        for (std::size_t i = carried; i < bytes.size(); ++i) {
            const auto* found =
                static_cast<const std::uint8_t*>(std::memchr(&bytes[i], Lf, bytes.size() - i));
            if (!found)
                break;
            i = static_cast<std::size_t>(found - bytes.data());
            ++counts.lineFeeds;
            const bool afterCr = i > 0 && bytes[i - 1] == Cr;
            counts.afterCr += afterCr ? 1 : 0;
            // 89 P N G CR LF 1A LF, or 89 P N G LF 1A LF once its CR LF became LF; the LF after
            // 1A is not looked for, as it may lie in the next chunk.
            const bool eofAfter = i + 1 < bytes.size() && bytes[i + 1] == PngEof;
            if (eofAfter && afterCr && i >= 5 && pngStartsAt(bytes, i - 5))
                ++counts.soundPng;
            else if (eofAfter && !afterCr && i >= 4 && pngStartsAt(bytes, i - 4))
                ++counts.collapsedPng;
        }
        at += static_cast<std::int64_t>(got);
        carried = std::min(Carry, bytes.size());
        std::memmove(buffer.data(), bytes.data() + bytes.size() - carried, carried);
    }
    return counts;
}

salvage::TextTransfer salvage::JudgeTextTransfer(const LineEndCounts& counts)
{
    // One LF in 64 without its CR is let pass: damage of another kind may come on top.
    if (counts.lineFeeds >= MinLineFeeds && counts.afterCr * 64 >= counts.lineFeeds * 63)
        return TextTransfer::LfToCrLf;
    if (counts.collapsedPng > 0 && counts.soundPng == 0)
        return TextTransfer::CrLfToLf;
    if (counts.lineFeeds >= MinCollapsedLineFeeds && counts.afterCr == 0)
        return TextTransfer::CrLfToLf;
    return TextTransfer::None;
}

salvage::UndoneCopy salvage::WriteWithoutCrBeforeLf(platform::CFile64& in, platform::CFile64& out,
                                                    std::int64_t limit,
                                                    const std::atomic<bool>* cancel)
{
    UndoneCopy copy;
    const std::int64_t size = in.Size().value_or(0);
    std::vector<std::uint8_t> input(ChunkSize);
    std::vector<std::uint8_t> output(ChunkSize + 1);
    // A CR at the end of a chunk waits for the first byte of the next one.
    bool pendingCr = false;
    std::int64_t nextCheckpoint = 0;
    for (std::int64_t at = 0; at < size;) {
        if (cancelled(cancel))
            return copy;
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - at, ChunkSize));
        const std::size_t got = in.ReadAt(at, std::span(input.data(), want)).value_or(0);
        if (got != want)
            return copy;
        std::size_t produced = 0;
        for (std::size_t i = 0; i < got; ++i) {
            const std::uint8_t byte = input[i];
            if (pendingCr) {
                // The CR is the input byte before this one.
                if (copy.size + static_cast<std::int64_t>(produced) == nextCheckpoint &&
                    byte != Lf) {
                    copy.inputOffsets.push_back(at + static_cast<std::int64_t>(i) - 1);
                    nextCheckpoint += CheckpointSpacing;
                }
                if (byte != Lf)
                    output[produced++] = Cr;
                pendingCr = false;
            }
            if (byte == Cr) {
                pendingCr = true;
                continue;
            }
            if (copy.size + static_cast<std::int64_t>(produced) == nextCheckpoint) {
                copy.inputOffsets.push_back(at + static_cast<std::int64_t>(i));
                nextCheckpoint += CheckpointSpacing;
            }
            output[produced++] = byte;
        }
        if (limit - copy.size < static_cast<std::int64_t>(produced) ||
            !out.Write(std::span(output.data(), produced)))
            return copy;
        copy.size += static_cast<std::int64_t>(produced);
        at += static_cast<std::int64_t>(got);
    }
    if (pendingCr) {
        if (copy.size == nextCheckpoint)
            copy.inputOffsets.push_back(size - 1);
        const std::uint8_t cr = Cr;
        if (limit - copy.size < 1 || !out.Write(std::span(&cr, 1)))
            return copy;
        ++copy.size;
    }
    copy.written = true;
    return copy;
}

std::int64_t salvage::InputOffsetOf(platform::CFile64& in, const UndoneCopy& copy,
                                    std::int64_t offset)
{
    if (offset < 0 || copy.inputOffsets.empty())
        return offset;
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(offset / CheckpointSpacing),
                                             copy.inputOffsets.size() - 1);
    std::int64_t undone = static_cast<std::int64_t>(index) * CheckpointSpacing;
    std::int64_t at = copy.inputOffsets[index];
    std::array<std::uint8_t, 4096> buffer{};
    // Walks the input from the checkpoint: every byte counts in the copy but a CR before an LF.
    while (undone < offset) {
        const std::size_t got = in.ReadAt(at, buffer).value_or(0);
        if (got < 2)
            return at + (offset - undone);
        // The last byte is looked at with the next read, as it may be a CR before an LF.
        for (std::size_t i = 0; i + 1 < got && undone < offset; ++i, ++at)
            if (!(buffer[i] == Cr && buffer[i + 1] == Lf))
                ++undone;
    }
    // A CR removed right before the byte sought is skipped too.
    std::array<std::uint8_t, 2> pair{};
    if (in.ReadAt(at, pair).value_or(0) == 2 && pair[0] == Cr && pair[1] == Lf)
        ++at;
    return at;
}
