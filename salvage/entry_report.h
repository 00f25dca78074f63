// How well each salvaged entry came back: the grading every recovery of an entry returns and
// the record of it that the repair report lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How completely one entry came back. Higher is better.
enum class EntryState
{
    Empty,    // nothing usable came back
    Partial,  // the bytes up to the damage
    Damaged,  // all of it, but its CRC-32 says some bytes are wrong
    Complete, // all of it as far as can be told, with no checksum to prove it
    Intact,   // all of it, its CRC-32 and size checked
};

struct EntryReport
{
    std::string name;
    std::int64_t offset = 0; // of its local header in the input
    std::uint16_t method = 0;
    EntryState state = EntryState::Empty;
    std::int64_t size = 0; // bytes written to the workspace
    std::string cutBy;     // the cap that cut it short or left it out; empty when none did
    // What proved it where its bytes as they lie could not: the damage undone first (e.g.
    // "text-mode transfer undone"); empty when it was read as it lies.
    std::string provenBy;
};

// An entry placed under another name than its local header gave.
struct RenamedEntry
{
    std::string from; // the name as it was found, bytes as they were
    std::string to;   // the name it is packed under (a directory's ends with '/')
    std::string reason;
};

// An entry found but left out for its name or because a copy of it is there already.
struct OmittedEntry
{
    std::string name;
    std::string reason;
    std::string sameAs; // for a duplicate: the entry whose data it repeats
};

// Why a name was changed or an entry left out: short fixed texts the report carries.
namespace namefix {
inline constexpr std::string_view CentralDirectory = "central directory";
inline constexpr std::string_view Reference = "one bit from a referenced name";
inline constexpr std::string_view DirectoryEntry = "damaged directory entry";
inline constexpr std::string_view NotXmlSafe = "not XML-safe";
inline constexpr std::string_view NameTooLong = "name over 260 bytes";
inline constexpr std::string_view Duplicate = "duplicate";
} // namespace namefix

// What proved an entry that its bytes as they lie could not: short fixed texts the report
// carries.
namespace provenby {
inline constexpr std::string_view TextTransferUndone = "text-mode transfer undone";
inline constexpr std::string_view PutBackInOrder = "put back in order";
} // namespace provenby

[[nodiscard]] const char* EntryStateName(EntryState state);
