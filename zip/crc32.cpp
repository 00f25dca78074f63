/*
 * Computes ZIP CRC-32 sums with isa-l's reflected gzip routine, and joins the sums of two
 * consecutive byte runs with zlib's combine call.
 */
#include "zip/crc32.h"

#include <zlib.h>

#include <isa-l/crc.h>

std::uint32_t zip::Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept
{
    return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

std::uint32_t zip::Crc32Combine(std::uint32_t crcA, std::uint32_t crcB,
                                std::int64_t lengthB) noexcept
{
    return static_cast<std::uint32_t>(crc32_combine64(crcA, crcB, lengthB));
}
