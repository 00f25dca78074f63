// ArchiveSalvager: everything that reads a damaged input and salvages its entries into a
// workspace tree. It holds the input file and the signature offset lists; the per-file repair
// object derives from it, so these members are the repair object's own. Nothing here knows the
// pipeline around it: the folders it writes to are handed down by the caller.
#pragma once

#include "platform/file64.h"
#include "platform/file_system.h"
#include "salvage/central_directory.h"
#include "salvage/cluster_reassembly.h"
#include "salvage/entry_path.h"
#include "salvage/entry_report.h"
#include "salvage/local_header.h"
#include "salvage/recovery_file.h"
#include "salvage/salvage_budget.h"
#include "salvage/scan_crcs.h"
#include "salvage/text_transfer.h"
#include "zip/archive_writer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace salvage {

// The one-entry archive a deflated entry is rebuilt into, in the scratch folder.
inline constexpr std::string_view TempArchiveName = "temp12temp.zip";

// What one attempt at an entry made of it: the grading, the bytes its recovery file holds,
// where the entry's data ends in the input once that is proved (0 while not), and the budget
// that cut it, if one did.
struct Recovered
{
    EntryState state = EntryState::Empty;
    std::int64_t size = 0;
    std::int64_t claimEnd = 0;
    std::string_view cutBy;
    // The compressed bytes from the entry's data offset on that give the recovery file exactly
    // as it is, with the CRC-32 that checked it: set only for an intact entry nothing was
    // mended in, 0 otherwise.
    std::int64_t asItLies = 0;
    std::uint32_t crc = 0;
};

// Where a file placed in the workspace came from: the compression method its entry has in the
// input and, when the file is exactly what the entry's bytes there give, checked whole against
// their CRC-32 and size, where those bytes lie. A container can take such bytes over as they
// are rather than compress the file again.
struct EntrySource
{
    std::uint16_t method = 0;
    std::optional<zip::RawEntry> intact;
    // The file as it was placed, set with intact: while the file keeps this identity, nothing
    // has written to it since, and it still holds exactly what intact gives.
    std::optional<platform::FileIdentity> placedAs;
    // The file holds only the first HeadOnlyBytes of what intact gives, the rest a hole that
    // reads as zeros: while it keeps its identity, its bytes are to be taken from the input.
    bool headOnly = false;
};

// What a file placed as its entry's head holds for real: as much as the package's repair reads
// of a picture's start, far less than the large pictures placed so.
inline constexpr std::int64_t HeadOnlyBytes = std::int64_t{256} << 10;

class ArchiveSalvager
{
public:
    ArchiveSalvager() = default;
    ArchiveSalvager(const ArchiveSalvager&) = delete;
    ArchiveSalvager& operator=(const ArchiveSalvager&) = delete;

    // Every routine reads the input through its own fixed buffer and reports nothing to the log.

