// Recovery through the central directory: after every local header has been salvaged, each
// entry the directory names whose copy is not intact is looked for where the directory says its
// data lies, shifted as far as the archive has moved, and placed only when its CRC-32 and size
// check. An entry whose local header was overwritten comes back this way; a directory record
// that fails every check changes nothing.
#include "salvage/central_directory.h"

#include "platform/file_system.h"
#include "platform/name_text.h"
#include "salvage/archive_salvager.h"
#include "salvage/entry_names.h"
#include "salvage/entry_path.h"
#include "zip/le_bytes.h"
#include "zip/record_layout.h"
#include "zip/zip_records.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

namespace salvage {

std::optional<CentralHeaderRecord> ParseCentralHeader(std::span<const std::uint8_t> record)
{
    const auto fields = zip::readCentralHeader(record);
    if (!fields || fields->signature != zip::CentralHeaderSignature)
        return std::nullopt;
    CentralHeaderRecord central;
    central.versionNeeded = fields->versionNeeded;
    central.flags = fields->flags;
    central.method = fields->method;
    central.dosTime = fields->dosTime;
    central.dosDate = fields->dosDate;
    central.crc = fields->crc;
    central.compressedSize = fields->compressedSize;
    central.uncompressedSize = fields->uncompressedSize;
    central.nameLength = fields->nameLength;
    central.extraLength = fields->extraLength;
    central.localHeaderOffset = fields->localHeaderOffset;
    if (central.nameLength == 0 || central.nameLength > MaxEntryNameLength ||
        record.size() - zip::central::HeaderSize < central.nameLength)
        return std::nullopt;
    const auto name = record.subspan(zip::central::HeaderSize, central.nameLength);
    if (std::find(name.begin(), name.end(), std::uint8_t{0}) != name.end())
        return std::nullopt;
    central.name.assign(name.begin(), name.end());
    if (!confineEntryPath(central.name, 0))
        return std::nullopt;
    return central;
}

std::vector<CentralHeaderRecord> ReadCentralHeaders(platform::CFile64& file,
                                                    std::span<const std::int64_t> offsets)
{
    std::vector<CentralHeaderRecord> records;
    std::array<std::uint8_t, zip::central::HeaderSize + MaxEntryNameLength> buffer{};
    for (const std::int64_t offset : offsets) {
        // Near the end of the file fewer bytes arrive; only those are parsed.
        const std::size_t got = file.ReadAt(offset, buffer).value_or(0);
        if (auto record = ParseCentralHeader(std::span(buffer.data(), got)))
            records.push_back(std::move(*record));
    }
    return records;
}

LocalHeaderRecord LocalHeaderFor(const CentralHeaderRecord& central, std::uint16_t extraLength)
{
    LocalHeaderRecord header;
    header.signature = zip::LocalHeaderSignature;
    header.versionNeeded = central.versionNeeded;
    header.flags = static_cast<std::uint16_t>(central.flags & ~zip::FlagDataDescriptor);
    header.method = central.method;
    header.dosTime = central.dosTime;
    header.dosDate = central.dosDate;
    header.crc = central.crc;
    header.compressedSize = central.compressedSize;
    header.uncompressedSize = central.uncompressedSize;
    header.nameLength = central.nameLength;
    header.extraLength = extraLength;
    return header;
}

} // namespace salvage

