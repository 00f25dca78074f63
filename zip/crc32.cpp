#include "zip/crc32.h"

#include <isa-l/crc.h>

std::uint32_t zip::Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept
{
    return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}
