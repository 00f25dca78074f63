/*
 * Weighs an XML part in one pass by running a byte-level state machine. take skips runs of text
 * and quoted values with a single search, then hands each remaining byte to step, which dispatches
 * on m_state and may read the byte again in a new state. Start tags go through inStartTag, which
 * counts attributes and namespace declarations, while openElement and closeElement keep a stack of
 * declaration counts so that m_namespacesInScope follows nesting. limit reports the first cap
 * passed, and the four free functions feed text or a file in pieces, stopping once a cap is passed
 * or once the first start tag has ended or is crowded.
 */
#include "content/xml_weight.h"

#include "platform/file64.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace content {

namespace {

constexpr std::size_t ReadSize = 65536;
// Small pieces when only the first element is wanted: it seldom reaches past the first.
constexpr std::size_t FirstElementPiece = 4096;
constexpr std::string_view CDataOpening = "[CDATA[";
// Enough of an attribute's name to tell a namespace declaration: "xmlns" or "xmlns:...".
constexpr std::string_view NamespaceAttribute = "xmlns";
// Six bytes, so m_name holds at most "xmlns:": a name such as "xmlns:draw" is kept as "xmlns:",
// and "xmlnsx" is kept whole but matches neither test.
constexpr std::size_t NamePrefixKept = NamespaceAttribute.size() + 1;
// libxml2 reads no deeper than 257 elements: deeper ones need no scope of their own.
constexpr std::size_t MaxScopes = 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives the file at path to weigher in pieces until it ends or done() says to stop. False when
// the file cannot be read.
template <typename Done>
bool feedFile(const std::string& path, XmlWeigher& weigher, std::size_t pieceSize, Done done)
{
    platform::CFile64 file;
    if (!file.OpenRead(path))
        return false;
    std::vector<std::uint8_t> buffer(pieceSize);
    for (;;) {
        const auto got = file.Read(buffer);
        if (!got)
            return false;
        // A read of zero bytes is the end, so an empty file returns true and leaves the weigher at
        // None.
        if (*got == 0)
            return true;
        (void)weigher.take(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got));
        // done is asked only after a whole piece, so a cap passed partway through a piece stops
        // reading at the piece's end.
        if (done())
            return true;
    }
}

} // namespace

const char* XmlLimitName(XmlLimit limit)
{
    switch (limit) {
    case XmlLimit::None:
        return "";
    case XmlLimit::Size:
        return "size";
    case XmlLimit::Nodes:
        return "nodes";
    case XmlLimit::Attributes:
        return "attributes";
    case XmlLimit::Namespaces:
        return "namespaces";
    }
    return "";
}

std::size_t XmlWeigher::take(std::string_view bytes)
{
    if (m_crowding != XmlLimit::None)
        return 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Text and quoted values are most of a part: they are skipped to their end at once.
        if (m_state == State::Text) {
            // In text only '<' matters; npos ends the loop, and the whole slice is then counted in
            // m_bytes.
            at = bytes.find('<', at);
        } else if (m_state == State::TagQuote) {
            const char stops[] = {m_quote, '<'};
            // A '<' inside a tag's quoted value also stops the skip, so that resync can end the
            // tag as libxml2 does.
            at = bytes.find_first_of(std::string_view(stops, 2), at);
        } else if (m_state == State::DeclQuote) {
            at = bytes.find(m_quote, at);
        }
        if (at == std::string_view::npos)
            break;
        step(bytes[at]);
        if (m_crowding != XmlLimit::None) {
            // Only the bytes before the offending '=' are counted and reported: if that '=' lies
            // at offset 1000, take returns 1000.
            m_bytes += static_cast<std::int64_t>(at);
            return at;
        }
    }
    m_bytes += static_cast<std::int64_t>(bytes.size());
    return bytes.size();
}

XmlLimit XmlWeigher::limit() const
{
    if (m_crowding != XmlLimit::None)
        return m_crowding;
    // This is strictly greater, so a part of exactly 2 MiB still passes.
    if (m_bytes > MaxTreePartBytes)
        return XmlLimit::Size;
    if (m_nodes > MaxTreeNodes)
        return XmlLimit::Nodes;
    return XmlLimit::None;
}

