// The readers check the fixed size once; after that every field is known to be there, and
// value_or only satisfies the type.
#include "zip/zip_records.h"

namespace zip {

namespace {

// True when the span reaches size bytes. Every fixed record size is above zero, so an empty span
// makes each reader return nullopt.
bool holds(std::span<const std::uint8_t> bytes, std::size_t size)
{
    return bytes.size() >= size;
}

// Reads the two bytes at offset at as a little-endian value: bytes 0x34 then 0x12 give 0x1234.
std::uint16_t field16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return readLe16(bytes, at).value_or(0);
}

// Reads the four bytes at offset at, lowest first: 0x78 0x56 0x34 0x12 give 0x12345678.
std::uint32_t field32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return readLe32(bytes, at).value_or(0);
}

} // namespace

// Needs the 30 fixed bytes. The name and extra field are left unread, and the entry's data begins
// 30 + nameLength + extraLength bytes after the signature, e.g. 30 + 8 + 0 = 38 for an eight-byte
// name.
std::optional<LocalHeaderRecord> readLocalHeader(std::span<const std::uint8_t> bytes)
{
    if (!holds(bytes, local::HeaderSize))
        return std::nullopt;
    LocalHeaderRecord header;
    // Kept as found and not compared with LocalHeaderSignature, so the caller decides whether
    // these bytes really are a header.
    header.signature = field32(bytes, 0);
    header.versionNeeded = field16(bytes, local::VersionNeeded);
    header.flags = field16(bytes, local::Flags);
    header.method = field16(bytes, local::Method);
    header.dosTime = field16(bytes, local::DosTime);
    header.dosDate = field16(bytes, local::DosDate);
    // When flags holds FlagDataDescriptor, the CRC and sizes follow the data in a descriptor, so
    // these three fields are not to be relied on alone.
    header.crc = field32(bytes, local::Crc);
    header.compressedSize = field32(bytes, local::CompressedSize);
    header.uncompressedSize = field32(bytes, local::UncompressedSize);
    header.nameLength = field16(bytes, local::NameLength);
    header.extraLength = field16(bytes, local::ExtraLength);
    return header;
}

// Reads only the form that carries a signature. A descriptor without one would have its CRC taken
// as the signature, and every later field would be shifted by four bytes.
std::optional<DataDescriptor> readDataDescriptor(std::span<const std::uint8_t> bytes)
{
    if (!holds(bytes, descriptor::RecordSize))
        return std::nullopt;
    DataDescriptor record;
    record.signature = field32(bytes, 0);
    record.crc = field32(bytes, descriptor::Crc);
    record.compressedSize = field32(bytes, descriptor::CompressedSize);
    record.uncompressedSize = field32(bytes, descriptor::UncompressedSize);
    return record;
}

// Needs the 46 fixed bytes. The next central header begins 46 + nameLength + extraLength +
// commentLength bytes on, e.g. 46 + 8 + 0 + 0 = 54.
std::optional<CentralHeader> readCentralHeader(std::span<const std::uint8_t> bytes)
{
    if (!holds(bytes, central::HeaderSize))
        return std::nullopt;
    CentralHeader header;
    header.signature = field32(bytes, 0);
    header.versionMadeBy = field16(bytes, central::VersionMadeBy);
    header.versionNeeded = field16(bytes, central::VersionNeeded);
    header.flags = field16(bytes, central::Flags);
    header.method = field16(bytes, central::Method);
    header.dosTime = field16(bytes, central::DosTime);
    header.dosDate = field16(bytes, central::DosDate);
    header.crc = field32(bytes, central::Crc);
    header.compressedSize = field32(bytes, central::CompressedSize);
    header.uncompressedSize = field32(bytes, central::UncompressedSize);
    header.nameLength = field16(bytes, central::NameLength);
    header.extraLength = field16(bytes, central::ExtraLength);
    header.commentLength = field16(bytes, central::CommentLength);
    header.diskNumberStart = field16(bytes, central::DiskNumberStart);
    header.internalAttributes = field16(bytes, central::InternalAttributes);
    header.externalAttributes = field32(bytes, central::ExternalAttributes);
    // The offset of this entry's local header. As a 32-bit field it cannot reach 4 GiB or beyond.
    header.localHeaderOffset = field32(bytes, central::LocalHeaderOffset);
    return header;
}

