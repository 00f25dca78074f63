// Puts back the CR bytes a text-mode transfer took from an entry: CR LF became LF, or a
// converter that leaves CR LF alone made LF into CR LF, so that removing every CR before an LF
// also took the CRs that were there. Each LF of the entry may have lost a CR; how many did is
// known from the size the entry must have, and which ones is searched for and proved: by the
// CRC-32 of each PNG chunk and of the whole entry for a stored picture, by inflate (a wrong
// choice soon makes the stream fail) and the entry's CRC-32 for deflated data.
#pragma once

#include "salvage/bit_repair.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace salvage {

// The most CRs put back into one entry, and into one PNG chunk: each choice of places grows
// with the number of LF bytes to the power of the CRs to place.
inline constexpr std::size_t MaxRestoredCrs = 256;
inline constexpr std::size_t MaxCrsPerChunk = 3;

// The places (ascending indices of LF bytes in region) before which `count` CRs give the region
// the CRC-32 crc; nothing when no such choice exists or trying would take more than workLeft
// CRC-32 steps, which it uses up.
[[nodiscard]] std::optional<std::vector<std::size_t>>
FindCrPlaces(std::span<const std::uint8_t> region, std::size_t count, std::uint32_t crc,
             std::size_t& workLeft);

// A stored entry's bytes with `missing` CRs put back so that it has the size and CRC-32 of
// expected; nothing when that cannot be done and proved within workLeft.
[[nodiscard]] std::optional<std::vector<std::uint8_t>>
RestoreStoredCrs(std::span<const std::uint8_t> data, std::size_t missing, Checksum expected,
                 std::size_t& workLeft);

// What a deflated entry's compressed data inflates to once `missing` CRs are put back before
// LF bytes in it, when the stream then takes all of it and gives exactly expected; nothing
// otherwise. workLeft counts the compressed bytes inflated and is used up.
[[nodiscard]] std::optional<std::vector<std::uint8_t>>
RestoreDeflatedCrs(std::span<const std::uint8_t> compressed, std::size_t missing, Checksum expected,
                   std::size_t& workLeft);

} // namespace salvage