namespace {

// A size or offset of this value says the true one is in a ZIP64 extra field, not read here.
constexpr std::uint32_t Zip64Marker = 0xFFFFFFFF;

// An entry found both ways: where the directory puts its local header, and how far from
// there the scan found it.
struct Match
{
    std::int64_t directoryOffset = 0;
    std::int64_t shift = 0;
};

// The archive may have moved in the file (junk before it, a chunk cut out): each entry that was
// salvaged by its local header tells by how much, for its stretch of the archive. Sorted by
// directory offset; of several copies of a name the one nearest its directory offset counts.
std::vector<Match> matchesOf(const std::vector<salvage::CentralHeaderRecord>& records,
                             const std::vector<EntryReport>& found, std::size_t workspaceLength)
{
    std::unordered_map<std::string_view, std::vector<std::int64_t>> offsetsByName;
    for (const EntryReport& report : found)
        offsetsByName[report.name].push_back(report.offset);
    std::vector<Match> matches;
    for (const auto& record : records) {
        const auto entry = salvage::confineEntryPath(record.name, workspaceLength);
        if (!entry)
            continue;
        const auto offsets = offsetsByName.find(entry->Relative());
        if (offsets == offsetsByName.end())
            continue;
        const std::int64_t directoryOffset = record.localHeaderOffset;
        std::optional<std::int64_t> shift;
        for (const std::int64_t offset : offsets->second) {
            const std::int64_t candidate = offset - directoryOffset;
            if (!shift || std::abs(candidate) < std::abs(*shift))
                shift = candidate;
        }
        if (shift)
            matches.push_back({directoryOffset, *shift});
    }
    std::sort(matches.begin(), matches.end(),
              [](const Match& a, const Match& b) { return a.directoryOffset < b.directoryOffset; });
    return matches;
}

// The shifts worth trying for an entry: those of the nearest matched entries at or before it
// and after it, then none.
std::vector<std::int64_t> shiftsFor(const std::vector<Match>& matches, std::int64_t directoryOffset)
{
    std::vector<std::int64_t> shifts;
    const auto after = std::upper_bound(
        matches.begin(), matches.end(), directoryOffset,
        [](std::int64_t offset, const Match& match) { return offset < match.directoryOffset; });
    if (after != matches.begin())
        shifts.push_back(std::prev(after)->shift);
    if (after != matches.end())
        shifts.push_back(after->shift);
    shifts.push_back(0);
    return shifts;
}

// The local extra field's length is not in the directory: the directory's own, none, and the
// local header's where its two bytes lie inside the file.
std::vector<std::uint16_t> extraLengthsFor(platform::CFile64& file,
                                           const salvage::CentralHeaderRecord& record,
                                           std::int64_t headerOffset)
{
    std::vector<std::uint16_t> extras = {record.extraLength, 0};
    std::array<std::uint8_t, 2> local{};
    const std::int64_t at = headerOffset + static_cast<std::int64_t>(zip::local::ExtraLength);
    if (file.ReadAt(at, local).value_or(0) == local.size())
        extras.push_back(zip::readLe16(local, 0).value_or(0));
    return extras;
}

// Whether the directory names an entry that a check can prove: a file, stored or deflated,
// with 32-bit sizes and offset.
bool isCheckable(const salvage::CentralHeaderRecord& record, const salvage::EntryPath& entry)
{
    return !entry.IsDirectory() &&
           (record.method == zip::MethodStored || record.method == zip::MethodDeflated) &&
           record.compressedSize != Zip64Marker && record.uncompressedSize != Zip64Marker &&
           record.localHeaderOffset != Zip64Marker;
}

// Entries read again from where an earlier report of them says their header lies, which now
// check: the earlier reports of each give way, so each entry is reported once. checked holds
// the index of each report that stays.
void forgetEarlierReports(std::vector<EntryReport>& entries, const std::set<std::size_t>& checked)
{
    if (checked.empty())
        return;
    std::set<std::pair<std::string_view, std::int64_t>> superseded;
    for (const std::size_t index : checked)
        superseded.emplace(entries[index].name, entries[index].offset);
    std::vector<EntryReport> kept;
    kept.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (checked.contains(i) || !superseded.contains({entries[i].name, entries[i].offset}))
            kept.push_back(std::move(entries[i]));
    entries = std::move(kept);
}

} // namespace