    // The scan of ExtractFileContent: fills the three offset lists from the whole input.
    void ScanSignatures();
    // Appends the offsets of the local-header, data-descriptor and central-directory-header
    // signatures that lie wholly inside block (its first byte at baseOffset) to the lists.
    void ScanBlock(std::span<const std::uint8_t> block, std::int64_t baseOffset);
    // Calls SalvageEntryAt for every local-header offset, in file order, then (reading in
    // place) SalvageFromCentralDirectory.
    void SalvageEntries(const std::string& workspacePath);
    // For every entry a central-directory header names that has no intact copy yet (a local
    // header destroyed, an entry cut short), looks for its data at the directory's offset, moved
    // by the shift of the nearest entries found both ways or by none, behind a local extra field
    // of the directory's length, none or the local header's own. Places a copy only when its
    // CRC-32 and size check; a record that fails every check changes nothing. Directory entries
    // and methods other than stored and deflated are skipped.
    void SalvageFromCentralDirectory(const std::string& workspacePath);
    // Reads the local header at offset and hands the entry to the stored or deflated recovery;
    // an implausible header is skipped without a trace.
    void SalvageEntryAt(const std::string& workspacePath, std::int64_t offset);
    // Copies the bytes from dataOffset up to the next record signature into the entry's file.
    // Returns false when no target file could be created (also for a directory entry).
    [[nodiscard]] bool RecoverStoredEntry(const std::string& name, std::int64_t dataOffset,
                                          const std::string& workspacePath);
    // Rebuilds the entry as the one-entry archive "temp12temp.zip" and extracts it with the
    // archive reader. Returns false when the temp archive cannot be created or written.
    [[nodiscard]] bool RecoverDeflatedEntry(const LocalHeaderRecord& header,
                                            const std::string& name, std::int64_t dataOffset,
                                            const std::string& workspacePath);
    // Inflates a deflated entry straight from the input into the workspace, keeping every byte
    // that inflates before any damage, and checks it against the CRC-32 and size of its local
    // header or of the data descriptor that follows its stream. Of two copies of one name the
    // better one stays. Returns what came back (Empty when nothing did).
    EntryState RecoverDeflatedInPlace(const LocalHeaderRecord& header, const std::string& name,
                                      std::int64_t dataOffset, const std::string& workspacePath);
    // Copies a stored entry whose local header gives its size, when the CRC-32 of those bytes
    // matches the header's; Empty (and nothing written) otherwise.
    EntryState RecoverStoredVerified(const LocalHeaderRecord& header, const std::string& name,
                                     std::int64_t dataOffset, const std::string& workspacePath);
    // Inflates a deflated entry whose local header gives its CRC-32 and sizes, and places it
    // when it inflates to exactly that size and CRC-32; Empty (and nothing kept) otherwise.
    EntryState RecoverDeflatedVerified(const LocalHeaderRecord& header, const std::string& name,
                                       std::int64_t dataOffset, const std::string& workspacePath);

    // Copies a stored entry whose local header gives its size and CRC-32 when one sector or
    // cluster of its data lies elsewhere in the file (swapped, repeated or moved) and the order
    // that puts it back checks; Empty (and nothing written) otherwise.
    EntryState RecoverStoredReordered(const LocalHeaderRecord& header, const std::string& name,
                                      std::int64_t dataOffset, const std::string& workspacePath);

    // When entries are left unproved and the input's line ends show a text-mode transfer,
    // undoes it: LF to CR LF exactly, into a scratch copy whose entries are salvaged in turn,
    // with the CRs a converter left alone put back entry by entry; CR LF to LF entry by entry.
    // What that gives takes the place of what the damaged bytes gave only where it is better.
    // Returns the transfer undone; None when nothing was taken from the undoing.
    TextTransfer UndoTextTransfer(const std::string& workspacePath);

    // The first data descriptor found after offset; all zeros when there is none.
    [[nodiscard]] DataDescriptorRecord ReadDataDescriptorAfter(std::int64_t offset);

    // Creates the directories of entry below the workspace tree, never through a symbolic link,
    // and returns the directory the entry's file goes into (the entry's own directory for a
    // directory entry); a closed handle when any step fails.
    [[nodiscard]] static DirectoryHandle CreateParentDirectories(const std::string& workspacePath,
                                                                 const EntryPath& entry);
    // Looks for the first record signature (local header, data descriptor, central header, end
    // record or ZIP64 end record and locator) that lies wholly in chunk[start, length). On a hit
    // it sets length to its position and returns true; otherwise length stays as it is.
    [[nodiscard]] static bool FindNextSignature(std::span<const std::uint8_t> chunk,
                                                std::size_t start, std::size_t& length);

    // Every entry salvaged so far, in the order they were placed or graded.
    [[nodiscard]] const std::vector<EntryReport>& SalvagedEntries() const { return m_entryReports; }
    // Entries placed under another name than their local header gave, in the order decided.
    [[nodiscard]] const std::vector<RenamedEntry>& RenamedEntries() const
    {
        return m_renamedEntries;
    }
    // Where each file placed in the workspace came from, by its name below the workspace.
    [[nodiscard]] const std::map<std::string, EntrySource>& EntrySources() const
    {
        return m_entrySources;
    }
    // Entries whose data lay out of order in the input and were proved whole once put back in
    // order, in the order they were placed.
    [[nodiscard]] const std::vector<std::string>& ReorderedEntries() const
    {
        return m_reorderedEntries;
    }
    // Entries found but left out: names over the cap, copies of an entry under a damaged name.
    [[nodiscard]] const std::vector<OmittedEntry>& OmittedEntries() const
    {
        return m_omittedEntries;
    }

