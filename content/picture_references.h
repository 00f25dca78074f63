// Drops references to package files that did not survive. LibreOffice refuses to load a drawing
// whose frame points at a picture that is not in the package, while an empty frame loads.
#pragma once

#include <cstddef>
#include <string>

namespace content {

// Removes from the XML part at partPath every element whose xlink:href names a file or folder
// of the package that is missing below tree (which ends with a separator). External links
// (with a scheme, or absolute) and in-document links ("#...") stay. Returns how many elements
// were removed; the part is rewritten only when that is not 0. A part that does not parse, or
// is too big for a tree, is left alone.
// scratch is the folder (with a trailing separator) for the new copy before it replaces the
// part; empty means the part's own folder. A caller whose tree holds entries from a damaged file
// passes a folder outside the tree.
std::size_t DropMissingReferences(const std::string& partPath, const std::string& tree,
                                  const std::string& scratch = {});

// The path inside the package that an xlink:href names ("./Pictures/a.png" names
// "Pictures/a.png"), or empty when it points outside the package or nowhere.
[[nodiscard]] std::string PackagePathOf(std::string href);

} // namespace content
