// Undoing a text-mode transfer. The damaged bytes are salvaged first as they are; only when
// entries are left unproved and the line ends show a transfer is anything undone. LF to CR LF is
// undone exactly by removing the CR before every LF, into a scratch copy in the private folder
// that is salvaged like an input of its own; the entries a converter that leaves CR LF alone
// spoilt, and the entries of a CR LF to LF transfer, get their lost CRs back one by one. An
// entry from that work replaces what the damaged bytes gave only where it is graded better.
#include "platform/file_system.h"
#include "salvage/archive_salvager.h"
#include "salvage/cr_restore.h"
#include "zip/record_layout.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view UndoneCopyName = "transfer-undone.zip";
constexpr std::string_view UndoneFolderName = "transfer-undone/";
constexpr std::uint16_t DeferredSizesFlag = 0x0008;
constexpr std::size_t HeaderReadSize = 512;

// An entry is read whole to have its CRs put back; with its output it stays inside the
// working set.
constexpr std::int64_t MaxHeldStored = std::int64_t{8} << 20;
constexpr std::int64_t MaxHeldCompressed = std::int64_t{8} << 20;
constexpr std::uint32_t MaxHeldInflated = std::uint32_t{12} << 20;
static_assert(MaxHeldCompressed + MaxHeldInflated <= salvage::SalvageBudget::MaxWorkingSet);

// Folders below the undone copy's tree deeper than this are not mirrored.
constexpr int MaxMirroredDepth = 32;

void removeTree(const std::string& path, int depth = 0)
{
    if (const auto entries = platform::ListDirectory(path); entries && depth < MaxMirroredDepth) {
        for (const auto& entry : *entries) {
            const std::string child = path + entry.name;
            if (entry.isDirectory) {
                removeTree(child + "/", depth + 1);
            } else {
                (void)platform::SetNormalAttributes(child);
                (void)platform::DeleteFile(child);
            }
        }
    }
    (void)platform::RemoveDirectory(path);
}

// Makes below workspacePath every folder that lies below undoneTree (relative names end in '/').
void mirrorFolders(const std::string& undoneTree, const std::string& relative,
                   const std::string& workspacePath, int depth)
{
    const auto entries = platform::ListDirectory(undoneTree + relative);
    if (!entries || depth >= MaxMirroredDepth)
        return;
    for (const auto& entry : *entries) {
        if (!entry.isDirectory)
            continue;
        const std::string name = relative + entry.name + "/";
        if (const auto path = salvage::confineEntryPath(name, workspacePath.size()))
            (void)salvage::ArchiveSalvager::CreateParentDirectories(workspacePath, *path);
        mirrorFolders(undoneTree, name, workspacePath, depth + 1);
    }
}

std::optional<std::vector<std::uint8_t>> readRange(platform::CFile64& file, std::int64_t at,
                                                   std::int64_t length)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (file.ReadAt(at, bytes).value_or(0) != bytes.size())
        return std::nullopt;
    return bytes;
}

// The first offset in list above after, or none.
std::optional<std::int64_t> firstAbove(const std::vector<std::int64_t>& list, std::int64_t after)
{
    const auto next = std::upper_bound(list.begin(), list.end(), after);
    return next == list.end() ? std::nullopt : std::optional(*next);
}

} // namespace

