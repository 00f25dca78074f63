#include "content/xml_weight.h"

#include "platform/file64.h"

#include <algorithm>
#include <span>
#include <vector>

namespace content {

namespace {

constexpr std::size_t ReadSize = 65536;
// Small pieces when only the first element is wanted: it seldom reaches past the first.
constexpr std::size_t FirstElementPiece = 4096;
constexpr std::string_view CDataOpening = "[CDATA[";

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
        if (*got == 0)
            return true;
        (void)weigher.take(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got));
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
    }
    return "";
}

std::size_t XmlWeigher::take(std::string_view bytes)
{
    if (m_crowded)
        return 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Text and quoted values are most of a part: they are skipped to their end at once.
        if (m_state == State::Text || m_state == State::TagQuote || m_state == State::DeclQuote) {
            at = bytes.find(m_state == State::Text ? '<' : m_quote, at);
            if (at == std::string_view::npos)
                break;
        }
        step(bytes[at]);
        if (m_crowded) {
            m_bytes += static_cast<std::int64_t>(at);
            return at;
        }
    }
    m_bytes += static_cast<std::int64_t>(bytes.size());
    return bytes.size();
}

XmlLimit XmlWeigher::limit() const
{
    if (m_crowded)
        return XmlLimit::Attributes;
    if (m_bytes > MaxTreePartBytes)
        return XmlLimit::Size;
    if (m_nodes > MaxTreeNodes)
        return XmlLimit::Nodes;
    return XmlLimit::None;
}

void XmlWeigher::enter(State state)
{
    m_state = state;
    m_run = 0;
}

// One byte in the current state. Where a state turns out to be another, the byte is read again
// in that one.
void XmlWeigher::step(char c)
{
    switch (m_state) {
    case State::Text:
        if (c == '<') {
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
            enter(State::StartTag);
            step(c);
        }
        break;
    case State::Bang:
        if (c == '-') {
            enter(State::BangDash);
        } else if (c == '[') {
            enter(State::CDataOpen);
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
        if (c == '"' || c == '\'') {
            m_quote = c;
            enter(State::TagQuote);
        } else if (c == '=') {
            ++m_nodes;
            m_crowded = ++m_tagAttributes > MaxAttributes;
        } else if (c == '>') {
            m_firstElementRead = true;
            enter(State::Text);
        }
        break;
    case State::TagQuote:
        if (c == m_quote)
            enter(State::StartTag);
        break;
    case State::EndTag:
        if (c == '>')
            enter(State::Text);
        break;
    }
}

std::optional<XmlLimit> WeighXmlFile(const std::string& path)
{
    XmlWeigher weigher;
    if (!feedFile(path, weigher, ReadSize, [&] { return weigher.limit() != XmlLimit::None; }))
        return std::nullopt;
    return weigher.limit();
}

XmlLimit WeighXml(std::string_view text)
{
    XmlWeigher weigher;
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
    return !weigher.firstElementCrowded();
}

bool FirstElementFitsFile(const std::string& path)
{
    XmlWeigher weigher;
    return feedFile(path, weigher, FirstElementPiece,
                    [&] { return weigher.firstElementRead() || weigher.firstElementCrowded(); }) &&
           !weigher.firstElementCrowded();
}

} // namespace content
