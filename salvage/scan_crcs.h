// ScanCrcs: the CRC-32 of the input from its start to evenly spaced edges, summed as the
// signature scan reads it. The sum of a long stretch of the input then takes reading only the
// bytes between its ends and the nearest edges inside it: a stored entry of any size is checked
// without reading it a second time.
#pragma once

#include "platform/file64.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace salvage {

class ScanCrcs
{
public:
    // Bytes between two edges; one sum (4 bytes) is kept for each.
    static constexpr std::int64_t EdgeSpacing = std::int64_t{256} << 10;

    // Starts again from the input's first byte.
    void Reset();
    // The next bytes of the input, following on from those taken so far.
    void Take(std::span<const std::uint8_t> bytes);
    // A read failed or came short: nothing the scan reads later is taken.
    void Stop() { m_stopped = true; }

    // The CRC-32 of length bytes of file from offset on: read where no edge covers them, taken
    // from the edges where they do. Nullopt when a needed read fails or comes short.
    [[nodiscard]] std::optional<std::uint32_t> Of(platform::CFile64& file, std::int64_t offset,
                                                  std::int64_t length) const;

private:
    std::vector<std::uint32_t> m_edges{0}; // m_edges[k]: the sum of the first k * EdgeSpacing bytes
    std::uint32_t m_running = 0;           // the sum of everything taken
    std::int64_t m_taken = 0;
    bool m_stopped = false;
};

// The CRC-32 of length bytes of file from offset on, read through one fixed buffer. Nullopt
// when a read fails or the file ends before them.
[[nodiscard]] std::optional<std::uint32_t> CrcOfRange(platform::CFile64& file, std::int64_t offset,
                                                      std::int64_t length);

} // namespace salvage
