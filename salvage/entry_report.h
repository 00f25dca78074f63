// How well each salvaged entry came back: the grading every recovery of an entry returns and
// the record of it that the repair report lists.
#pragma once

#include <cstdint>
#include <string>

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
};

[[nodiscard]] const char* EntryStateName(EntryState state);
