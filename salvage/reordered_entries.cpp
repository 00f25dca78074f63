// Entries whose data lies out of order in the input: the attempts of the salvage ladder that put
// the sectors back in order (see cluster_reassembly.h) and place what checks. Both come after
// the entry failed to check as it lies, and neither changes anything when no order checks, so
// the recoveries that keep what came before the damage go on as before.
#include "salvage/archive_salvager.h"
#include "salvage/cluster_reassembly.h"
#include "zip/record_layout.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint16_t DeferredSizesFlag = 0x0008;
constexpr std::size_t CopySize = 65536;

bool isXmlPart(const std::string& name)
{
    constexpr std::string_view Suffix = ".xml";
    return name.size() >= Suffix.size() &&
           name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

} // namespace

salvage::ReassemblyWork& salvage::ArchiveSalvager::reassemblyWork()
{
    if (!m_reassemblyWork)
        m_reassemblyWork = ReassemblyWork::ForInput(m_file.Size().value_or(0));
    return *m_reassemblyWork;
}

salvage::Recovered salvage::ArchiveSalvager::reassembleClusters(const LocalHeaderRecord& header,
                                                                const std::string& name,
                                                                const EntryPath& entry,
                                                                std::int64_t dataOffset,
                                                                RecoveryFile& out, Recovered result)
{
    // What a budget cut is not tried again: that would spend the same again.
    if (result.state == EntryState::Intact || !result.cutBy.empty() || CancelRequested())
        return result;
    ReassemblyGoal goal;
    goal.xml = isXmlPart(name);
    if ((header.flags & DeferredSizesFlag) == 0) {
        goal.expected = Checksum{header.crc, header.uncompressedSize};
        goal.compressedSize = header.compressedSize;
    } else {
        for (const auto& record : centralRecords())
            if (record.name == name && record.method == zip::MethodDeflated) {
                goal.expected = Checksum{record.crc, record.uncompressedSize};
                goal.compressedSize = record.compressedSize;
                break;
            }
    }
    const std::int64_t fileSize = m_file.Size().value_or(0);
    const std::int64_t outputCap = m_budget.EntryOutputCap(fileSize - dataOffset);
    if (goal.expected && static_cast<std::int64_t>(goal.expected->size) > outputCap)
        return result; // more than the file may still write: it cannot be this
    goal.maxOutput = static_cast<std::size_t>(std::max<std::int64_t>(outputCap, 0));

    const auto found = ReassembleDeflated(m_file, dataOffset, goal, reassemblyWork());
    if (!found || !out.Replace(found->output))
        return result;
    m_budget.SpendOutput(static_cast<std::int64_t>(found->output.size()));
    result.state = EntryState::Intact;
    result.size = static_cast<std::int64_t>(found->output.size());
    // Its bytes lie in pieces: neither taken over as they lie nor claimed as one stretch.
    result.asItLies = 0;
    result.claimEnd = 0;
    m_reorderedEntries.push_back(entry.Relative());
    return result;
}

EntryState salvage::ArchiveSalvager::RecoverStoredReordered(const LocalHeaderRecord& header,
                                                            const std::string& name,
                                                            std::int64_t dataOffset,
                                                            const std::string& workspacePath)
{
    const std::int64_t size = header.compressedSize;
    if (header.method != zip::MethodStored || (header.flags & DeferredSizesFlag) != 0 ||
        header.compressedSize != header.uncompressedSize || size == 0 ||
        size > m_budget.OutputLeft() || CancelRequested())
        return EntryState::Empty;
    const auto entry = confineEntryPath(name, workspacePath.size());
    if (!entry || entry->IsDirectory())
        return EntryState::Empty;
    const auto segments = ReassembleStored(
        m_file, dataOffset, Checksum{header.crc, header.uncompressedSize}, reassemblyWork());
    if (!segments)
        return EntryState::Empty;

    auto out = RecoveryFile::Create(m_scratchFolder);
    if (!out)
        return EntryState::Empty;
    std::vector<std::uint8_t> buffer(CopySize);
    bool written = true;
    for (const InputSegment& segment : *segments)
        for (std::int64_t done = 0; written && done < segment.length;) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
                segment.length - done, static_cast<std::int64_t>(buffer.size())));
            const std::size_t got =
                m_file.ReadAt(segment.from + done, std::span(buffer.data(), want)).value_or(0);
            written = got == want && out->Write(std::span(buffer.data(), got));
            done += static_cast<std::int64_t>(got);
        }
    m_budget.SpendOutput(out->Written());
    if (!out->Close() || !written)
        return EntryState::Empty;
    // The file is packed from the workspace: its bytes do not lie in one stretch of the input.
    const Placement placement =
        placeRecovered(*out, workspacePath, *entry, EntryState::Intact, false,
                       EntrySource{header.method, std::nullopt, std::nullopt});
    const std::int64_t headerOffset = dataOffset -
                                      static_cast<std::int64_t>(zip::local::HeaderSize) -
                                      header.nameLength - header.extraLength;
    reportRecovered(*entry, headerOffset, header.method, EntryState::Intact, size, placement);
    if (placement == Placement::Placed)
        m_reorderedEntries.push_back(entry->Relative());
    return EntryState::Intact;
}