void XmlWeigher::enter(State state)
{
    m_state = state;
    // Every change of state clears the run, so dashes or brackets counted in one construct never
    // end another.
    m_run = 0;
}

// One byte in the current state. Where a state turns out to be another, the byte is read again
// in that one.
void XmlWeigher::step(char c)
{
    switch (m_state) {
    case State::Text:
        if (c == '<') {
            // Every '<' in text is a node, whether it starts a tag, an end tag, a comment or a
            // declaration.
            ++m_nodes;
            enter(State::Open);
        }
        break;
    case State::Open:
        if (c == '!') {
            enter(State::Bang);
        } else if (c == '?') {
            m_after = State::Text;
            enter(State::Instruction);
        } else if (c == '/') {
            enter(State::EndTag);
        } else {
            m_tagAttributes = 0;
            m_tagNamespaces = 0;
            m_name.clear();
            m_nameEnded = false;
            m_slash = false;
            enter(State::StartTag);
            // The byte after '<' is the first byte of the name, so it is read again in StartTag.
            step(c);
        }
        break;
    case State::Bang:
        if (c == '-') {
            enter(State::BangDash);
        } else if (c == '[') {
            enter(State::CDataOpen);
            // The '[' that led here already matched CDataOpening[0], so matching resumes at index
            // 1.
            m_run = 1;
        } else {
            m_subsetDepth = 0;
            enter(State::Declaration);
            step(c);
        }
        break;
    case State::BangDash:
        if (c == '-') {
            m_after = State::Text;
            enter(State::Comment);
        } else {
            m_subsetDepth = 0;
            enter(State::Declaration);
            step(c);
        }
        break;
    case State::CDataOpen:
        // A mismatch partway, as in "<![CDX", falls back to a declaration and reads 'X' again
        // there.
        if (c == CDataOpening[m_run]) {
            if (++m_run == CDataOpening.size())
                enter(State::CData);
        } else {
            m_subsetDepth = 0;
            enter(State::Declaration);
            step(c);
        }
        break;
    case State::Comment:
        if (c == '-') {
            ++m_run;
        } else if (c == '>' && m_run >= 2) {
            enter(m_after);
        } else {
            m_run = 0;
        }
        break;
    case State::CData:
        if (c == ']') {
            ++m_run;
        } else if (c == '>' && m_run >= 2) {
            enter(State::Text);
        } else {
            m_run = 0;
        }
        break;
    case State::Instruction:
        // m_run is 1 only when the previous byte was '?'.
        if (c == '>' && m_run > 0)
            enter(m_after);
        else
            m_run = c == '?' ? 1 : 0;
        break;
    case State::Declaration:
        if (c == '"' || c == '\'') {
            m_quote = c;
            enter(State::DeclQuote);
        } else if (c == '[') {
            ++m_subsetDepth;
        } else if (c == ']') {
            // A stray ']' leaves the depth at zero instead of wrapping it.
            m_subsetDepth -= m_subsetDepth > 0 ? 1 : 0;
        } else if (c == '<' && m_subsetDepth > 0) {
            enter(State::SubsetOpen);
        } else if (c == '>' && m_subsetDepth == 0) {
            enter(State::Text);
        }
        break;
    case State::DeclQuote:
        if (c == m_quote)
            enter(State::Declaration);
        break;
    case State::SubsetOpen:
        if (c == '?') {
            m_after = State::Declaration;
            enter(State::Instruction);
        } else if (c == '!') {
            enter(State::SubsetBang);
        } else {
            enter(State::Declaration);
            step(c);
        }
        break;
    case State::SubsetBang:
        if (c == '-') {
            enter(State::SubsetBangDash);
        } else {
            enter(State::Declaration);
            step(c);
        }
        break;
    case State::SubsetBangDash:
        if (c == '-') {
            m_after = State::Declaration;
            enter(State::Comment);
        } else {
            enter(State::Declaration);
            step(c);
        }
        break;
    case State::StartTag:
        inStartTag(c);
        break;
    case State::TagQuote:
        if (c == m_quote) {
            // A value ends the attribute's name, so the next name byte starts a fresh name.
            m_nameEnded = true;
            enter(State::StartTag);
        } else if (c == '<') {
            resync();
        }
        break;
    case State::EndTag:
        // A '<' in an end tag still closes the element before resyncing.
        if (c == '>' || c == '<')
            closeElement();
        if (c == '>')
            enter(State::Text);
        else if (c == '<')
            resync();
        break;
    }
}

