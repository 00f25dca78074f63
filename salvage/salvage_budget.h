// SalvageBudget: what the salvage of one input may spend, set by the size of the input and
// never by what its headers claim. Every recovery attempt draws on it: the bytes it writes to
// the scratch folder and the workspace tree, the compressed bytes it inflates, the files it
// places. What a cap cuts is reported with the entry, never dropped in silence.
//
// The caps leave wide margins over what real drawings need. A drawing made by LibreOffice
// unpacks to about 1.3 to 2.3 times its size, and no entry of ours inflates by more than 8;
// pictures that compress far better (a blank bitmap) are what the constant allowance is for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace salvage {

// Why an entry came back cut short or not at all although its bytes were there.
namespace cut {
inline constexpr std::string_view Output = "output cap";   // the file's bytes to write ran out
inline constexpr std::string_view Inflate = "inflate cap"; // the file's inflate work ran out
inline constexpr std::string_view Entries = "entry cap";   // too many entries to pack
inline constexpr std::string_view SameData = "same data as an earlier entry";
} // namespace cut

class SalvageBudget
{
public:
    struct Limits
    {
        // Bytes written to the scratch folder and the workspace tree, all attempts together:
        // this many times the input, plus the allowance.
        std::int64_t outputFactor = 32;
        std::int64_t outputAllowance = std::int64_t{64} << 20;
        // Compressed bytes inflated, all attempts together (flip searches have budgets of their
        // own): every input byte a few times over, plus the allowance.
        std::int64_t inflateFactor = 8;
        std::int64_t inflateAllowance = std::int64_t{64} << 20;
        // What one entry read in place may inflate to: this many times the compressed bytes
        // before the next header, plus the allowance. LibreOffice's entries inflate by 8 at
        // most; pictures that compress by more than 128 (a blank bitmap) are rare.
        std::int64_t entryRatio = 128;
        std::int64_t entryAllowance = std::int64_t{1} << 20;
        // Files placed in the workspace tree: the container holds at most 65,534 entries, and
        // the package parts made later need room too.
        std::size_t maxPlacedFiles = 65000;
    };

    // An attempt that works in memory (reading a part whole to mend it) holds at most this much
    // of input and output together.
    static constexpr std::size_t MaxWorkingSet = std::size_t{24} << 20;

    SalvageBudget() : SalvageBudget(0, Limits{}) {}
    SalvageBudget(std::int64_t inputSize, const Limits& limits);

    [[nodiscard]] std::int64_t OutputLeft() const { return m_outputLeft; }
    [[nodiscard]] std::int64_t InflateLeft() const { return m_inflateLeft; }
    [[nodiscard]] std::size_t MaxPlacedFiles() const { return m_maxPlacedFiles; }
    // What one entry whose data can take up to span compressed bytes may inflate to: half of
    // what the file may still write, so that the entries after a bomb still come back, and no
    // more than the entry ratio allows.
    [[nodiscard]] std::int64_t EntryOutputCap(std::int64_t span) const;
    // Records bytes spent; what is spent beyond what was left counts as all of it.
    void SpendOutput(std::int64_t bytes);
    void SpendInflate(std::int64_t bytes);

private:
    std::int64_t m_outputLeft = 0;
    std::int64_t m_inflateLeft = 0;
    std::size_t m_maxPlacedFiles = 0;
    std::int64_t m_entryRatio = 0;
    std::int64_t m_entryAllowance = 0;
};

} // namespace salvage