    platform::CFile64 m_file;
    std::vector<std::int64_t> m_localHeaderOffsets;    // ascending, filled by the scan
    std::vector<std::int64_t> m_dataDescriptorOffsets; // ascending, filled by the scan
    std::vector<std::int64_t> m_centralHeaderOffsets;  // ascending, filled by the scan
    // Entries are first read where they lie and checked (see RecoverDeflatedInPlace); off, only
    // the one-entry archive and the copy up to the next signature are used.
    bool m_inPlaceRecovery = true;
    // A stored entry of at least this many bytes whose CRC-32 checks, and that is no text, is
    // placed as its head only (see EntrySource::headOnly): its bytes are copied once, from the
    // input into the container, and never into the workspace. 0 places every entry whole; only
    // a salvage whose tree is packed with its sources from this very input may set it.
    std::int64_t m_headOnlyFrom = 0;
    // The private folder (with a trailing separator) for the files an entry is recovered into
    // before it is placed, and for the one-entry archive. Nothing is salvaged while it is empty.
    std::string m_scratchFolder;
    // What the salvage of one input may spend, in relation to its size (see SalvageBudget).
    SalvageBudget::Limits m_budgetLimits;
    // Set (from any thread, or a signal handler) when the file's repair is to end at once: the
    // scan and every salvage loop poll it and stop, leaving what was placed so far. Not owned;
    // null when nothing can cancel.
    const std::atomic<bool>* m_cancel = nullptr;

    [[nodiscard]] bool CancelRequested() const
    {
        return m_cancel && m_cancel->load(std::memory_order_relaxed);
    }

protected:
    std::vector<EntryReport> m_entryReports;
    std::vector<RenamedEntry> m_renamedEntries;
    std::vector<OmittedEntry> m_omittedEntries;
    // Kept beside m_placedStates: an entry placed anew or moved takes its source along.
    std::map<std::string, EntrySource> m_entrySources;

private:
    struct CopyOutcome
    {
        std::int64_t copied = 0;
        bool writeFailed = false;
        bool limitReached = false;
    };
    // Copies input bytes from `from` into out up to the next record signature (searched from
    // position firstStart of the first chunk), the end of the file or `limit` bytes.
    CopyOutcome copyEntryData(std::int64_t from, std::size_t firstStart, platform::CFile64& out,
                              std::int64_t limit);

