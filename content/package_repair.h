// Mends the salvaged package tree before it is packed, so that LibreOffice will open it: XML
// parts cut short are closed, parts with nothing usable are dropped, references to pictures
// that did not survive are removed, pictures whose frames were lost get pages of their own, a
// drawing without styles gets a page that holds its shapes, and the mimetype and manifest are
// made to agree. XML parts too big for a tree are checked and mended as streams, and the mending
// that needs a tree leaves them alone.
#pragma once

#include "content/xml_weight.h"

#include <string>
#include <vector>

namespace content {

// An XML part that goes past a cap on what is read into a tree (see xml_weight.h).
struct CappedPart
{
    std::string path;
    XmlLimit limit = XmlLimit::None; // the cap it goes past; XmlLimitName names it
};

struct PackageRepairReport
{
    std::vector<std::string> repairedParts; // XML parts cut back to what parses
    std::vector<std::string> droppedParts;  // XML parts with nothing usable, removed
    // XML parts past a cap: read as streams, kept as they were when sound, else cut back (and
    // listed as repaired or dropped too); references, pictures, stand-in styles and the
    // manifest's entries, which need a tree, were not mended in them. An element over the
    // attribute cap, or over the cap on namespaces in scope, is damage: its part is cut back
    // before it.
    std::vector<CappedPart> cappedParts;
    std::vector<std::string> lostParts;     // listed by the manifest but not in the package
    std::size_t droppedReferences = 0;      // elements that named a missing file
    bool mimetypeRestored = false;
    bool manifestRebuilt = false;   // written from scratch
    bool manifestChanged = false;   // entries dropped or added
    bool stylesRebuilt = false;     // a stand-in written for a styles part lost or dropped
    // A styles part cut back before its page layouts or master pages, given the stand-in's.
    bool stylesCompleted = false;
    bool contentRebuilt = false;    // a content part written to show pictures when it was lost
    std::size_t picturesPlaced = 0; // pictures nothing showed any more, given pages of their own
};

// tree ends with a separator. Does nothing to a tree without any file. contentWhole says the
// content part was salvaged whole; pictures it does not show are then left as they are. Parts
// are rewritten through scratch files in scratch (with a trailing separator; empty: beside
// each part): a folder outside the tree, so that no salvaged entry can collide with them.
PackageRepairReport RepairPackageTree(const std::string& tree, bool contentWhole = true,
                                      const std::string& scratch = {});

} // namespace content
