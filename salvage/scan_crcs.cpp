/*
 * Keeps the CRC-32 of the input up to each edge while the scan feeds its blocks in order through
 * Take, so that Of can sum a long stretch by reading only its ends. Reset comes before a scan's
 * first Take. After Stop no more edges are kept, as later bytes would no longer follow on.
 */
#include "salvage/scan_crcs.h"

#include "zip/crc32.h"

#include <algorithm>

namespace salvage {

namespace {

constexpr std::size_t ReadChunk = 65536;

} // namespace

// A fresh object leaves only edge 0, the sum of no bytes, and clears the stop flag.
void ScanCrcs::Reset()
{
    *this = ScanCrcs();
}

void ScanCrcs::Take(std::span<const std::uint8_t> bytes)
{
    if (m_stopped)
        return;
    while (!bytes.empty()) {
        // Up to the next edge, where the sum so far is kept.
        const std::int64_t toEdge = EdgeSpacing - m_taken % EdgeSpacing;
        // E.g. with 100000 bytes taken, 162144 more reach the edge at 262144, where edge 1 is
        // kept.
        const auto part = static_cast<std::size_t>(
            std::min<std::int64_t>(toEdge, static_cast<std::int64_t>(bytes.size())));
        m_running = zip::Crc32(m_running, bytes.first(part));
        m_taken += static_cast<std::int64_t>(part);
        bytes = bytes.subspan(part);
        if (m_taken % EdgeSpacing == 0)
            m_edges.push_back(m_running);
    }
}

std::optional<std::uint32_t> ScanCrcs::Of(platform::CFile64& file, std::int64_t offset,
                                          std::int64_t length) const
{
    if (offset < 0 || length < 0)
        return std::nullopt;
    // The edges inside the stretch: from the first at or after its start to the last at or
    // before its end, of those the scan passed.
    const std::int64_t end = offset + length;
    // first rounds the start up, and last rounds the end down and stays within the edges kept.
    // E.g. offset 100000, length 1000000: edges 1 to 4, so 162144 head bytes and 51424 tail bytes
    // are read.
    const std::int64_t first = (offset + EdgeSpacing - 1) / EdgeSpacing;
    const std::int64_t last =
        std::min(end / EdgeSpacing, static_cast<std::int64_t>(m_edges.size()) - 1);
    if (first >= last)
        return CrcOfRange(file, offset, length);
    const std::int64_t middleFrom = first * EdgeSpacing;
    const std::int64_t middleTo = last * EdgeSpacing;
    const auto head = CrcOfRange(file, offset, middleFrom - offset);
    const auto tail = CrcOfRange(file, middleTo, end - middleTo);
    if (!head || !tail)
        return std::nullopt;
    // Combining the two prefix sums over the middle's length cancels their shared prefix, which
    // leaves the middle's own sum.
    const std::uint32_t middle =
        zip::Crc32Combine(m_edges[static_cast<std::size_t>(first)],
                          m_edges[static_cast<std::size_t>(last)], middleTo - middleFrom);
    return zip::Crc32Combine(zip::Crc32Combine(*head, middle, middleTo - middleFrom), *tail,
                             end - middleTo);
}

std::optional<std::uint32_t> CrcOfRange(platform::CFile64& file, std::int64_t offset,
                                        std::int64_t length)
{
    // A zero length still gets a one-byte buffer, skips the loop and returns 0, the sum of
    // nothing.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::clamp<std::int64_t>(length, 1, ReadChunk)));
    std::uint32_t crc = 0;
    for (std::int64_t done = 0; done < length;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(length - done, static_cast<std::int64_t>(buffer.size())));
        const std::size_t got =
            file.ReadAt(offset + done, std::span(buffer.data(), want)).value_or(0);
        if (got != want)
            return std::nullopt;
        crc = zip::Crc32(crc, std::span(buffer.data(), got));
        done += static_cast<std::int64_t>(got);
    }
    return crc;
}

} // namespace salvage
