// Names put right after the entries are in the tree. A bit flipped in a local header's name
// leaves the entry's data whole, but packed under the damaged name it is a part nothing refers
// to, and a name XML cannot carry spoils the manifest. What the central directory says, a copy
// with the same data under a name the directory gives, and a directory entry whose slash was
// flipped all show which name is right.
#include "salvage/entry_names.h"

#include "platform/file64.h"
#include "platform/file_system.h"
#include "platform/name_text.h"
#include "salvage/archive_salvager.h"
#include "salvage/recovery_file.h"
#include "zip/crc32.h"
#include "zip/record_layout.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace salvage {

namespace {

constexpr std::size_t CompareChunkSize = 65536;
// Versions needed above 6.3 are not in the format's note: such a header is a false signature.
constexpr std::uint16_t HighestKnownVersion = 63;

bool isAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether byte is one bit away from the separator '/'.
bool oneBitFromSlash(char c)
{
    return std::has_single_bit(static_cast<unsigned>(static_cast<unsigned char>(c) ^ '/'));
}

} // namespace

bool OneBitApart(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    int bits = 0;
    for (std::size_t i = 0; i < a.size() && bits <= 1; ++i)
        bits += std::popcount(static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^
                                                    static_cast<unsigned char>(b[i])));
    return bits == 1;
}

std::optional<std::uint32_t> CrcOfFile(const std::string& path)
{
    platform::CFile64 file;
    if (!file.OpenRead(path))
        return std::nullopt;
    std::vector<std::uint8_t> buffer(CompareChunkSize);
    std::uint32_t crc = 0;
    for (std::int64_t offset = 0;;) {
        const auto got = file.ReadAt(offset, buffer);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            return crc;
        crc = zip::Crc32(crc, std::span(buffer.data(), *got));
        offset += static_cast<std::int64_t>(*got);
    }
}

bool SameFileBytes(const std::string& a, const std::string& b)
{
    platform::CFile64 first;
    platform::CFile64 second;
    if (!first.OpenRead(a) || !second.OpenRead(b) || first.Size() != second.Size())
        return false;
    std::vector<std::uint8_t> one(CompareChunkSize);
    std::vector<std::uint8_t> two(CompareChunkSize);
    for (std::int64_t offset = 0;;) {
        const auto got = first.ReadAt(offset, one);
        const auto other = second.ReadAt(offset, two);
        if (!got || !other || *got != *other)
            return false;
        if (*got == 0)
            return true;
        if (!std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(*got), two.begin()))
            return false;
        offset += static_cast<std::int64_t>(*got);
    }
}

bool MoveTreeFile(const std::string& tree, std::string_view from, std::string_view to)
{
    const auto source = confineEntryPath(from, tree.size());
    const auto target = confineEntryPath(to, tree.size());
    if (!source || !target || source->IsDirectory())
        return false;
    const auto sourceDirectory = ArchiveSalvager::CreateParentDirectories(tree, *source);
    if (!sourceDirectory.IsOpen())
        return false;
    if (target->IsDirectory()) {
        // The directory first: a file removed for nothing would be an entry lost.
        if (!ArchiveSalvager::CreateParentDirectories(tree, *target).IsOpen())
            return false;
        return ::unlinkat(sourceDirectory.Descriptor(), source->fileName.c_str(), 0) == 0;
    }
    const auto targetDirectory = ArchiveSalvager::CreateParentDirectories(tree, *target);
    return targetDirectory.IsOpen() &&
           ::renameat2(sourceDirectory.Descriptor(), source->fileName.c_str(),
                       targetDirectory.Descriptor(), target->fileName.c_str(),
                       RENAME_NOREPLACE) == 0;
}

bool RemoveTreeFile(const std::string& tree, std::string_view name)
{
    const auto entry = confineEntryPath(name, tree.size());
    if (!entry || entry->IsDirectory())
        return false;
    const auto directory = ArchiveSalvager::CreateParentDirectories(tree, *entry);
    return directory.IsOpen() &&
           ::unlinkat(directory.Descriptor(), entry->fileName.c_str(), 0) == 0;
}

bool ArchiveSalvager::renamePlaced(const std::string& workspacePath, const std::string& from,
                                   const std::string& to, std::string_view reason)
{
    const bool directory = !to.empty() && to.back() == '/';
    if (!m_placedStates.contains(from) || (!directory && m_placedStates.contains(to)) ||
        !MoveTreeFile(workspacePath, from, to))
        return false;
    const EntryState state = m_placedStates[from];
    m_placedStates.erase(from);
    const auto source = m_entrySources.extract(from);
    if (directory) {
        // A directory is no entry of its own in the package; it is reported as renamed only.
        std::erase_if(m_entryReports,
                      [&](const EntryReport& report) { return report.name == from; });
    } else {
        m_placedStates[to] = state;
        if (source)
            m_entrySources[to] = source.mapped();
        for (EntryReport& report : m_entryReports)
            if (report.name == from)
                report.name = to;
    }
    m_renamedEntries.push_back({from, to, std::string(reason)});
    return true;
}

std::optional<std::uint32_t> ArchiveSalvager::placedCrc(const std::string& tree,
                                                        const std::string& name) const
{
    const auto source = m_entrySources.find(name);
    if (source != m_entrySources.end() && source->second.intact && source->second.placedAs &&
        platform::IdentityOf(tree + name) == source->second.placedAs)
        return source->second.intact->crc;
    return CrcOfFile(tree + name);
}