void salvage::ArchiveSalvager::SalvageFromCentralDirectory(const std::string& workspacePath)
{
    const auto& records = centralRecords();
    if (records.empty())
        return;
    const std::int64_t fileSize = m_file.Size().value_or(0);
    const auto matches = matchesOf(records, m_entryReports, workspacePath.size());
    std::set<std::size_t> checked; // the reports of entries the directory's records proved
    // The entries proved whole by their local headers, by where those lie.
    std::multimap<std::int64_t, std::int64_t> intactAt;
    for (const EntryReport& report : m_entryReports)
        if (report.state == EntryState::Intact)
            intactAt.emplace(report.offset, report.size);
    const auto intactThere = [&](const CentralHeaderRecord& record) {
        for (const std::int64_t shift : shiftsFor(matches, record.localHeaderOffset)) {
            const auto [first, last] = intactAt.equal_range(record.localHeaderOffset + shift);
            if (std::any_of(first, last, [&](const auto& item) {
                    return item.second == static_cast<std::int64_t>(record.uncompressedSize);
                }))
                return true;
        }
        return false;
    };
    for (const auto& record : records) {
        if (CancelRequested())
            break;
        const auto entry = salvage::confineEntryPath(record.name, workspacePath.size());
        if (!entry || !isCheckable(record, *entry))
            continue;
        const auto placed = m_placedStates.find(entry->Relative());
        if (placed != m_placedStates.end() && placed->second == EntryState::Intact)
            continue; // proved whole already: nothing here can do better
        // Whole under the name its local header gives, which the record's did not replace.
        if (intactThere(record))
            continue;

        std::vector<std::int64_t> tried; // data offsets already checked for this record
        const auto recoverBehind = [&](std::int64_t headerOffset) {
            for (const std::uint16_t extra : extraLengthsFor(m_file, record, headerOffset)) {
                const std::int64_t dataOffset = headerOffset +
                                                static_cast<std::int64_t>(zip::local::HeaderSize) +
                                                record.nameLength + extra;
                if (dataOffset > fileSize ||
                    fileSize - dataOffset < static_cast<std::int64_t>(record.compressedSize) ||
                    std::find(tried.begin(), tried.end(), dataOffset) != tried.end())
                    continue;
                tried.push_back(dataOffset);
                const auto header = salvage::LocalHeaderFor(record, extra);
                const EntryState state =
                    record.method == zip::MethodDeflated
                        ? RecoverDeflatedVerified(header, record.name, dataOffset, workspacePath)
                        : RecoverStoredVerified(header, record.name, dataOffset, workspacePath);
                if (state == EntryState::Intact)
                    return true;
            }
            return false;
        };
        for (const std::int64_t shift : shiftsFor(matches, record.localHeaderOffset)) {
            const std::int64_t headerOffset = record.localHeaderOffset + shift;
            if (headerOffset >= 0 && headerOffset < fileSize && recoverBehind(headerOffset)) {
                checked.insert(m_entryReports.size() - 1);
                break;
            }
        }
    }
    forgetEarlierReports(m_entryReports, checked);
}

void salvage::ArchiveSalvager::nameEntriesByCentralDirectory(const std::string& workspacePath)
{
    const auto& records = centralRecords();
    if (records.empty())
        return;
    const std::string tree = platform::WithTrailingSeparator(workspacePath);
    const auto matches = matchesOf(records, m_entryReports, workspacePath.size());
    std::set<std::string> named;
    for (const auto& record : records)
        if (const auto entry = confineEntryPath(record.name, workspacePath.size()))
            named.insert(entry->Relative());
    // The placed entries by the offset of their local header.
    std::multimap<std::int64_t, const EntryReport*> placed;
    for (const EntryReport& report : m_entryReports)
        if (report.cutBy.empty() && m_placedStates.contains(report.name))
            placed.emplace(report.offset, &report);

    std::vector<std::pair<std::string, std::string>> renames;
    std::set<std::string> decided;
    for (const auto& record : records) {
        const auto entry = confineEntryPath(record.name, workspacePath.size());
        if (!entry)
            continue;
        const std::string to = entry->Relative();
        for (const std::int64_t shift : shiftsFor(matches, record.localHeaderOffset)) {
            const auto [first, last] = placed.equal_range(record.localHeaderOffset + shift);
            const auto match = std::find_if(first, last, [&](const auto& item) {
                const EntryReport& report = *item.second;
                // A name the directory gives as well is an entry's own; a damaged record's name
                // that XML cannot carry does not win over a sound one.
                return report.name != to && !named.contains(report.name) &&
                       !decided.contains(report.name) &&
                       (platform::IsXmlSafeName(to) || !platform::IsXmlSafeName(report.name)) &&
                       report.size == static_cast<std::int64_t>(record.uncompressedSize) &&
                       placedCrc(tree, report.name) == record.crc;
            });
            if (match != last) {
                decided.insert(match->second->name);
                renames.emplace_back(match->second->name, to);
                break;
            }
        }
    }
    for (const auto& [from, to] : renames) {
        // The right name may hold a copy already (the same entry stored twice): the copy under
        // the damaged name then goes when it holds the same bytes.
        if (!renamePlaced(workspacePath, from, to, namefix::CentralDirectory) &&
            m_placedStates.contains(to) && samePlacedBytes(tree, from, to))
            dropPlaced(workspacePath, from, to);
    }
}