salvage::TextTransfer salvage::ArchiveSalvager::UndoTextTransfer(const std::string& workspacePath)
{
    if (!m_inPlaceRecovery || m_scratchFolder.empty() || CancelRequested())
        return TextTransfer::None;
    const bool allProved =
        !m_entryReports.empty() &&
        std::all_of(m_entryReports.begin(), m_entryReports.end(),
                    [](const EntryReport& entry) { return entry.state == EntryState::Intact; });
    if (allProved)
        return TextTransfer::None; // a sound drawing is never "undone"
    const TextTransfer transfer = JudgeTextTransfer(CountLineEnds(m_file, m_cancel));
    if (transfer == TextTransfer::CrLfToLf)
        return restoreLostCrs(workspacePath) > 0 ? transfer : TextTransfer::None;
    if (transfer != TextTransfer::LfToCrLf)
        return TextTransfer::None;

    const std::string copyPath = m_scratchFolder + std::string(UndoneCopyName);
    const std::string folder = m_scratchFolder + std::string(UndoneFolderName);
    const std::string scratch = folder + "scratch/";
    const std::string tree = folder + "tree/";
    const auto cleanUp = [&] {
        removeTree(folder);
        (void)platform::DeleteFile(copyPath);
    };
    cleanUp(); // left by a run that was killed
    UndoneCopy copy;
    {
        platform::CFile64 out;
        if (!out.Create(copyPath, platform::CreateMode::NewOnly))
            return TextTransfer::None;
        copy = WriteWithoutCrBeforeLf(m_file, out, m_budget.OutputLeft(), m_cancel);
        m_budget.SpendOutput(copy.size);
        if (!out.CloseChecked() || !copy.written) {
            cleanUp();
            return TextTransfer::None;
        }
    }
    std::size_t taken = 0;
    {
        ArchiveSalvager undone;
        if (undone.m_file.OpenRead(copyPath) && platform::CreateDirectories(scratch)) {
            undone.m_scratchFolder = scratch;
            undone.m_budgetLimits = m_budgetLimits;
            undone.m_cancel = m_cancel;
            undone.ScanSignatures();
            undone.SalvageEntries(tree);
            // A converter that leaves CR LF alone made the CRs of the input's own CR LF bytes
            // look like added ones: those entries need them back.
            (void)undone.restoreLostCrs(tree);
            taken = adoptBetter(undone, tree, workspacePath, copy);
        }
    }
    cleanUp();
    return taken > 0 ? transfer : TextTransfer::None;
}

std::size_t salvage::ArchiveSalvager::adoptBetter(ArchiveSalvager& undone,
                                                  const std::string& undoneTree,
                                                  const std::string& workspacePath,
                                                  const UndoneCopy& copy)
{
    std::size_t taken = 0;
    for (const auto& placedThere : undone.m_placedStates) {
        // Named, not bound: a lambda below captures the name.
        const std::string& name = placedThere.first;
        const EntryState state = placedThere.second;
        if (CancelRequested())
            break;
        const auto here = m_placedStates.find(name);
        if (here != m_placedStates.end() ? here->second >= state
                                         : m_placedStates.size() >= m_budget.MaxPlacedFiles())
            continue;
        const auto entry = confineEntryPath(name, workspacePath.size());
        if (!entry || entry->IsDirectory())
            continue;
        const auto directory = CreateParentDirectories(workspacePath, *entry);
        struct stat existing = {};
        const bool occupied = directory.IsOpen() &&
                              ::fstatat(directory.Descriptor(), entry->fileName.c_str(), &existing,
                                        AT_SYMLINK_NOFOLLOW) == 0 &&
                              !S_ISREG(existing.st_mode);
        if (!directory.IsOpen() || occupied ||
            ::renameat(AT_FDCWD, (undoneTree + name).c_str(), directory.Descriptor(),
                       entry->fileName.c_str()) != 0)
            continue;
        m_placedStates[name] = state;
        // Its bytes lie in the undone copy, not in the input: it is packed from the file.
        EntrySource source;
        if (const auto from = undone.m_entrySources.find(name); from != undone.m_entrySources.end())
            source.method = from->second.method;
        m_entrySources[name] = source;
        std::erase_if(m_entryReports,
                      [&](const EntryReport& report) { return report.name == name; });
        for (const EntryReport& report : undone.m_entryReports) {
            if (report.name != name)
                continue;
            EntryReport adopted = report;
            adopted.offset = InputOffsetOf(m_file, copy, report.offset);
            if (adopted.state == EntryState::Intact)
                adopted.provenBy = provenby::TextTransferUndone;
            m_entryReports.push_back(std::move(adopted));
        }
        ++taken;
    }
    mirrorFolders(undoneTree, "", workspacePath, 0);
    return taken;
}