bool ArchiveSalvager::samePlacedBytes(const std::string& tree, const std::string& a,
                                      const std::string& b)
{
    return makeWhole(tree, a) && makeWhole(tree, b) && SameFileBytes(tree + a, tree + b);
}

bool ArchiveSalvager::makeWhole(const std::string& tree, const std::string& name)
{
    const auto found = m_entrySources.find(name);
    if (found == m_entrySources.end() || !found->second.headOnly)
        return true;
    EntrySource& source = found->second;
    const std::string path = tree + name;
    if (platform::IdentityOf(path) != source.placedAs) {
        source.headOnly = false; // written to since: what it holds now is all of it
        return true;
    }
    const auto entry = confineEntryPath(name, tree.size());
    auto whole = RecoveryFile::Create(m_scratchFolder);
    if (!entry || !whole)
        return false;
    const bool copied = whole->CopyFrom(m_file, source.intact->dataOffset,
                                        static_cast<std::int64_t>(source.intact->uncompressedSize));
    if (!whole->Close() || !copied || CrcOfFile(whole->Path()) != source.intact->crc)
        return false;
    const auto directory = CreateParentDirectories(tree, *entry);
    if (!directory.IsOpen() || ::renameat(AT_FDCWD, whole->Path().c_str(), directory.Descriptor(),
                                          entry->fileName.c_str()) != 0)
        return false;
    whole->Commit();
    (void)::fchmodat(directory.Descriptor(), entry->fileName.c_str(), 0644, 0);
    source.headOnly = false;
    source.placedAs = platform::PinIdentity(path);
    if (!source.placedAs)
        source.intact.reset();
    return true;
}

void ArchiveSalvager::dropPlaced(const std::string& workspacePath, const std::string& name,
                                 const std::string& sameAs)
{
    if (!RemoveTreeFile(workspacePath, name))
        return;
    m_placedStates.erase(name);
    m_entrySources.erase(name);
    std::erase_if(m_entryReports, [&](const EntryReport& report) { return report.name == name; });
    m_omittedEntries.push_back({name, std::string(namefix::Duplicate), sameAs});
}

void ArchiveSalvager::dropDuplicateCopies(const std::string& workspacePath)
{
    const auto& records = centralRecords();
    if (records.empty())
        return;
    std::set<std::string> named;
    for (const auto& record : records)
        if (const auto entry = confineEntryPath(record.name, workspacePath.size()))
            named.insert(entry->Relative());
    const std::string tree = platform::WithTrailingSeparator(workspacePath);
    // The checked copies of the entries the directory names, by size; a copy of the same size
    // under a name the directory does not give is compared with them, its CRC-32 first.
    std::multimap<std::int64_t, std::string> checked;
    std::vector<std::pair<std::string, std::int64_t>> others;
    for (const auto& [name, state] : m_placedStates) {
        const std::int64_t size = platform::FileSize(tree + name).value_or(0);
        if (size <= 0)
            continue; // empty files are alike without being copies of each other
        if (named.contains(name) && state == EntryState::Intact)
            checked.emplace(size, name);
        else if (!named.contains(name))
            others.emplace_back(name, size);
    }
    for (const auto& [name, size] : others) {
        const auto [first, last] = checked.equal_range(size);
        if (first == last)
            continue;
        const auto crc = placedCrc(tree, name);
        for (auto it = first; crc && it != last; ++it) {
            if (placedCrc(tree, it->second) == crc && samePlacedBytes(tree, name, it->second)) {
                dropPlaced(workspacePath, name, it->second);
                break;
            }
        }
    }
}

void ArchiveSalvager::mendDirectoryEntries(const std::string& workspacePath)
{
    const std::string tree = platform::WithTrailingSeparator(workspacePath);
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& [name, state] : m_placedStates) {
        if (name.size() < 2 || !oneBitFromSlash(name.back()) ||
            platform::FileSize(tree + name).value_or(-1) != 0)
            continue;
        std::string directory = name;
        directory.back() = '/';
        // Other entries inside it prove it a directory; without them, a name that ends in a
        // letter or digit may well be an empty file's.
        const auto inside = m_placedStates.lower_bound(directory);
        const bool holdsEntries = inside != m_placedStates.end() &&
                                  inside->first.compare(0, directory.size(), directory) == 0;
        if (holdsEntries || !isAlphanumeric(name.back()))
            renames.emplace_back(name, std::move(directory));
    }
    for (const auto& [from, to] : renames)
        (void)renamePlaced(workspacePath, from, to, namefix::DirectoryEntry);
}

void ArchiveSalvager::noteLongName(const LocalHeaderRecord& record, std::int64_t offset)
{
    // Most long names are the bytes of a false signature inside compressed data: only a header
    // that reads as a real one, with a whole name XML could carry, is worth a line in the report.
    if (record.nameLength <= MaxEntryNameLength ||
        (record.method != zip::MethodStored && record.method != zip::MethodDeflated) ||
        (record.versionNeeded & 0xFF) > HighestKnownVersion)
        return;
    std::string name(record.nameLength, '\0');
    const auto bytes = std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size());
    if (m_file.ReadAt(offset + static_cast<std::int64_t>(zip::local::HeaderSize), bytes)
                .value_or(0) != bytes.size() ||
        name.find('\0') != std::string::npos || !platform::IsXmlSafeName(name))
        return;
    m_omittedEntries.push_back({std::move(name), std::string(namefix::NameTooLong), {}});
}

} // namespace salvage
