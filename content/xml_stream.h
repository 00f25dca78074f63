// Reads an XML part as a stream, in fixed memory whatever its size: libxml2 checks that it is
// well-formed and namespace-well-formed without building a tree, and tells where it stops being
// sound and which elements are open there, so that a part too big for a tree can be cut back and
// closed as the tree-based mending would. The part is weighed on the way (see xml_weight.h): what
// follows the start of an element over the attribute cap or the cap on namespaces in scope is
// never given to the parser, nor anything after the first error.
#pragma once

#include "content/xml_weight.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace content {

// What reading a part does to bytes that XML cannot hold.
enum class Cleaning
{
    Keep,    // they stay, and make the part damaged where they are
    Replace, // invalid UTF-8 becomes U+FFFD, control characters XML forbids a blank
};

struct XmlStreamCheck
{
    bool read = false;       // the source was read to its end (or to an element over the cap)
    // The whole of it is well-formed and namespace-well-formed, as a strict namespace-aware
    // libxml2 parse would say.
    bool wellFormed = false;
    XmlLimit limit = XmlLimit::None;
    Cleaning cleaning = Cleaning::Keep;
    bool cleaned = false;      // bytes were replaced
    std::string rootName;      // the root element's local name; empty when no root is sound
    std::string rootNamespace; // and its namespace name
    // The length of the (cleaned) text up to its last sound point: all of it when well-formed,
    // 0 when not even the root's start tag is sound.
    std::int64_t soundLength = 0;
    // The elements open at that point, outermost first, as their tags name them.
    std::vector<std::string> openElements;
};

// Checks the XML file at path, or text. A file that cannot be read gives read false. A document
// type's own entities are not known to the check: a reference to one makes the part damaged
// there. So are names past a megabyte of distinct ones, which only hostile text has.
[[nodiscard]] XmlStreamCheck CheckXmlFile(const std::string& path, Cleaning cleaning);
[[nodiscard]] XmlStreamCheck CheckXmlText(std::string_view text);

// Rewrites the file at path as check found it: its bytes (cleaned as check read them) up to the
// last sound point, then a close for each element open there. The new file replaces the old
// only once it is whole and reads back as well-formed. False, the file unchanged, when nothing
// of it is sound, the file is not as check read it, or it cannot be written. Unlike libxml2's
// recovery mode, which keeps an element of what it got of a start tag the part breaks off in
// (of a cut name, or with a cut value), it leaves that tag out.
// The cut copy is written in scratch first (see saveXmlFile).
[[nodiscard]] bool CutBackXmlFile(const std::string& path, const XmlStreamCheck& check,
                                  const std::string& scratch = {});

// Replaces what XML cannot hold in text as Cleaning::Replace does. Returns whether anything was
// replaced.
bool CleanXmlText(std::string& text);

} // namespace content