// Needs the 22 fixed bytes. The archive comment of commentLength bytes that follows them is not
// read.
std::optional<EndRecord> readEndRecord(std::span<const std::uint8_t> bytes)
{
    if (!holds(bytes, endrecord::RecordSize))
        return std::nullopt;
    EndRecord record;
    record.signature = field32(bytes, 0);
    record.diskNumber = field16(bytes, endrecord::DiskNumber);
    record.directoryDisk = field16(bytes, endrecord::DirectoryDisk);
    record.entriesOnDisk = field16(bytes, endrecord::EntriesOnDisk);
    // Entry counts are 16-bit, so 65535 is the most either field can hold.
    record.totalEntries = field16(bytes, endrecord::TotalEntries);
    record.directorySize = field32(bytes, endrecord::DirectorySize);
    record.directoryOffset = field32(bytes, endrecord::DirectoryOffset);
    record.commentLength = field16(bytes, endrecord::CommentLength);
    return record;
}

// Mirrors readLocalHeader field for field at the record_layout.h offsets. The caller appends the
// name and extra field after the 30 bytes.
void writeLocalHeader(std::span<std::uint8_t> bytes, const LocalHeaderRecord& header)
{
    // Written as held, which is LocalHeaderSignature unless the caller set another value.
    writeLe32(bytes, 0, header.signature);
    writeLe16(bytes, local::VersionNeeded, header.versionNeeded);
    writeLe16(bytes, local::Flags, header.flags);
    writeLe16(bytes, local::Method, header.method);
    writeLe16(bytes, local::DosTime, header.dosTime);
    writeLe16(bytes, local::DosDate, header.dosDate);
    writeLe32(bytes, local::Crc, header.crc);
    writeLe32(bytes, local::CompressedSize, header.compressedSize);
    writeLe32(bytes, local::UncompressedSize, header.uncompressedSize);
    writeLe16(bytes, local::NameLength, header.nameLength);
    writeLe16(bytes, local::ExtraLength, header.extraLength);
}

// Always writes the signature first, giving the 16-byte form that readDataDescriptor expects.
void writeDataDescriptor(std::span<std::uint8_t> bytes, const DataDescriptor& record)
{
    writeLe32(bytes, 0, record.signature);
    writeLe32(bytes, descriptor::Crc, record.crc);
    writeLe32(bytes, descriptor::CompressedSize, record.compressedSize);
    writeLe32(bytes, descriptor::UncompressedSize, record.uncompressedSize);
}

// Fills 46 bytes. The caller appends the name, extra field and comment whose lengths are stored
// here.
void writeCentralHeader(std::span<std::uint8_t> bytes, const CentralHeader& header)
{
    writeLe32(bytes, 0, header.signature);
    writeLe16(bytes, central::VersionMadeBy, header.versionMadeBy);
    writeLe16(bytes, central::VersionNeeded, header.versionNeeded);
    writeLe16(bytes, central::Flags, header.flags);
    writeLe16(bytes, central::Method, header.method);
    writeLe16(bytes, central::DosTime, header.dosTime);
    writeLe16(bytes, central::DosDate, header.dosDate);
    writeLe32(bytes, central::Crc, header.crc);
    writeLe32(bytes, central::CompressedSize, header.compressedSize);
    writeLe32(bytes, central::UncompressedSize, header.uncompressedSize);
    writeLe16(bytes, central::NameLength, header.nameLength);
    writeLe16(bytes, central::ExtraLength, header.extraLength);
    writeLe16(bytes, central::CommentLength, header.commentLength);
    writeLe16(bytes, central::DiskNumberStart, header.diskNumberStart);
    writeLe16(bytes, central::InternalAttributes, header.internalAttributes);
    writeLe32(bytes, central::ExternalAttributes, header.externalAttributes);
    // The local header must already be placed for this offset to be known, so central headers are
    // written after their entries.
    writeLe32(bytes, central::LocalHeaderOffset, header.localHeaderOffset);
}

// Fills 22 bytes. Any archive comment of commentLength bytes is written after them by the caller.
void writeEndRecord(std::span<std::uint8_t> bytes, const EndRecord& record)
{
    writeLe32(bytes, 0, record.signature);
    writeLe16(bytes, endrecord::DiskNumber, record.diskNumber);
    writeLe16(bytes, endrecord::DirectoryDisk, record.directoryDisk);
    writeLe16(bytes, endrecord::EntriesOnDisk, record.entriesOnDisk);
    writeLe16(bytes, endrecord::TotalEntries, record.totalEntries);
    writeLe32(bytes, endrecord::DirectorySize, record.directorySize);
    writeLe32(bytes, endrecord::DirectoryOffset, record.directoryOffset);
    writeLe16(bytes, endrecord::CommentLength, record.commentLength);
}

} // namespace zip
