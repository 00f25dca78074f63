/*
 * Turns the bytes at a candidate local header into its fields and entry name, and moves the
 * caller's offset on to the entry's data.
 */
#include "salvage/local_header.h"

#include "zip/record_layout.h"
#include "zip/zip_records.h"

#include <algorithm>

namespace salvage {

bool ParseLocalHeader(std::span<const std::uint8_t> header, LocalHeaderRecord& record)
{
    const auto fields = zip::readLocalHeader(header);
    if (!fields)
        return false;
    record = *fields;
    // The record is filled even when this returns false, so a caller still sees the name length
    // that rejected it.
    return record.nameLength <= MaxEntryNameLength;
}

std::string ReadEntryName(std::span<const std::uint8_t> header, const LocalHeaderRecord& record,
                          std::int64_t& offset)
{
    std::string name;
    if (header.size() > zip::local::HeaderSize) {
        const auto bytes = header.subspan(
            zip::local::HeaderSize,
            std::min<std::size_t>(record.nameLength, header.size() - zip::local::HeaderSize));
        const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
        name.assign(bytes.begin(), end);
    }
    // The offset moves by the announced lengths, not by the bytes read, so a name cut short still
    // skips the full name and extra field.
    offset +=
        static_cast<std::int64_t>(zip::local::HeaderSize) + record.nameLength + record.extraLength;
    return name;
}

} // namespace salvage
