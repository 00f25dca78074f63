/*
 * Maps each entry state to the lowercase word the repair report prints.
 */
#include "salvage/entry_report.h"

const char* EntryStateName(EntryState state)
{
    switch (state) {
    case EntryState::Empty:
        return "empty";
    case EntryState::Partial:
        return "partial";
    case EntryState::Damaged:
        return "damaged";
    case EntryState::Complete:
        return "complete";
    case EntryState::Intact:
        return "intact";
    }
    // A value outside the enumeration is printed as "empty".
    return "empty";
}
