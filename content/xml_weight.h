// What an XML part's tree would cost, told by one pass over its bytes that parses nothing. libxml2
// builds a tree some ten times the size of an OpenDocument part, and thirty to fifty times that of
// a part made of empty elements, so a part is read into a tree only below the caps here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace content {

// The caps on a part that is read into a tree. Measured with libxml2 2.9 on drawings LibreOffice
// wrote: a tree takes 10 to 11 bytes for each byte of a content or styles part (a tag or an
// attribute every 21 bytes, some 210 bytes of tree each), and whatever a part holds, at most some
// 320 bytes for each tag or attribute (an element and the text before it, or text and a CDATA
// section) and a byte for each byte of text or values. So the tree of a part at the caps stays
// under 28 MiB (80 Ki x 320 bytes + 2 MiB), and that of a real part under about 20 MiB; with the
// part's text beside it while it is mended and the rest of the program, under 64 MiB in all.
inline constexpr std::int64_t MaxTreePartBytes = std::int64_t{2} << 20;
inline constexpr std::size_t MaxTreeNodes = 80 * 1024; // '<' of tags and the like, and attributes
// Real elements have a few dozen attributes at most (the root of a content part declares some
// 40 namespaces). libxml2 checks each attribute of an element against all those before it, in
// the tree and in a stream alike, so more cost time squared in their number.
inline constexpr std::size_t MaxAttributes = 256;
// Real parts declare their namespaces, some 40 to 60, on their root. libxml2 looks up each
// prefixed name through every declaration in scope: a hostile part nesting thousands of them
// took 7 s for 80,000 names in under 2 MB.
inline constexpr std::size_t MaxNamespacesInScope = 256;

// The cap a part goes past. An element over the attribute cap, or one that brings more
// namespace declarations into scope than the cap on those, makes the part damaged there,
// whatever its size; the others only keep it from being read into a tree.
enum class XmlLimit
{
    None,
    Size,
    Nodes,
    Attributes,
    Namespaces,
};

// "size", "nodes", "attributes" or "namespaces" (empty for None), as reports name the cap.
[[nodiscard]] const char* XmlLimitName(XmlLimit limit);

// Weighs a part from the bytes given to it in turn. It follows the lexical shape of XML (tags
// and their quoted values, comments, CDATA sections, processing instructions, a document type
// and its internal subset), so it counts what a parser would see as tags and attributes.
class XmlWeigher
{
public:
    // Reads the next bytes of the part. Returns how many of them come before the attribute that
    // takes an element past MaxAttributes or MaxNamespacesInScope (all of them while no element
    // does): a parser given no more than these never reads such an element. Reads nothing more
    // once one is found.
    std::size_t take(std::string_view bytes);

    // The first cap the bytes so far go past, an element over a cap of its own first.
    [[nodiscard]] XmlLimit limit() const;
    // Whether the start tag of the first element has ended, and whether that element was found
    // over the attribute cap (or the cap on namespaces in scope).
    [[nodiscard]] bool firstElementRead() const { return m_firstElementRead; }
    [[nodiscard]] bool firstElementCrowded() const
    {
        return m_crowding != XmlLimit::None && !m_firstElementRead;
    }

private:
    enum class State
    {
        Text,
        Open,           // after '<'
        Bang,           // after "<!"
        BangDash,       // after "<!-"
        CDataOpen,      // inside "<![CDATA["
        Comment,        // up to "-->"
        CData,          // up to "]]>"
        Instruction,    // up to "?>"
        Declaration,    // "<!DOCTYPE" and the like, up to its '>' outside quotes and brackets
        DeclQuote,      // a quoted literal in a declaration
        SubsetOpen,     // after '<' in a document type's internal subset
        SubsetBang,     // after "<!" there
        SubsetBangDash, // after "<!-" there
        StartTag,
        TagQuote, // a quoted value in a start tag
        EndTag,
    };

    void step(char c);
    void enter(State state);
    void inStartTag(char c);
    // A '<' where a tag goes on: libxml2 ends the tag there and reads on from it, and so does
    // the weigher, lest it take a tag that follows for part of this one.
    void resync();
    void openElement(std::size_t declarations);
    void closeElement();

    State m_state = State::Text;
    State m_after = State::Text; // where a comment or instruction goes on: text or a subset
    char m_quote = '"';
    std::size_t m_run = 0; // of '-', ']' or '?' before a possible end; of "[CDATA[" matched
    std::size_t m_subsetDepth = 0;
    std::size_t m_tagAttributes = 0;
    // The start of the name being read in a start tag, enough to tell "xmlns" and "xmlns:".
    std::string m_name;
    bool m_nameEnded = false; // a blank or a value came after it
    bool m_slash = false;     // the last byte of the tag was '/'
    std::size_t m_tagNamespaces = 0;
    // The namespace declarations of each open element, outermost first; elements nested
    // deeper than any parser reads add theirs to the deepest one kept.
    std::vector<std::size_t> m_scopes;
    std::size_t m_depth = 0;
    std::size_t m_namespacesInScope = 0;
    std::int64_t m_bytes = 0;
    std::size_t m_nodes = 0;
    XmlLimit m_crowding = XmlLimit::None; // Attributes or Namespaces, once an element is over
    bool m_firstElementRead = false;
};

// The cap the part at path goes past, None when it may be read into a tree; nothing when it
// cannot be read. Reading stops as soon as a cap is passed.
[[nodiscard]] std::optional<XmlLimit> WeighXmlFile(const std::string& path);
[[nodiscard]] XmlLimit WeighXml(std::string_view text);

// Whether the first element of text, or of the file at path, has no more attributes than
// MaxAttributes (true also when there is none; false when the file cannot be read). Reading
// goes no further than that element's start tag.
[[nodiscard]] bool FirstElementFits(std::string_view text);
[[nodiscard]] bool FirstElementFitsFile(const std::string& path);

} // namespace content
