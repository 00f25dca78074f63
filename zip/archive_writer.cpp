// Writes a ZIP archive in one forward pass: local header (provisional), data, then a short seek
// back to rewrite the header with the final CRC-32 and sizes. An entry the format cannot hold
// is cut off again where it began, so one oversized file never costs the archive. Times follow
// the established rules: the DOS stamp is the file time shifted by the current local-minus-UTC
// offset, and the "UT" extra field holds that shifted time read back as local standard time.
#include "zip/archive_writer.h"

#include "platform/file64.h"
#include "platform/file_system.h"
#include "zip/archive_writer_limits.h"
#include "zip/crc32.h"
#include "zip/dos_time.h"
#include "zip/le_bytes.h"
#include "zip/record_layout.h"
#include "zip/zip_records.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <optional>
#include <span>
#include <vector>

namespace zip {

namespace {

constexpr std::size_t DataBufferSize = 16384;

constexpr std::uint16_t VersionMadeBy = 0x0B17;
constexpr std::uint16_t VersionNeeded = 20;
// Bit 3 announces a data descriptor; it is set only while an entry's data is being written,
// and cleared when the header is rewritten with the real values.
constexpr std::uint16_t FlagSizesFollow = FlagDataDescriptor;
// Bit 1 with method 8 marks the slow, thorough compression levels; the writer always uses 8.
constexpr std::uint16_t FlagThoroughDeflate = 0x0002;

constexpr int DeflateLevel = 8;
constexpr int DeflateWindowBits = -15; // raw deflate: no zlib or gzip wrapper
constexpr int DeflateMemoryLevel = 8;

// Extended time stamp ("UT"): the local form carries modification, access and creation time,
// the central form only the modification time, both with flags 7.
constexpr std::uint16_t ExtendedTimestampTag = 0x5455;
constexpr std::uint8_t ExtendedTimestampFlags = 7;
constexpr std::size_t ExtraTagAt = 0;
constexpr std::size_t ExtraDataSizeAt = 2;
constexpr std::size_t ExtraBlockHeaderSize = 4;
constexpr std::size_t TimestampFlagsAt = 4;
constexpr std::size_t ModificationTimeAt = 5;
constexpr std::size_t AccessTimeAt = 9;
constexpr std::size_t CreationTimeAt = 13;
constexpr std::size_t LocalExtraSize = 17;
constexpr std::size_t CentralExtraSize = 9;
using LocalExtra = std::array<std::uint8_t, LocalExtraSize>;
using CentralExtra = std::array<std::uint8_t, CentralExtraSize>;

constexpr std::size_t MaxNameLength = 0xFFFFu;

// Windows attribute bits as the external attributes' low byte carries them, and the upper bits
// that mark a regular file and the owner's read, write and execute permission.
constexpr std::uint32_t AttributeReadOnly = 0x01;
constexpr std::uint32_t AttributeArchive = 0x20;
constexpr std::uint32_t AttributeMask = 0x37;
constexpr std::uint32_t ExternalRegularFile = 0x80000000u;
constexpr std::uint32_t ExternalOwnerRead = 0x01000000u;
constexpr std::uint32_t ExternalOwnerWrite = 0x00800000u;
constexpr std::uint32_t ExternalOwnerExecute = 0x00400000u;

// The executable probe: an "MZ" stub whose new-header offset (at 0x3C) points at a header
// signature well inside the file.
constexpr std::int64_t ExecutableMinimumSize = 40;
constexpr std::uint16_t DosStubSignature = 0x5A4D; // "MZ"
constexpr std::int64_t NewHeaderOffsetAt = 0x3C;
constexpr std::int64_t NewHeaderMargin = 52;
constexpr std::array<std::uint32_t, 4> NewHeaderSignatures = {0x5A4D, 0x454E, 0x454C, 0x4550};

constexpr std::array<std::string_view, 8> StoredSuffixes = {".Z",   ".zip", ".zoo", ".arc",
                                                            ".lzh", ".arj", ".gz",  ".tgz"};

constexpr int UnixEpochYear = 1970;
constexpr int LastTimestampYear = 2037;

struct EntryRecord
{
    std::uint16_t versionMadeBy = VersionMadeBy;
    std::uint16_t versionNeeded = VersionNeeded;
    std::uint16_t generalFlags = 0;
    std::uint16_t method = MethodDeflated;
    std::uint32_t dosStamp = 0; // date in the high half, time in the low half
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint16_t localFlags = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    CentralExtra centralExtra{};
    std::string name; // forward slashes, no terminator
};

// What ReadSourceInfo learns about the current source.
struct SourceInfo
{
    std::int64_t size = 0;
    std::uint32_t externalAttributes = 0;
    std::int64_t accessTime = 0; // seconds, as FileTimeToUnixTime gives them
    std::int64_t modificationTime = 0;
    std::int64_t creationTime = 0;
    std::uint32_t dosStamp = 0;
};

// One raw-deflate codec state, released on every way out. Not movable: zlib's internal state
// points back at the z_stream it was initialised in.
class DeflateStream
{
public:
    DeflateStream()
    {
        m_ready = deflateInit2(&m_stream, DeflateLevel, Z_DEFLATED, DeflateWindowBits,
                               DeflateMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~DeflateStream()
    {
        if (m_ready)
            (void)deflateEnd(&m_stream); // Z_DATA_ERROR here only says the stream was unfinished
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream = {};
    bool m_ready = false;
};

// True when the name ends in one of the archive suffixes, letter case ignored. The suffix runs
// from the last full stop to the end of the name, directory part included, so "dir.zip/file"
// has the suffix ".zip/file"; a full stop in the first place counts only when there is no other.
bool HasStoredSuffix(std::string_view name)
{
    if (name.empty())
        return false;
    std::size_t dot = name.size();
    for (std::size_t at = name.size() - 1; at >= 1; --at) {
        if (name[at] == '.') {
            dot = at;
            break;
        }
    }
    if (dot == name.size()) {
        if (name.front() != '.')
            return false;
        dot = 0;
    }
    const std::string_view suffix = name.substr(dot);
    auto equalsIgnoringCase = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   auto lower = [](char c) {
                       return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                   };
                   return lower(x) == lower(y);
               });
    };
    return std::any_of(StoredSuffixes.begin(), StoredSuffixes.end(),
                       [&](std::string_view stored) { return equalsIgnoringCase(suffix, stored); });
}

// The calendar fields of a shifted file time (seconds whose UTC fields are the local wall
// clock), with the date held to 1970-01-01 ... 2037-12-31 and the time of day kept, read as
// local standard time (daylight saving off). standardOffset is local standard time minus UTC.
std::int64_t FileTimeToUnixTime(std::int64_t shiftedSeconds, std::int64_t standardOffset)
{
    using namespace std::chrono;
    const sys_seconds at{seconds(shiftedSeconds)};
    const auto day = floor<days>(at);
    const auto timeOfDay = at - day;
    year_month_day date{day};
    if (date.year() < year(UnixEpochYear))
        date = year(UnixEpochYear) / January / 1;
    else if (date.year() > year(LastTimestampYear))
        date = year(LastTimestampYear) / December / 31;
    const auto fields = sys_days(date) + timeOfDay;
    return static_cast<std::int64_t>(fields.time_since_epoch().count()) - standardOffset;
}

// Local time minus UTC, now, daylight saving included when it is in force.
std::int64_t currentLocalOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

LocalExtra buildLocalExtra(const SourceInfo& info)
{
    LocalExtra extra{};
    writeLe16(extra, ExtraTagAt, ExtendedTimestampTag);
    writeLe16(extra, ExtraDataSizeAt,
              static_cast<std::uint16_t>(LocalExtraSize - ExtraBlockHeaderSize));
    extra[TimestampFlagsAt] = ExtendedTimestampFlags;
    // Only the low 32 bits are kept; the clamp to 2037 keeps every value inside them.
    writeLe32(extra, ModificationTimeAt, static_cast<std::uint32_t>(info.modificationTime));
    writeLe32(extra, AccessTimeAt, static_cast<std::uint32_t>(info.accessTime));
    writeLe32(extra, CreationTimeAt, static_cast<std::uint32_t>(info.creationTime));
    return extra;
}

CentralExtra buildCentralExtra(const SourceInfo& info)
{
    CentralExtra extra{};
    writeLe16(extra, ExtraTagAt, ExtendedTimestampTag);
    writeLe16(extra, ExtraDataSizeAt,
              static_cast<std::uint16_t>(CentralExtraSize - ExtraBlockHeaderSize));
    extra[TimestampFlagsAt] = ExtendedTimestampFlags; // 7 although only the modification follows
    writeLe32(extra, ModificationTimeAt, static_cast<std::uint32_t>(info.modificationTime));
    return extra;
}

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// How writing one entry's data ended.
enum class DataOutcome
{
    Written,
    TooLarge,       // the source grew past its limit, or the data would not fit the archive
    WriteFailed,    // the archive or the codec failed; the reason is in m_dataError
    NotAsDescribed, // raw data that the input does not hold as its entry describes it
};

// The state of one archive being written. Owned by its handle; removes its file unless
// Finish has reported a complete archive.
class ArchiveWriter
{
public:
    explicit ArchiveWriter(const WriterLimits& limits)
        : m_limits{std::min(limits.largestSource, MaxEntrySourceBytes),
                   std::min(limits.largestArchive, MaxArchiveBytes),
                   std::min(limits.mostEntries, MaxArchiveEntries)}
    {
    }
    ~ArchiveWriter()
    {
        if (!m_complete)
            discard();
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    [[nodiscard]] bool Open(const std::string& path)
    {
        // The local standard offset that FileTimeToUnixTime reads the shifted times with.
        tzset();
        m_standardOffset = -static_cast<std::int64_t>(timezone);
        if (!m_output.Create(path, platform::CreateMode::Truncate))
            return false;
        m_path = path;
        // Only a regular file is ours to remove after a failure; a device named as the
        // archive (a test writes to /dev/full) stays where it is.
        m_removable = platform::IsRegularFile(path);
        return true;
    }

    [[nodiscard]] ArchiveResult AddFile(const std::string& entryName,
                                        const std::string& sourcePath, EntryMethod choice);
    [[nodiscard]] ArchiveResult AddRawEntry(const std::string& entryName,
                                            const std::string& sourcePath, platform::CFile64& input,
                                            const RawEntry& raw);
    [[nodiscard]] ArchiveResult Finish();

    [[nodiscard]] LeftOutReason lastLeftOut() const { return m_lastLeftOut; }
    [[nodiscard]] const std::error_code& writeError() const { return m_writeError; }
    [[nodiscard]] const std::error_code& openError() const { return m_output.LastError(); }

private:
    [[nodiscard]] std::optional<SourceInfo> ReadSourceInfo(const std::string& sourcePath);
    [[nodiscard]] bool isExecutable(std::int64_t size);
    [[nodiscard]] std::size_t ReadSource(std::span<std::uint8_t> buffer);
    [[nodiscard]] DataOutcome StoreData();
    [[nodiscard]] DataOutcome DeflateData(EntryRecord& record);
    [[nodiscard]] DataOutcome CopyRawData(platform::CFile64& input, const RawEntry& raw);
    [[nodiscard]] ArchiveResult openEntry(const std::string& entryName,
                                          const std::string& sourcePath, std::string& name,
                                          SourceInfo& info);
    [[nodiscard]] ArchiveResult reserveEntry(std::size_t nameSize);
    [[nodiscard]] EntryRecord recordFor(std::string name, const SourceInfo& info,
                                        std::uint16_t method);
    void commitEntry(EntryRecord record, std::uint64_t entryEnd);
    [[nodiscard]] bool WriteData(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::size_t WriteOutput(std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool SeekOutput(std::uint64_t position);
    [[nodiscard]] bool WriteLocalHeader(const EntryRecord& record, const LocalExtra& extra);
    [[nodiscard]] ArchiveResult WriteCentralDirectory();
    [[nodiscard]] bool WriteCentralHeader(const EntryRecord& record);
    [[nodiscard]] bool WriteEndRecord(std::size_t count, std::uint64_t size, std::uint64_t offset);

    // Leaves the current entry out: nothing of it stays in the archive, which remains sound.
    ArchiveResult leaveOut(LeftOutReason reason)
    {
        m_source.Close();
        m_lastLeftOut = reason;
        return ArchiveEntryLeftOut;
    }
    // Takes back every byte written of the entry that began at entryStart, then leaves it out.
    // A failure to do so breaks the archive: its tail would no longer match its records.
    ArchiveResult rollBack(std::uint64_t entryStart, LeftOutReason reason)
    {
        if (!m_output.Truncate(static_cast<std::int64_t>(entryStart)) || !SeekOutput(entryStart))
            return fail(m_output.LastError());
        return leaveOut(reason);
    }
    // Marks the archive broken: its bytes no longer match what the records say. The first
    // reason is kept; a failure without one from the system counts as an I/O error.
    ArchiveResult fail(std::error_code error)
    {
        m_failed = true;
        if (!m_writeError)
            m_writeError = error ? error : std::make_error_code(std::errc::io_error);
        m_source.Close();
        return ArchiveWriteFailed;
    }
    void discard()
    {
        m_output.Close();
        if (!m_path.empty() && m_removable)
            (void)platform::DeleteFile(m_path); // ours, made by Open; nothing else has the name
        m_path.clear();
    }

    const WriterLimits m_limits;
    platform::CFile64 m_output;
    std::string m_path;
    bool m_removable = false;
    std::uint64_t m_bytesWritten = 0;   // where the next local header goes
    std::uint64_t m_outputPosition = 0; // the archive file's pointer
    std::uint64_t m_directorySize = 0;  // of the central headers of the entries so far
    bool m_centralDirectoryWritten = false;
    bool m_failed = false;
    bool m_complete = false;
    std::error_code m_writeError;
    LeftOutReason m_lastLeftOut = LeftOutReason::None;
    std::vector<EntryRecord> m_entries; // in order of adding
    std::int64_t m_standardOffset = 0;

    // The current source.
    platform::CFile64 m_source;
    std::uint64_t m_bytesRead = 0;
    std::uint32_t m_crc = 0;
    std::uint64_t m_compressedSize = 0;
    std::uint64_t m_dataBudget = 0; // the most data bytes the archive has room for
    std::error_code m_dataError;    // why the data could not be written

    std::array<std::uint8_t, DataBufferSize> m_dataBuffer{};  // stored data, codec output
    std::array<std::uint8_t, DataBufferSize> m_inputBuffer{}; // codec input
};

// Checks the entry name, opens the source and reads what the entry's records say of it. On
// ArchiveOk the source is open at its start and name holds the archive's form of the name; any
// other result is the entry's, with the source closed.
ArchiveResult ArchiveWriter::openEntry(const std::string& entryName, const std::string& sourcePath,
                                       std::string& name, SourceInfo& info)
{
    m_lastLeftOut = LeftOutReason::None;
    if (m_failed)
        return ArchiveWriteFailed;
    if (entryName.empty() || entryName.size() > MaxNameLength)
        return ArchiveBadArgument;
    name = entryName;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (m_entries.size() >= m_limits.mostEntries)
        return leaveOut(LeftOutReason::TooManyEntries); // the end record cannot count another

    m_bytesRead = 0;
    m_crc = 0;
    m_compressedSize = 0;
    m_dataError.clear();
    if (!m_source.OpenRead(sourcePath))
        return ArchiveCannotOpenFile;
    const auto read = ReadSourceInfo(sourcePath);
    if (!read || !m_source.Seek(0)) {
        m_source.Close();
        return ArchiveCannotOpenFile;
    }
    info = *read;
    return ArchiveOk;
}

// Everything but the data must fit below the archive's limit with the entry's local and central
// headers counted: then its data has the rest, which becomes m_dataBudget. ArchiveOk, or the
// entry left out as too large.
ArchiveResult ArchiveWriter::reserveEntry(std::size_t nameSize)
{
    const std::uint64_t withoutData = m_bytesWritten + local::HeaderSize + nameSize +
                                      LocalExtraSize + m_directorySize + central::HeaderSize +
                                      nameSize + CentralExtraSize;
    if (withoutData > m_limits.largestArchive)
        return leaveOut(LeftOutReason::TooLarge);
    m_dataBudget = m_limits.largestArchive - withoutData;
    return ArchiveOk;
}

EntryRecord ArchiveWriter::recordFor(std::string name, const SourceInfo& info, std::uint16_t method)
{
    EntryRecord record;
    record.method = method;
    record.dosStamp = info.dosStamp;
    record.externalAttributes = info.externalAttributes;
    record.localHeaderOffset = static_cast<std::uint32_t>(m_bytesWritten);
    record.centralExtra = buildCentralExtra(info);
    record.name = std::move(name);
    return record;
}

// Lists a written entry whose data ends at entryEnd.
void ArchiveWriter::commitEntry(EntryRecord record, std::uint64_t entryEnd)
{
    m_bytesWritten = entryEnd;
    m_directorySize += central::HeaderSize + record.name.size() + CentralExtraSize;
    m_entries.push_back(std::move(record));
}

ArchiveResult ArchiveWriter::AddFile(const std::string& entryName, const std::string& sourcePath,
                                     EntryMethod choice)
{
    std::string name;
    SourceInfo info;
    if (const ArchiveResult opened = openEntry(entryName, sourcePath, name, info);
        opened != ArchiveOk)
        return opened;
    const std::uint16_t method =
        choice == EntryMethod::Stored || HasStoredSuffix(name) ? MethodStored : MethodDeflated;
    const auto sourceSize = static_cast<std::uint64_t>(std::max<std::int64_t>(info.size, 0));
    if (sourceSize > m_limits.largestSource)
        return leaveOut(LeftOutReason::TooLarge); // no 32-bit size field can describe it
    if (const ArchiveResult reserved = reserveEntry(name.size()); reserved != ArchiveOk)
        return reserved;
    // A stored entry's size is known now.
    if (method == MethodStored && sourceSize > m_dataBudget)
        return leaveOut(LeftOutReason::TooLarge);

    const std::uint64_t entryStart = m_bytesWritten;
    const std::uint64_t headerSpan = local::HeaderSize + name.size() + LocalExtraSize;
    EntryRecord record = recordFor(std::move(name), info, method);
    record.generalFlags = FlagSizesFollow;
    record.localFlags = FlagSizesFollow;
    record.compressedSize = method == MethodStored ? static_cast<std::uint32_t>(sourceSize) : 0;
    record.uncompressedSize = static_cast<std::uint32_t>(sourceSize);
    const LocalExtra localExtra = buildLocalExtra(info);

    if (!WriteLocalHeader(record, localExtra))
        return fail(m_output.LastError());

    const DataOutcome data = method == MethodDeflated ? DeflateData(record) : StoreData();
    m_source.Close();
    if (data == DataOutcome::TooLarge)
        return rollBack(entryStart, LeftOutReason::TooLarge);
    if (data == DataOutcome::WriteFailed)
        return fail(m_dataError);

    record.compressedSize = static_cast<std::uint32_t>(m_compressedSize);
    record.crc = m_crc;
    record.uncompressedSize = static_cast<std::uint32_t>(m_bytesRead);
    record.generalFlags = static_cast<std::uint16_t>(record.generalFlags & ~FlagSizesFollow);
    record.localFlags = record.generalFlags;
    const std::uint64_t entryEnd = entryStart + headerSpan + m_compressedSize;
    if (!SeekOutput(entryStart) || !WriteLocalHeader(record, localExtra) || !SeekOutput(entryEnd))
        return fail(m_output.LastError());
    commitEntry(std::move(record), entryEnd);
    return ArchiveOk;
}

ArchiveResult ArchiveWriter::AddRawEntry(const std::string& entryName,
                                         const std::string& sourcePath, platform::CFile64& input,
                                         const RawEntry& raw)
{
    if (raw.method != MethodStored && raw.method != MethodDeflated)
        return ArchiveBadArgument;
    if (raw.method == MethodStored && raw.compressedSize != raw.uncompressedSize)
        return ArchiveBadArgument;
    std::string name;
    SourceInfo info;
    if (const ArchiveResult opened = openEntry(entryName, sourcePath, name, info);
        opened != ArchiveOk)
        return opened;
    m_source.Close(); // only its times and attributes are taken
    if (raw.uncompressedSize > m_limits.largestSource)
        return leaveOut(LeftOutReason::TooLarge);
    if (const ArchiveResult reserved = reserveEntry(name.size()); reserved != ArchiveOk)
        return reserved;
    if (raw.compressedSize > m_dataBudget)
        return leaveOut(LeftOutReason::TooLarge);

    // The values are final, so the header is written once, before the data.
    const std::uint64_t entryStart = m_bytesWritten;
    const std::uint64_t headerSpan = local::HeaderSize + name.size() + LocalExtraSize;
    EntryRecord record = recordFor(std::move(name), info, raw.method);
    record.generalFlags = raw.method == MethodDeflated ? FlagThoroughDeflate : 0;
    record.localFlags = record.generalFlags;
    record.crc = raw.crc;
    record.compressedSize = raw.compressedSize;
    record.uncompressedSize = raw.uncompressedSize;
    if (!WriteLocalHeader(record, buildLocalExtra(info)))
        return fail(m_output.LastError());

    const DataOutcome data = CopyRawData(input, raw);
    if (data == DataOutcome::WriteFailed)
        return fail(m_dataError);
    if (data == DataOutcome::NotAsDescribed) {
        // The input is not what raw says: the entry is taken back for the caller to add anew.
        if (!m_output.Truncate(static_cast<std::int64_t>(entryStart)) || !SeekOutput(entryStart))
            return fail(m_output.LastError());
        return ArchiveCannotOpenFile;
    }
    commitEntry(std::move(record), entryStart + headerSpan + m_compressedSize);
    return ArchiveOk;
}

ArchiveResult ArchiveWriter::Finish()
{
    ArchiveResult result = m_failed ? ArchiveWriteFailed : ArchiveOk;
    if (!m_centralDirectoryWritten && result == ArchiveOk) {
        result = WriteCentralDirectory();
        m_centralDirectoryWritten = true;
    }
    m_entries.clear();
    if (result == ArchiveOk && !m_output.CloseChecked())
        result = fail(m_output.LastError()); // the system's last word on a delayed write
    if (result == ArchiveOk)
        m_complete = true;
    else
        discard();
    return result;
}

std::optional<SourceInfo> ArchiveWriter::ReadSourceInfo(const std::string& sourcePath)
{
    const auto size = m_source.Size();
    const auto times = platform::GetFileTimes(m_source.Descriptor());
    const auto readOnly = platform::IsReadOnly(sourcePath);
    if (!size || !times || !readOnly)
        return std::nullopt;

    // File times are shifted by local time minus UTC, now, so that their calendar fields are
    // the local wall clock that DOS stamps carry.
    const std::int64_t shift = currentLocalOffset();
    SourceInfo info;
    info.size = *size;
    // A file written here counts as having the archive attribute, as Windows marks every file
    // it writes; read-only is the owner's missing write permission.
    const std::uint32_t attributes =
        (AttributeArchive | (*readOnly ? AttributeReadOnly : 0)) & AttributeMask;
    info.externalAttributes = attributes | ExternalRegularFile | ExternalOwnerRead;
    if (!*readOnly)
        info.externalAttributes |= ExternalOwnerWrite;
    if (isExecutable(*size))
        info.externalAttributes |= ExternalOwnerExecute;

    const std::int64_t shiftedAccess = times->access.seconds + shift;
    const std::int64_t shiftedModification = times->modification.seconds + shift;
    const std::int64_t shiftedCreation = times->creation.seconds + shift;
    info.accessTime = FileTimeToUnixTime(shiftedAccess, m_standardOffset);
    info.modificationTime = FileTimeToUnixTime(shiftedModification, m_standardOffset);
    info.creationTime = FileTimeToUnixTime(shiftedCreation, m_standardOffset);
    const DosDateTime dos = unixSecondsToDos(shiftedModification);
    info.dosStamp = static_cast<std::uint32_t>(dos.date) << 16 | dos.time;
    return info;
}

bool ArchiveWriter::isExecutable(std::int64_t size)
{
    if (size <= ExecutableMinimumSize)
        return false;
    std::array<std::uint8_t, 4> field{};
    const auto stub = m_source.ReadAt(0, std::span(field.data(), 2));
    if (!stub || *stub != 2 || readLe16(field, 0) != DosStubSignature)
        return false;
    const auto offsetRead = m_source.ReadAt(NewHeaderOffsetAt, field);
    if (!offsetRead || *offsetRead != field.size())
        return false;
    const std::int64_t newHeader = *readLe32(field, 0);
    if (newHeader + NewHeaderMargin >= size)
        return false;
    const auto signatureRead = m_source.ReadAt(newHeader, field);
    if (!signatureRead || *signatureRead != field.size())
        return false;
    const std::uint32_t signature = *readLe32(field, 0);
    return std::find(NewHeaderSignatures.begin(), NewHeaderSignatures.end(), signature) !=
           NewHeaderSignatures.end();
}

// Reads up to buffer.size() bytes of the current source and adds them to the running CRC-32.
// Returns the count; 0 is the end of the data, and a failed read counts as 0 bytes.
std::size_t ArchiveWriter::ReadSource(std::span<std::uint8_t> buffer)
{
    const auto got = m_source.Read(buffer);
    if (!got || *got == 0)
        return 0;
    m_bytesRead += *got;
    m_crc = zip::Crc32(m_crc, buffer.first(*got));
    return *got;
}

DataOutcome ArchiveWriter::StoreData()
{
    for (;;) {
        const std::size_t count = ReadSource(m_dataBuffer);
        if (count == 0)
            return DataOutcome::Written;
        if (m_bytesRead > m_limits.largestSource)
            return DataOutcome::TooLarge; // the source grew past what a size field holds
        if (count > m_dataBudget - m_compressedSize)
            return DataOutcome::TooLarge; // it grew past the room the archive has left
        if (!WriteData(std::span(m_dataBuffer.data(), count)))
            return DataOutcome::WriteFailed;
    }
}

DataOutcome ArchiveWriter::DeflateData(EntryRecord& record)
{
    record.generalFlags |= FlagThoroughDeflate;
    DeflateStream codec;
    if (!codec.ready()) {
        m_dataError = std::make_error_code(std::errc::not_enough_memory);
        return DataOutcome::WriteFailed;
    }
    z_stream& stream = codec.stream();
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t count = ReadSource(m_inputBuffer);
        if (m_bytesRead > m_limits.largestSource)
            return DataOutcome::TooLarge;
        flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = m_inputBuffer.data();
        stream.avail_in = static_cast<uInt>(count);
        // Run the codec until it leaves room in the output buffer: then it has taken all input.
        do {
            stream.next_out = m_dataBuffer.data();
            stream.avail_out = static_cast<uInt>(m_dataBuffer.size());
            const int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                m_dataError = std::make_error_code(std::errc::io_error);
                return DataOutcome::WriteFailed;
            }
            const std::size_t produced = m_dataBuffer.size() - stream.avail_out;
            if (produced > m_dataBudget - m_compressedSize)
                return DataOutcome::TooLarge; // checked before writing: nothing goes past it
            if (produced > 0 && !WriteData(std::span(m_dataBuffer.data(), produced)))
                return DataOutcome::WriteFailed;
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    return DataOutcome::Written;
}

// Copies raw.compressedSize bytes of input from raw.dataOffset on into the archive. Stored
// bytes not verified yet go through the data buffer and are checked against raw.crc on the way,
// which costs next to nothing; everything else is copied by the system where it can (deflated
// bytes could be checked only by inflating them again, which their source has done).
DataOutcome ArchiveWriter::CopyRawData(platform::CFile64& input, const RawEntry& raw)
{
    if (raw.method != MethodStored || raw.verified) {
        const auto copied = m_output.CopyFrom(input, raw.dataOffset, raw.compressedSize);
        if (!copied) {
            m_dataError = m_output.LastError();
            return DataOutcome::WriteFailed;
        }
        m_outputPosition += *copied;
        m_compressedSize += *copied;
        // The input ends, or fails, before the data does.
        return *copied == raw.compressedSize ? DataOutcome::Written : DataOutcome::NotAsDescribed;
    }
    std::uint64_t left = raw.compressedSize;
    std::int64_t at = raw.dataOffset;
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, DataBufferSize));
        const auto got = input.ReadAt(at, std::span(m_dataBuffer.data(), want));
        if (!got || *got != want)
            return DataOutcome::NotAsDescribed; // the input ends, or fails, before the data does
        m_crc = zip::Crc32(m_crc, std::span(m_dataBuffer.data(), want));
        if (!WriteData(std::span(m_dataBuffer.data(), want)))
            return DataOutcome::WriteFailed;
        left -= want;
        at += static_cast<std::int64_t>(want);
    }
    if (m_crc != raw.crc)
        return DataOutcome::NotAsDescribed;
    return DataOutcome::Written;
}

// Writes entry data and counts it; false, with the reason in m_dataError, when the write fails.
bool ArchiveWriter::WriteData(std::span<const std::uint8_t> bytes)
{
    if (WriteOutput(bytes) != bytes.size()) {
        m_dataError = m_output.LastError();
        return false;
    }
    m_compressedSize += bytes.size();
    return true;
}

// Writes the bytes at the archive file's pointer and returns the count written: all of them,
// or 0 when the write failed. AddFile's accounting keeps every write below the archive's limit.
std::size_t ArchiveWriter::WriteOutput(std::span<const std::uint8_t> bytes)
{
    if (!m_output.Write(bytes))
        return 0;
    m_outputPosition += bytes.size();
    return bytes.size();
}

bool ArchiveWriter::SeekOutput(std::uint64_t position)
{
    if (!m_output.Seek(static_cast<std::int64_t>(position)))
        return false;
    m_outputPosition = position;
    return true;
}

bool ArchiveWriter::WriteLocalHeader(const EntryRecord& record, const LocalExtra& extra)
{
    LocalHeaderRecord fields;
    fields.versionNeeded = record.versionNeeded;
    fields.flags = record.localFlags;
    fields.method = record.method;
    fields.dosTime = static_cast<std::uint16_t>(record.dosStamp & 0xFFFFu);
    fields.dosDate = static_cast<std::uint16_t>(record.dosStamp >> 16);
    fields.crc = record.crc;
    fields.compressedSize = record.compressedSize;
    fields.uncompressedSize = record.uncompressedSize;
    fields.nameLength = static_cast<std::uint16_t>(record.name.size());
    fields.extraLength = static_cast<std::uint16_t>(LocalExtraSize);
    std::vector<std::uint8_t> header(local::HeaderSize);
    writeLocalHeader(header, fields);
    const auto name = bytesOf(record.name);
    header.insert(header.end(), name.begin(), name.end());
    header.insert(header.end(), extra.begin(), extra.end());
    return WriteOutput(header) == header.size();
}

ArchiveResult ArchiveWriter::WriteCentralDirectory()
{
    const std::uint64_t start = m_bytesWritten;
    for (const EntryRecord& record : m_entries) {
        if (!WriteCentralHeader(record))
            return fail(m_output.LastError()); // no end record: the archive is removed
        m_bytesWritten += central::HeaderSize + record.name.size() + CentralExtraSize;
    }
    if (!WriteEndRecord(m_entries.size(), m_bytesWritten - start, start))
        return fail(m_output.LastError());
    m_bytesWritten += endrecord::RecordSize;
    return ArchiveOk;
}

bool ArchiveWriter::WriteCentralHeader(const EntryRecord& record)
{
    CentralHeader fields;
    fields.versionMadeBy = record.versionMadeBy;
    fields.versionNeeded = record.versionNeeded;
    fields.flags = record.generalFlags;
    fields.method = record.method;
    fields.dosTime = static_cast<std::uint16_t>(record.dosStamp & 0xFFFFu);
    fields.dosDate = static_cast<std::uint16_t>(record.dosStamp >> 16);
    fields.crc = record.crc;
    fields.compressedSize = record.compressedSize;
    fields.uncompressedSize = record.uncompressedSize;
    fields.nameLength = static_cast<std::uint16_t>(record.name.size());
    fields.extraLength = static_cast<std::uint16_t>(CentralExtraSize);
    fields.diskNumberStart = record.diskNumberStart;
    fields.internalAttributes = record.internalAttributes;
    fields.externalAttributes = record.externalAttributes;
    fields.localHeaderOffset = record.localHeaderOffset;
    std::vector<std::uint8_t> header(central::HeaderSize);
    writeCentralHeader(header, fields);
    const auto name = bytesOf(record.name);
    header.insert(header.end(), name.begin(), name.end());
    header.insert(header.end(), record.centralExtra.begin(), record.centralExtra.end());
    return WriteOutput(header) == header.size();
}

// The end record may lie past the last 32-bit offset: nothing points at it.
bool ArchiveWriter::WriteEndRecord(std::size_t count, std::uint64_t size, std::uint64_t offset)
{
    EndRecord fields;
    fields.entriesOnDisk = static_cast<std::uint16_t>(count);
    fields.totalEntries = static_cast<std::uint16_t>(count);
    fields.directorySize = static_cast<std::uint32_t>(size);
    fields.directoryOffset = static_cast<std::uint32_t>(offset);
    std::array<std::uint8_t, endrecord::RecordSize> record{};
    writeEndRecord(record, fields);
    if (!m_output.Write(record))
        return false;
    m_outputPosition += record.size();
    return true;
}

class WritingHandle final : public ArchiveHandle
{
public:
    explicit WritingHandle(std::unique_ptr<ArchiveWriter> writer)
        : ArchiveHandle(WritingHandleKind), m_writer(std::move(writer))
    {
    }
    ArchiveWriter& writer() { return *m_writer; }
    const ArchiveWriter& writer() const { return *m_writer; }

private:
    std::unique_ptr<ArchiveWriter> m_writer;
};

} // namespace

ArchiveHandlePtr CreateArchiveWithLimits(const std::string& archivePath, const WriterLimits& limits,
                                         std::error_code* error)
{
    auto writer = std::make_unique<ArchiveWriter>(limits);
    if (!writer->Open(archivePath)) {
        if (error)
            *error = writer->openError();
        return nullptr;
    }
    if (error)
        error->clear();
    return std::make_unique<WritingHandle>(std::move(writer));
}

ArchiveHandlePtr CreateArchive(const std::string& archivePath, std::error_code* error)
{
    return CreateArchiveWithLimits(archivePath, WriterLimits{}, error);
}

ArchiveResult AddFileToArchive(ArchiveHandle* handle, const std::string& entryName,
                               const std::string& sourcePath, EntryMethod method)
{
    if (!handle)
        return ArchiveBadArgument;
    if (handle->kind() != WritingHandleKind)
        return ArchiveWrongHandle;
    return static_cast<WritingHandle*>(handle)->writer().AddFile(entryName, sourcePath, method);
}

ArchiveResult AddRawEntryToArchive(ArchiveHandle* handle, const std::string& entryName,
                                   const std::string& sourcePath, platform::CFile64& input,
                                   const RawEntry& raw)
{
    if (!handle)
        return ArchiveBadArgument;
    if (handle->kind() != WritingHandleKind)
        return ArchiveWrongHandle;
    return static_cast<WritingHandle*>(handle)->writer().AddRawEntry(entryName, sourcePath, input,
                                                                     raw);
}

LeftOutReason LastLeftOutReason(const ArchiveHandle* handle)
{
    if (!handle || handle->kind() != WritingHandleKind)
        return LeftOutReason::None;
    return static_cast<const WritingHandle*>(handle)->writer().lastLeftOut();
}

std::error_code ArchiveWriteError(const ArchiveHandle* handle)
{
    if (!handle || handle->kind() != WritingHandleKind)
        return {};
    return static_cast<const WritingHandle*>(handle)->writer().writeError();
}

ArchiveResult FinishArchive(ArchiveHandlePtr handle, std::error_code* writeError)
{
    if (writeError)
        writeError->clear();
    if (!handle)
        return ArchiveBadArgument;
    if (handle->kind() != WritingHandleKind)
        return ArchiveWrongHandle;
    ArchiveWriter& writer = static_cast<WritingHandle*>(handle.get())->writer();
    const ArchiveResult result = writer.Finish();
    if (writeError)
        *writeError = writer.writeError();
    return result;
}

} // namespace zip
