// What one file's repair found and made of it, beside the log: each entry salvaged and how
// well, the package parts that were mended or rebuilt, and what was lost.
#pragma once

#include "salvage/entry_report.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Why the container could not hold an entry.
namespace leftout {
inline constexpr std::string_view TooLarge = "too large";
inline constexpr std::string_view TooManyEntries = "too many entries";
} // namespace leftout

// An entry salvaged but not packed: one the container format could not hold (over 4 GiB, past
// its entry count), a name over 260 bytes or one XML cannot carry, a duplicate under a damaged
// name.
struct LeftOutReport
{
    std::string name;
    std::string reason;
    std::string sameAs; // for a duplicate: the entry whose data it repeats
};

// An entry packed under another name than its local header gave, and why.
struct RenamedReport
{
    std::string from;
    std::string to;
    std::string reason;
};

// An XML part too big or too dense to mend through a tree: it was checked and cut back as a
// stream, and the steps that need a tree left it alone.
struct CappedPartReport
{
    std::string part;
    std::string limit; // "size", "nodes", "attributes" or "namespaces"
};

struct RepairReport
{
    std::vector<EntryReport> entries;
    std::vector<std::string> repairedParts; // XML parts cut back to what parses
    std::vector<std::string> droppedParts;  // XML parts with nothing usable
    std::vector<std::string> lostParts;     // listed by the manifest, not found
    std::vector<CappedPartReport> cappedParts;
    std::size_t droppedReferences = 0;      // references to lost files removed
    bool mimetypeRestored = false;
    bool manifestRebuilt = false;
    bool stylesRebuilt = false;     // a stand-in for a styles part lost or dropped
    bool stylesCompleted = false;   // a styles part cut short given the stand-in's page layout
    bool contentRebuilt = false;    // a content part written to show the pictures of a lost one
    std::size_t picturesPlaced = 0; // pictures whose frames were lost, given pages of their own
    std::vector<LeftOutReport> leftOut; // found or salvaged, but not packed
    std::vector<RenamedReport> renamed; // in the order the names were put right
    // What a text-mode transfer did to the input, when entries came back by undoing it.
    std::string textTransferUndone;
    // Entries whose data lay out of order in the input (sectors or clusters swapped, repeated
    // or moved) and checked once put back in order.
    std::vector<std::string> reordered;
};
