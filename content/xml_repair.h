// Mends a package's XML part that salvage brought back cut short or garbled: the part is cut
// back to what parses and its open elements are closed, so the document loads up to the damage.
// A part past a cap on what is read into a tree is checked and cut back as a stream instead.
#pragma once

#include "content/xml_weight.h"

#include <string>

namespace content {

enum class XmlRepairResult
{
    WellFormed,    // nothing to do; the file is left byte for byte as it was
    Repaired,      // rewritten from what could be parsed
    Unrecoverable, // nothing usable (empty, binary, no root element); the file is unchanged
};

struct XmlPartRepair
{
    XmlRepairResult result = XmlRepairResult::Unrecoverable;
    // The cap on trees the part goes past, if any: then no tree was built, and an element over
    // the attribute cap or the cap on namespaces in scope made the part damaged there.
    XmlLimit limit = XmlLimit::None;
    std::string rootName; // the root element of the part as it is left: local name, namespace
    std::string rootNamespace;

    // A repair compares as its result, as callers that need no more compare it.
    friend bool operator==(const XmlPartRepair& repair, XmlRepairResult wanted)
    {
        return repair.result == wanted;
    }
};

// Checks the XML file at path and rewrites it in place when it is damaged. Bytes that are not
// valid UTF-8, and control characters XML forbids, are replaced before the parse, so a few
// flipped bits do not cost the rest of the part. Sound means well-formed and
// namespace-well-formed: LibreOffice refuses a part with a prefix nobody declared as it refuses
// one cut short. The part is read as a stream once when it is sound; a damaged one is read again
// and, within the caps, mended through a tree (libxml2's recovery mode, then the namespace faults
// it keeps dropped: the element or attribute that has one goes, and nothing new is declared),
// else, or when that does not read back as sound, cut back to its last sound point as a stream.
// Whatever is written reads back as sound, or the file is left as it was.
// scratch is the folder (with a trailing separator) for the new copy before it replaces the
// part; empty means the part's own folder. A caller whose tree holds entries from a damaged file
// passes a folder outside the tree.
[[nodiscard]] XmlPartRepair RepairXmlPart(const std::string& path, const std::string& scratch = {});

} // namespace content
