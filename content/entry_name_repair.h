// Puts the names of the salvaged files right before the package is mended and packed. A file
// whose name is one bit from a name the package refers to (or one every package has) while no
// file has that name gets it; a name XML cannot carry is made safe, as the manifest must list it.
#pragma once

#include <string>
#include <vector>

namespace content {

struct EntryRename
{
    std::string from; // relative to the tree, bytes as they were
    std::string to;
    std::string reason; // namefix::Reference or namefix::NotXmlSafe (salvage/entry_report.h)
};

struct EntryNameRepair
{
    std::vector<EntryRename> renamed;
    std::vector<std::string> removed; // names XML cannot carry that could not be renamed
};

// Walks the files below tree (which ends with a separator). First a file one bit from the name
// of a part every package may hold (content.xml, META-INF/manifest.xml, ...) that is missing is
// given that name; then the same for the names content.xml and styles.xml refer to
// (xlink:href) and the manifest lists (manifest:full-path); then every name that is still not
// XML-safe has each unsafe character replaced by '_' (numbered "_2", "_3", ... before its
// extension when that name is taken), or the file is removed when no such name can be made.
EntryNameRepair RepairEntryNames(const std::string& tree);

} // namespace content
