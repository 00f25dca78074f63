// The CRC-32 of ZIP entries (the same sum as zlib's crc32), computed with Intel's storage
// acceleration library: it folds with carry-less multiplication where the processor has it,
// several times as fast as zlib's tables, and every intact entry's bytes go through it once.
#pragma once

#include <cstdint>
#include <span>

namespace zip {

// crc carried on over bytes; start with 0.
[[nodiscard]] std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept;

// The CRC-32 of A followed by B, from the sums of A and of B and the length of B. The sum is
// linear, so the same call also gives B's sum from A's and that of A followed by B:
// Crc32Combine(crc(A), crc(AB), length(B)) == crc(B).
[[nodiscard]] std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB,
                                         std::int64_t lengthB) noexcept;

} // namespace zip
