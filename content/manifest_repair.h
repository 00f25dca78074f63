// Makes a package's manifest and mimetype agree with the parts that survived. LibreOffice
// refuses a package without META-INF/manifest.xml or with an entry the manifest does not list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace content {

inline constexpr std::string_view DrawingMediaType = "application/vnd.oasis.opendocument.graphics";

// Every regular file below tree (ending with a separator), as paths relative to it; links are
// neither listed nor followed, and the walk goes no deeper than salvage makes trees.
[[nodiscard]] std::vector<std::string> TreeFiles(const std::string& tree);

// The document's media type: the "mimetype" file's when it holds a valid one, else the
// manifest's root entry's, else a drawing's. tree ends with a separator.
[[nodiscard]] std::string DocumentMediaType(const std::string& tree);

// Writes "mimetype" holding mediaType unless it already holds a valid media type. Returns
// whether it wrote one.
bool RestoreMimetype(const std::string& tree, const std::string& mediaType);

struct ManifestRepair
{
    bool rebuilt = false;    // written from scratch: missing or unreadable
    bool changed = false;    // the file was written (rebuilt, or entries dropped or added)
    std::size_t dropped = 0; // entries for parts that are gone
    std::vector<std::string> droppedPaths; // their full paths
    std::size_t added = 0;                 // entries for parts found but not listed
};

// Keeps a readable manifest but drops the entries of parts that are missing, adds entries for
// parts found that it does not list (media types by extension) and gives the document's own
// entry the media type of the mimetype entry; writes a new one listing
// every part when it is missing or unreadable. A manifest that already agrees is left byte
// for byte. "mimetype" and META-INF/ are never listed.
// scratch is the folder (with a trailing separator) for the new copy before it replaces the
// part; empty means the part's own folder. A caller whose tree holds entries from a damaged file
// passes a folder outside the tree.
ManifestRepair RepairManifest(const std::string& tree, const std::string& mediaType,
                              const std::string& scratch = {});

} // namespace content
