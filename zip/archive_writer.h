// The ZIP archive writer: packs files from disk into a new archive, one entry per file, stored
// or deflated (zlib, level 8) by the suffix of the entry name, or copied as the compressed bytes
// of an entry of another archive. Each local header is rewritten in place once its data is
// written, so the archive has no data descriptors. It has no ZIP64 records either, by choice: an
// entry that the 32-bit fields cannot describe is left out (its bytes taken back) and the
// archive goes on without it. An archive that cannot be finished completely because a write
// failed is removed: a caller never finds half of one.
#pragma once

#include "platform/file64.h"
#include "zip/archive_handle.h"
#include "zip/archive_result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace zip {

// The all-ones values of the 16- and 32-bit fields announce ZIP64 records to readers, so no
// count, size or offset may reach them: an archive holds at most 65534 entries, an entry's
// source at most 0xFFFFFFFE bytes, and everything before the end record ends at or below
// offset 0xFFFFFFFE (so every local header offset and the directory's offset and size fit).
inline constexpr std::size_t MaxArchiveEntries = 0xFFFE;
inline constexpr std::uint64_t MaxEntrySourceBytes = 0xFFFFFFFE;
inline constexpr std::uint64_t MaxArchiveBytes = 0xFFFFFFFE;

// Creates the archive file (an existing regular file is truncated; a link there is refused)
// and returns a writing handle (kind 2) that owns it. Null when the file cannot be created,
// with the system's reason in *error when error is given.
[[nodiscard]] ArchiveHandlePtr CreateArchive(const std::string& archivePath,
                                             std::error_code* error = nullptr);

// How an entry's data is written: by the suffix of its name (archives and compressed files
// are stored, everything else deflated), or stored whatever its name.
enum class EntryMethod
{
    BySuffix,
    Stored,
};

// Adds the file at sourcePath as entryName; backslashes in the name become forward slashes.
// Returns
// - ArchiveOk when the entry is in the archive;
// - ArchiveEntryLeftOut when the format cannot hold it (LastLeftOutReason says why): whatever
//   was written of it is taken back, the archive stays sound and further files can be added;
// - ArchiveCannotOpenFile when the source cannot be opened or described (nothing is written
//   and further files can still be added);
// - ArchiveBadArgument for no handle or a name that is empty or longer than 65535 bytes;
//   ArchiveWrongHandle for a reading handle;
// - ArchiveWriteFailed when a write to the archive fails (a full disk, an I/O error): the
//   archive is broken, ArchiveWriteError keeps the system's reason, every later call fails
//   and FinishArchive removes the archive.
[[nodiscard]] ArchiveResult AddFileToArchive(ArchiveHandle* handle, const std::string& entryName,
                                             const std::string& sourcePath,
                                             EntryMethod method = EntryMethod::BySuffix);

// An entry's data as it lies in another archive: where its compressed bytes start, how many
// there are, their method (stored or deflated) and the CRC-32 and size they stand for. Whoever
// passes one vouches that the bytes are a whole, checked copy of the entry.
struct RawEntry
{
    std::int64_t dataOffset = 0;
    std::uint32_t compressedSize = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t uncompressedSize = 0;
    // The bytes were checked against crc where they lie in this same input, which has not been
    // written since: the copy need not look at them again.
    bool verified = false;
};

// Adds an entry whose data is copied unchanged from input, raw.compressedSize bytes from
// raw.dataOffset on, under raw's method, CRC-32 and sizes: nothing is compressed again. The
// file at sourcePath is the one the entry stands for; it gives the entry's times and
// attributes exactly as AddFileToArchive would, and its bytes are not read. Stored data is
// checked against raw.crc while it is copied unless raw.verified says that was done; deflated
// data is copied as it lies. Data that needs no look is copied by the system where it can,
// without passing through this process. Returns
// - ArchiveOk when the entry is in the archive;
// - ArchiveCannotOpenFile when sourcePath cannot be opened or described, or input does not
//   give the bytes raw describes (fewer of them, or stored bytes of another CRC-32): whatever
//   was written of the entry is taken back, so the file can still be added another way;
// - ArchiveBadArgument as AddFileToArchive, and for a method other than stored or deflated or
//   a stored entry whose two sizes differ;
// - ArchiveEntryLeftOut, ArchiveWrongHandle and ArchiveWriteFailed as AddFileToArchive.
[[nodiscard]] ArchiveResult AddRawEntryToArchive(ArchiveHandle* handle,
                                                 const std::string& entryName,
                                                 const std::string& sourcePath,
                                                 platform::CFile64& input, const RawEntry& raw);

// Why the last AddFileToArchive on a handle left its entry out.
enum class LeftOutReason
{
    None,           // the last call did not answer ArchiveEntryLeftOut
    TooLarge,       // a source of 4 GiB or more, or an entry that would carry the archive there
    TooManyEntries, // the archive holds MaxArchiveEntries entries already
};

// The reason for the last AddFileToArchive call on handle; None for no handle or a reading one.
[[nodiscard]] LeftOutReason LastLeftOutReason(const ArchiveHandle* handle);

// The system's error for the write that broke the archive (std::errc::no_space_on_device for
// a full disk, file_too_large past the process's file size limit, ...); empty while the
// archive is sound, for no handle and for a reading handle.
[[nodiscard]] std::error_code ArchiveWriteError(const ArchiveHandle* handle);

// Writes the central directory and the end record, closes the archive and releases the handle.
// Returns ArchiveOk when the archive is complete on disk; ArchiveWriteFailed when any write or
// the close failed, in which case the archive file has been removed and *writeError (when
// given) holds the system's reason; ArchiveBadArgument for no handle; ArchiveWrongHandle for a
// reading handle (which is released all the same). *writeError is cleared on success.
[[nodiscard]] ArchiveResult FinishArchive(ArchiveHandlePtr handle,
                                          std::error_code* writeError = nullptr);

} // namespace zip