std::size_t salvage::ArchiveSalvager::restoreLostCrs(const std::string& workspacePath)
{
    std::size_t restored = 0;
    const std::int64_t fileSize = m_file.Size().value_or(0);
    const std::vector<EntryReport> reports = m_entryReports; // placing changes the list
    std::set<std::string> tried;
    for (const EntryReport& report : reports) {
        if (CancelRequested() || (m_crPlaceWorkLeft == 0 && m_crInflateWorkLeft == 0))
            break;
        if (report.state == EntryState::Intact || !report.cutBy.empty() ||
            (report.method != zip::MethodStored && report.method != zip::MethodDeflated))
            continue;
        const auto placed = m_placedStates.find(report.name);
        if ((placed != m_placedStates.end() && placed->second == EntryState::Intact) ||
            !tried.insert(report.name).second)
            continue;

        std::array<std::uint8_t, HeaderReadSize> buffer{};
        const std::size_t got = m_file.ReadAt(report.offset, buffer).value_or(0);
        LocalHeaderRecord header;
        if (!ParseLocalHeader(std::span(buffer.data(), got), header))
            continue;
        std::int64_t dataOffset = report.offset;
        const std::string name = ReadEntryName(std::span(buffer.data(), got), header, dataOffset);
        const auto entry = confineEntryPath(name, workspacePath.size());
        if (!entry || entry->Relative() != report.name || dataOffset > fileSize)
            continue;

        // The entry's data ends at the next record; its size, CRC-32 and compressed size come
        // from its local header or, when they follow the data, the descriptor there.
        std::int64_t bound = fileSize;
        for (const auto* list :
             {&m_localHeaderOffsets, &m_dataDescriptorOffsets, &m_centralHeaderOffsets})
            bound = std::min(bound, firstAbove(*list, dataOffset - 1).value_or(fileSize));
        Checksum expected{header.crc, header.uncompressedSize};
        std::int64_t compressedSize = header.compressedSize;
        if ((header.flags & DeferredSizesFlag) != 0) {
            std::array<std::uint8_t, zip::descriptor::RecordSize> bytes{};
            const auto record = std::binary_search(m_dataDescriptorOffsets.begin(),
                                                   m_dataDescriptorOffsets.end(), bound) &&
                                        m_file.ReadAt(bound, bytes).value_or(0) == bytes.size()
                                    ? zip::readDataDescriptor(bytes)
                                    : std::nullopt;
            if (!record)
                continue;
            expected = {record->crc, record->uncompressedSize};
            compressedSize = record->compressedSize;
        }
        const std::int64_t span = bound - dataOffset;
        if (span <= 0 || compressedSize <= span ||
            compressedSize - span > static_cast<std::int64_t>(MaxRestoredCrs))
            continue;
        const auto missing = static_cast<std::size_t>(compressedSize - span);

        std::optional<std::vector<std::uint8_t>> output;
        if (header.method == zip::MethodStored) {
            if (compressedSize != expected.size || span > MaxHeldStored)
                continue;
            if (const auto data = readRange(m_file, dataOffset, span))
                output = RestoreStoredCrs(*data, missing, expected, m_crPlaceWorkLeft);
        } else {
            if (span > MaxHeldCompressed || expected.size > MaxHeldInflated)
                continue;
            if (const auto data = readRange(m_file, dataOffset, span))
                output = RestoreDeflatedCrs(*data, missing, expected, m_crInflateWorkLeft);
        }
        if (!output)
            continue;
        auto file = RecoveryFile::Create(m_scratchFolder);
        if (!file || !file->Write(*output) || !file->Close())
            continue;
        m_budget.SpendOutput(static_cast<std::int64_t>(output->size()));
        EntrySource source;
        source.method = header.method;
        const bool deflated = header.method == zip::MethodDeflated;
        if (placeRecovered(*file, workspacePath, *entry, EntryState::Intact, deflated, source) !=
            Placement::Placed)
            continue;
        for (EntryReport& mine : m_entryReports)
            if (mine.name == report.name && mine.offset == report.offset) {
                mine.state = EntryState::Intact;
                mine.size = static_cast<std::int64_t>(output->size());
                mine.provenBy = provenby::TextTransferUndone;
            }
        ++restored;
    }
    return restored;
}
