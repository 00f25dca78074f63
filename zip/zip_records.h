// One reader and one writer for each fixed-size ZIP record: the local file header, the data
// descriptor, the central-directory file header and the end-of-central-directory record. The
// readers judge nothing but length: the signature comes back as it lies, for the caller to
// check, because salvage reads headers out of damaged bytes. Field offsets are in
// record_layout.h; every field goes through le_bytes.h, byte by byte.
#pragma once

#include "zip/le_bytes.h"
#include "zip/record_layout.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zip {

// The 30 fixed bytes of a local file header; the name and the extra field follow them.
struct LocalHeaderRecord
{
    std::uint32_t signature = LocalHeaderSignature;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;

    friend bool operator==(const LocalHeaderRecord&, const LocalHeaderRecord&) = default;
};

// A data descriptor that carries its signature: 16 bytes.
struct DataDescriptor
{
    std::uint32_t signature = DataDescriptorSignature;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;

    friend bool operator==(const DataDescriptor&, const DataDescriptor&) = default;
};

// The 46 fixed bytes of a central-directory file header; the name, the extra field and the
// comment follow them.
struct CentralHeader
{
    std::uint32_t signature = CentralHeaderSignature;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;

    friend bool operator==(const CentralHeader&, const CentralHeader&) = default;
};

// The 22 fixed bytes of the end-of-central-directory record; the archive comment follows them.
struct EndRecord
{
    std::uint32_t signature = EndRecordSignature;
    std::uint16_t diskNumber = 0;
    std::uint16_t directoryDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t totalEntries = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t directoryOffset = 0;
    std::uint16_t commentLength = 0;

    friend bool operator==(const EndRecord&, const EndRecord&) = default;
};

// Each reader takes the bytes from the record's first byte (its signature) on and returns
// nullopt when they are fewer than the record's fixed size; bytes past it are not looked at.
[[nodiscard]] std::optional<LocalHeaderRecord> readLocalHeader(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<DataDescriptor> readDataDescriptor(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<CentralHeader> readCentralHeader(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<EndRecord> readEndRecord(std::span<const std::uint8_t> bytes);

// Each writer fills the record's fixed bytes at the start of bytes, which the caller has sized
// to at least the record's fixed size; nothing after them is touched.
void writeLocalHeader(std::span<std::uint8_t> bytes, const LocalHeaderRecord& header);
void writeDataDescriptor(std::span<std::uint8_t> bytes, const DataDescriptor& descriptor);
void writeCentralHeader(std::span<std::uint8_t> bytes, const CentralHeader& header);
void writeEndRecord(std::span<std::uint8_t> bytes, const EndRecord& record);

} // namespace zip