void XmlWeigher::inStartTag(char c)
{
    if (c == '"' || c == '\'') {
        m_quote = c;
        enter(State::TagQuote);
    } else if (c == '=') {
        // Each '=' outside quotes counts as one attribute node.
        ++m_nodes;
        const bool declaration =
            m_name == NamespaceAttribute ||
            (m_name.size() == NamePrefixKept && m_name.back() == ':' &&
             std::string_view(m_name).substr(0, NamespaceAttribute.size()) == NamespaceAttribute);
        // The attribute cap is checked first, and a declaration is counted only when that cap
        // holds: the 257th '=' of a tag sets Attributes.
        if (++m_tagAttributes > MaxAttributes)
            m_crowding = XmlLimit::Attributes;
        else if (declaration && m_namespacesInScope + ++m_tagNamespaces > MaxNamespacesInScope)
            m_crowding = XmlLimit::Namespaces;
        m_nameEnded = true;
    } else if (c == '>') {
        m_firstElementRead = true;
        // With m_slash set, as in "<a/>", the element is empty and opens no scope.
        if (!m_slash)
            openElement(m_tagNamespaces);
        enter(State::Text);
    } else if (c == '<') {
        resync();
    } else if (isBlank(c)) {
        m_nameEnded = true;
    } else {
        // The first name byte after a blank or a value starts a new name and clears the flag.
        if (std::exchange(m_nameEnded, false))
            m_name.clear();
        if (m_name.size() < NamePrefixKept)
            m_name.push_back(c);
    }
    // This is set after every byte, so only a '/' directly before '>' marks an empty element.
    m_slash = c == '/';
}

// The tag read so far ends, as an element of nothing (so libxml2 takes it), and markup starts.
void XmlWeigher::resync()
{
    m_firstElementRead = true;
    // The '<' that cut the tag is counted here, since Text's own count is bypassed.
    ++m_nodes;
    enter(State::Open);
}

void XmlWeigher::openElement(std::size_t declarations)
{
    ++m_depth;
    // Past 1024 levels, declarations join the deepest kept scope, while m_depth keeps growing.
    if (m_scopes.size() < MaxScopes)
        m_scopes.push_back(declarations);
    else
        m_scopes.back() += declarations;
    m_namespacesInScope += declarations;
}

void XmlWeigher::closeElement()
{
    if (m_depth == 0)
        return;
    // The old depth is compared, so closing elements deeper than the kept scopes pops nothing.
    if (m_depth-- <= m_scopes.size()) {
        m_namespacesInScope -= m_scopes.back();
        m_scopes.pop_back();
    }
}

std::optional<XmlLimit> WeighXmlFile(const std::string& path)
{
    XmlWeigher weigher;
    // An unreadable file gives nothing; otherwise reading stops after the first piece that passes
    // a cap.
    if (!feedFile(path, weigher, ReadSize, [&] { return weigher.limit() != XmlLimit::None; }))
        return std::nullopt;
    return weigher.limit();
}

XmlLimit WeighXml(std::string_view text)
{
    XmlWeigher weigher;
    // The limit is checked before each 64 KiB slice, so no slice is read after a cap is passed.
    for (std::size_t at = 0; at < text.size() && weigher.limit() == XmlLimit::None; at += ReadSize)
        (void)weigher.take(text.substr(at, ReadSize));
    return weigher.limit();
}

bool FirstElementFits(std::string_view text)
{
    XmlWeigher weigher;
    for (std::size_t at = 0;
         at < text.size() && !weigher.firstElementRead() && !weigher.firstElementCrowded();
         at += FirstElementPiece)
        (void)weigher.take(text.substr(at, FirstElementPiece));
    // Text that is empty or holds no element is reported as fitting.
    return !weigher.firstElementCrowded();
}

bool FirstElementFitsFile(const std::string& path)
{
    XmlWeigher weigher;
    // The && makes an unreadable file report false.
    return feedFile(path, weigher, FirstElementPiece,
                    [&] { return weigher.firstElementRead() || weigher.firstElementCrowded(); }) &&
           !weigher.firstElementCrowded();
}

} // namespace content