    // Moves a finished recovery file into the workspace as entry's file (and commits it) unless
    // a copy at least as good is there already, or the tree holds as many files as can be
    // packed.
    enum class Placement
    {
        Placed,
        BetterThere, // a copy at least as good holds the name
        NoRoom,      // the tree holds as many files as can be packed
        Failed,      // the name cannot be made below the workspace
    };
    Placement placeRecovered(RecoveryFile& file, const std::string& workspacePath,
                             const EntryPath& entry, EntryState state, bool readOnly,
                             const EntrySource& source);
    // Reports an entry recovered as state (size bytes) and placed as placement said.
    void reportRecovered(const EntryPath& entry, std::int64_t headerOffset, std::uint16_t method,
                         EntryState state, std::int64_t size, Placement placement);
    // Places what the in-place recovery made of an entry and reports it; an entry a budget cut
    // is left out and reported with the cut.
    EntryState placeInPlace(RecoveryFile& out, const LocalHeaderRecord& header,
                            const EntryPath& entry, std::int64_t dataOffset,
                            const Recovered& result, const std::string& workspacePath);
    // Where a placed entry's local header and the central-directory record at its offset, with
    // its CRC-32 and size, give different names, the record's name wins; a record whose name XML
    // cannot carry does not win over one it can.
    void nameEntriesByCentralDirectory(const std::string& workspacePath);
    // The CRC-32 of the placed file name: its entry's own while the file is as it was placed
    // from bytes that checked, read from the file otherwise.
    [[nodiscard]] std::optional<std::uint32_t> placedCrc(const std::string& tree,
                                                         const std::string& name) const;
    // Whether the placed files a and b hold the same bytes; a file placed as its head only is
    // made whole first.
    [[nodiscard]] bool samePlacedBytes(const std::string& tree, const std::string& a,
                                       const std::string& b);
    // Makes the file placed as name whole when it holds its entry's head only, copying its bytes
    // from the input. False when it is still a head only.
    bool makeWhole(const std::string& tree, const std::string& name);
    // Drops a placed copy whose name the central directory does not give when it holds the same
    // bytes as a checked entry the directory names: the same entry under a damaged name.
    void dropDuplicateCopies(const std::string& workspacePath);
    // An empty file whose last byte is one bit from '/' is a directory entry whose slash was
    // flipped when other entries live in that directory or the byte is no letter or digit: the
    // file goes and the directory is made.
    void mendDirectoryEntries(const std::string& workspacePath);
    // Notes a header whose name is over the cap, when it reads as a real header.
    void noteLongName(const LocalHeaderRecord& record, std::int64_t offset);
    // Moves the placed file from to the name to (a directory when it ends with '/'), with its
    // reports; false when from is not placed, to is taken or the move fails.
    bool renamePlaced(const std::string& workspacePath, const std::string& from,
                      const std::string& to, std::string_view reason);
    // Removes the placed file name, a copy of sameAs, with its reports, and notes it left out.
    void dropPlaced(const std::string& workspacePath, const std::string& name,
                    const std::string& sameAs);
    // A deflated entry that did not check as it lies, put back together from the sectors of the
    // input it lies in when they are out of order (see cluster_reassembly.h): Intact when that
    // checks, result as it was otherwise.
    Recovered reassembleClusters(const LocalHeaderRecord& header, const std::string& name,
                                 const EntryPath& entry, std::int64_t dataOffset, RecoveryFile& out,
                                 Recovered result);
    // What reordering may still spend on this input, set at its first use.
    ReassemblyWork& reassemblyWork();
    // The central directory's records, read once per input.
    const std::vector<CentralHeaderRecord>& centralRecords();
    // Whether a stream may still be inflated from offset on (see the .cpp).
    [[nodiscard]] bool mayInflateAt(std::int64_t offset) const;
    // Notes the input a stream that never ended ran through, from its first data byte.
    void noteUnendedStream(std::int64_t from, std::int64_t to);

    // Puts back the CRs that each entry left unproved lost, where its size says how many and
    // its checksums prove where (see cr_restore.h); returns how many entries came back.
    std::size_t restoreLostCrs(const std::string& workspacePath);
    // Moves every file of undone's tree (salvaged from the input's undone copy) that is better
    // than this tree's copy of its name into this tree, with its report; returns how many.
    std::size_t adoptBetter(ArchiveSalvager& undone, const std::string& undoneTree,
                            const std::string& workspacePath, const UndoneCopy& copy);
    // Work left for putting lost CRs back in this file: places tried by CRC-32, and compressed
    // bytes inflated.
    std::size_t m_crPlaceWorkLeft = std::size_t{8} << 20;
    std::size_t m_crInflateWorkLeft = std::size_t{256} << 20;

    // The input's CRC-32 at the edges the scan passed, for checking long stored entries.
    ScanCrcs m_scanCrcs;
    // Signatures below this offset lie inside the data of an entry already recovered whole, so
    // they are bytes of that data, not headers.
    std::int64_t m_claimedUntil = 0;
    // Inflating left for finding flipped bits in this file: a file damaged all over would
    // otherwise be searched bit by bit in every entry.
    std::size_t m_flipWorkLeft = std::size_t{64} << 20;
    // Inflating and reading left for finding several flipped bits in one XML part of this file.
    std::size_t m_readWorkLeft = std::size_t{256} << 20;
    // The state of the copy each workspace path holds, for choosing between duplicates.
    std::map<std::string, EntryState> m_placedStates;
    std::optional<std::vector<CentralHeaderRecord>> m_centralRecords;
    // The first data byte of every entry handed to a recovery.
    std::set<std::int64_t> m_salvagedDataOffsets;
    std::optional<ReassemblyWork> m_reassemblyWork;
    std::vector<std::string> m_reorderedEntries;
    // The input ranges that streams which never ended ran through, past another header.
    std::vector<std::pair<std::int64_t, std::int64_t>> m_unendedStreams;

protected:
    // What this input's salvage may still spend; set from the input's size by the scan.
    SalvageBudget m_budget;
    // The budget that cut the last entry recovered in place, if one did: no other way is then
    // tried for it.
    std::string_view m_lastCut;
};

} // namespace salvage
