// The signature scan: one forward pass over the whole input in 65536-byte blocks through one
// fixed buffer, listing every local-header, data-descriptor and central-directory-header
// signature without judging it.
// The last three bytes of each block are carried into the next, so a signature that lies across
// a block edge is found like any other.
#include "salvage/archive_salvager.h"
#include "zip/le_bytes.h"
#include "zip/record_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t ScanBlockSize = 65536;
constexpr std::size_t SignatureCarry = zip::SignatureSize - 1;

constexpr std::uint8_t SignatureP = 0x50;
constexpr std::uint8_t SignatureK = 0x4B;

// The record signatures that end an entry's data: "PK" followed by these two bytes.
constexpr std::array<std::array<std::uint8_t, 2>, 6> EntryEndMarks = {{
    {0x03, 0x04}, // local header
    {0x07, 0x08}, // data descriptor
    {0x01, 0x02}, // central-directory header
    {0x05, 0x06}, // end record
    {0x06, 0x06}, // ZIP64 end record
    {0x06, 0x07}, // ZIP64 end-record locator
}};

bool endsEntryAt(const std::uint8_t* at)
{
    if (at[0] != SignatureP || at[1] != SignatureK)
        return false;
    return std::any_of(EntryEndMarks.begin(), EntryEndMarks.end(),
                       [at](const auto& mark) { return at[2] == mark[0] && at[3] == mark[1]; });
}

// A file made of nothing but signatures would list one offset for every four bytes: each list
// stops growing here (1 MiB of offsets), far beyond the entries any real container holds.
constexpr std::size_t MaxListedSignatures = std::size_t{1} << 17;

void listOffset(std::vector<std::int64_t>& list, std::int64_t offset)
{
    if (list.size() < MaxListedSignatures)
        list.push_back(offset);
}

} // namespace

void salvage::ArchiveSalvager::ScanSignatures()
{
    const std::int64_t size = m_file.Size().value_or(0);
    m_budget = SalvageBudget(size, m_budgetLimits);
    m_scanCrcs.Reset();
    std::vector<std::uint8_t> buffer(ScanBlockSize);
    // The last bytes of the previous block, and the file offset of the first of them.
    std::array<std::uint8_t, 2 * SignatureCarry> seam{};
    std::size_t carried = 0;
    for (std::int64_t base = 0; base < size && !CancelRequested();
         base += static_cast<std::int64_t>(ScanBlockSize)) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(size - base, ScanBlockSize));
        // A failed read counts as an empty block; only bytes actually read are tested.
        const std::size_t got = m_file.ReadAt(base, std::span(buffer.data(), want)).value_or(0);
        const std::span<const std::uint8_t> block(buffer.data(), got);
        // Summed on the way, so that a long stored entry is checked without reading it again.
        m_scanCrcs.Take(block);
        if (got != want)
            m_scanCrcs.Stop();

        // Signatures that start in the carried bytes and end in this block.
        const std::size_t joined = std::min(got, SignatureCarry);
        std::copy_n(block.begin(), joined, seam.begin() + static_cast<std::ptrdiff_t>(carried));
        if (carried + joined >= zip::SignatureSize)
            ScanBlock(std::span(seam.data(), carried + joined),
                      base - static_cast<std::int64_t>(carried));

        ScanBlock(block, base);

        // Only a whole block joins up with the next one.
        carried = got == want && got >= SignatureCarry ? SignatureCarry : 0;
        std::copy_n(block.end() - static_cast<std::ptrdiff_t>(carried), carried, seam.begin());
    }
}

void salvage::ArchiveSalvager::ScanBlock(std::span<const std::uint8_t> block,
                                         std::int64_t baseOffset)
{
    if (block.size() < zip::SignatureSize)
        return;
    const std::uint8_t* const first = block.data();
    const std::uint8_t* const stop = first + (block.size() - zip::SignatureSize + 1);
    for (const std::uint8_t* at = first; at < stop; ++at) {
        // memchr skips the bytes that cannot start a signature far faster than a byte loop.
        at = static_cast<const std::uint8_t*>(
            std::memchr(at, SignatureP, static_cast<std::size_t>(stop - at)));
        if (!at)
            break;
        const auto signature = zip::readLe32(std::span(at, zip::SignatureSize), 0);
        const std::int64_t offset = baseOffset + (at - first);
        if (signature == zip::LocalHeaderSignature)
            listOffset(m_localHeaderOffsets, offset);
        else if (signature == zip::DataDescriptorSignature)
            listOffset(m_dataDescriptorOffsets, offset);
        else if (signature == zip::CentralHeaderSignature)
            listOffset(m_centralHeaderOffsets, offset);
    }
}

void salvage::ArchiveSalvager::SalvageEntries(const std::string& workspacePath)
{
    for (const std::int64_t offset : m_localHeaderOffsets) {
        if (CancelRequested())
            return;
        SalvageEntryAt(workspacePath, offset);
    }
    if (!m_inPlaceRecovery || CancelRequested())
        return;
    // Names first: an entry found under a damaged name and named right by the directory is
    // then intact under its right name, and the directory's search leaves it alone.
    nameEntriesByCentralDirectory(workspacePath);
    SalvageFromCentralDirectory(workspacePath);
    dropDuplicateCopies(workspacePath);
    mendDirectoryEntries(workspacePath);
}

bool salvage::ArchiveSalvager::FindNextSignature(std::span<const std::uint8_t> chunk,
                                                 std::size_t start, std::size_t& length)
{
    const std::size_t end = std::min(length, chunk.size());
    if (end < zip::SignatureSize || start > end - zip::SignatureSize)
        return false;
    const std::uint8_t* const first = chunk.data();
    const std::uint8_t* const stop = first + (end - zip::SignatureSize + 1);
    for (const std::uint8_t* at = first + start; at < stop; ++at) {
        at = static_cast<const std::uint8_t*>(
            std::memchr(at, SignatureP, static_cast<std::size_t>(stop - at)));
        if (!at)
            return false;
        if (endsEntryAt(at)) {
            length = static_cast<std::size_t>(at - first);
            return true;
        }
    }
    return false;
}
