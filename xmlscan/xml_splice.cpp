#include "xmlscan/xml_splice.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace xmlscan {

namespace {

enum class Kind
{
    Text,
    Start,  // <name ...>
    Empty,  // <name .../>
    End,    // </name>
    Other,  // comment, processing instruction, CDATA section, declaration
    Broken, // a '<' that starts nothing sound
};

struct Token
{
    Kind kind = Kind::Broken;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
    bool damaged = false; // holds filler; for a start tag: in its name or its structure
    std::string mended;   // a start tag rebuilt without its damaged attributes
};

bool isNameStart(unsigned char c)
{
    // ASCII letters, whatever the locale; anything beyond ASCII may start a name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Deeper than this, an element is damage: libxml2, which reads what comes out, refuses a
// document nested much deeper, and every step that looks through the open elements stays
// bounded by it however deep hostile text nests.
constexpr std::size_t MaxDepth = 256;

// The names of a tag's attributes, for telling a second one of a name. A handful are compared
// in turn; past that they go into a hash set, so that a tag of many attributes costs no time
// squared in their number.
class AttributeNames
{
public:
    // Starts the next tag. A set grown by a tag of many names is let go rather than cleared,
    // as clearing costs as much as its buckets.
    void clear()
    {
        m_few.clear();
        if (!m_many.empty())
            m_many = {};
    }

    // Whether name came before in this tag; it is counted either way.
    bool repeats(std::string_view name)
    {
        if (m_few.size() < FewNames) {
            const bool seen = std::find(m_few.begin(), m_few.end(), name) != m_few.end();
            m_few.push_back(name);
            return seen;
        }
        if (m_many.empty())
            m_many.insert(m_few.begin(), m_few.end());
        return !m_many.insert(name).second;
    }

private:
    static constexpr std::size_t FewNames = 8;
    std::vector<std::string_view> m_few;
    std::unordered_set<std::string_view> m_many;
};

class Tokenizer
{
public:
    Tokenizer(std::string_view text, char filler) : m_text(text), m_filler(filler) {}

    // The token that starts at `at` (before the end of the text).
    [[nodiscard]] Token next(std::size_t at) const
    {
        if (m_text[at] != '<') {
            const std::size_t end = std::min(m_text.find('<', at), m_text.size());
            return {Kind::Text, at, end, {}, hasFiller(at, end), {}};
        }
        if (startsWith(at, "<!--"))
            return closedBy(at, "-->");
        if (startsWith(at, "<![CDATA["))
            return closedBy(at, "]]>");
        if (startsWith(at, "<?"))
            return closedBy(at, "?>");
        if (startsWith(at, "<!"))
            return closedBy(at, ">");
        if (startsWith(at, "</"))
            return endTag(at);
        return startTag(at);
    }

private:
    [[nodiscard]] bool startsWith(std::size_t at, std::string_view prefix) const
    {
        return m_text.substr(at, prefix.size()) == prefix;
    }

    [[nodiscard]] bool hasFiller(std::size_t begin, std::size_t end) const
    {
        return m_text.substr(begin, end - begin).find(m_filler) != std::string_view::npos;
    }

    [[nodiscard]] Token closedBy(std::size_t at, std::string_view terminator) const
    {
        const std::size_t close = m_text.find(terminator, at + 2);
        if (close == std::string_view::npos)
            return {Kind::Broken, at, m_text.size(), {}, false, {}};
        const std::size_t end = close + terminator.size();
        return {Kind::Other, at, end, {}, hasFiller(at, end), {}};
    }

    // The name at `at`, empty when none starts there.
    [[nodiscard]] std::string_view nameAt(std::size_t at) const
    {
        std::size_t end = at;
        if (end < m_text.size() && isNameStart(static_cast<unsigned char>(m_text[end])))
            while (end < m_text.size() && isNameChar(static_cast<unsigned char>(m_text[end])))
                ++end;
        return m_text.substr(at, end - at);
    }

    // Where what is left of a tag that filler runs through ends: at its '>' when one shows
    // before the next tag; else where text that is no part of a tag (no '=' or quote in it)
    // comes out of the filler; else at the next tag. The stretch at `from` belongs to the tag.
    [[nodiscard]] std::size_t restOfTag(std::size_t from) const
    {
        const std::string stops{m_filler, '<'};
        for (std::size_t at = from, first = 1; at < m_text.size(); first = 0) {
            while (!first && at < m_text.size() && m_text[at] == m_filler)
                ++at;
            const std::size_t end = std::min(m_text.find_first_of(stops, at), m_text.size());
            const std::string_view piece = m_text.substr(at, end - at);
            if (const std::size_t close = piece.find('>'); close != std::string_view::npos)
                return at + close + 1;
            if (!first && piece.find_first_of("=\"") == std::string_view::npos)
                return at;
            if (end >= m_text.size() || m_text[end] == '<')
                return end;
            at = end;
        }
        return m_text.size();
    }

    // Skips what is left of a tag damaged by filler; without filler it is no tag at all.
    [[nodiscard]] Token damagedTag(Kind kind, std::size_t at, std::size_t from) const
    {
        const std::size_t close = m_text.find_first_of("<>", from);
        const std::size_t stop = close == std::string_view::npos ? m_text.size() : close;
        if (!hasFiller(at, stop))
            return {Kind::Broken, at, stop, {}, true, {}};
        const std::size_t end = restOfTag(from);
        if (kind == Kind::Start && end > at + 1 && m_text[end - 1] == '>' && m_text[end - 2] == '/')
            kind = Kind::Empty;
        return {kind, at, end, {}, true, {}};
    }

    [[nodiscard]] Token endTag(std::size_t at) const
    {
        const std::string_view name = nameAt(at + 2);
        std::size_t cursor = at + 2 + name.size();
        while (cursor < m_text.size() && isSpace(m_text[cursor]))
            ++cursor;
        if (!name.empty() && cursor < m_text.size() && m_text[cursor] == '>')
            return {Kind::End, at, cursor + 1, name, false, {}};
        // A close whose name the filler took still closes something.
        const std::size_t close = std::min(m_text.find_first_of("<>", at + 2), m_text.size());
        if (!hasFiller(at, close))
            return {Kind::Broken, at, close, {}, false, {}};
        return {Kind::End, at, restOfTag(at + 2), {}, true, {}};
    }

    [[nodiscard]] Token startTag(std::size_t at) const
    {
        const std::string_view name = nameAt(at + 1);
        std::size_t cursor = at + 1 + name.size();
        if (name.empty() || (cursor < m_text.size() && !isSpace(m_text[cursor]) &&
                             m_text[cursor] != '>' && m_text[cursor] != '/'))
            return damagedTag(Kind::Start, at, at + 1);
        Token token{Kind::Start, at, 0, name, false, {}};
        // The tag as kept: only made when an attribute is left out, from the spans kept so far.
        auto& keptSpans = m_keptSpans;
        keptSpans.clear();
        const auto kept = [&] {
            std::string tag = "<" + std::string(name);
            for (const auto& [begin, end] : keptSpans)
                tag += " " + std::string(m_text.substr(begin, end - begin));
            return tag;
        };
        // Filler that runs through the rest of the tag took its end with it: the element is
        // kept with the attributes before the filler, and what is left up to the next tag goes.
        const auto cutShort = [&](std::size_t from) {
            if (!hasFiller(from, std::min(m_text.find('<', from), m_text.size())) &&
                m_text.substr(from, 1) != std::string_view(&m_filler, 1))
                return Token{Kind::Broken, at,    std::min(m_text.find('<', from), m_text.size()),
                             {},           false, {}};
            token.end = restOfTag(from);
            token.damaged = true;
            token.mended = kept() + ">";
            return token;
        };
        bool dropped = false;
        auto& names = m_names;
        names.clear();
        for (;;) {
            const std::size_t spaceStart = cursor;
            while (cursor < m_text.size() && isSpace(m_text[cursor]))
                ++cursor;
            if (cursor >= m_text.size())
                return {Kind::Broken, at, m_text.size(), {}, false, {}};
            if (m_text[cursor] == '>' || startsWith(cursor, "/>")) {
                token.kind = m_text[cursor] == '>' ? Kind::Start : Kind::Empty;
                token.end = cursor + (token.kind == Kind::Start ? 1 : 2);
                if (dropped)
                    token.mended = kept() + (token.kind == Kind::Start ? ">" : "/>");
                return token;
            }
            // An attribute: name = "value", the value quoted either way and free of '<'.
            const std::string_view attribute = nameAt(cursor);
            std::size_t valueAt = cursor + attribute.size();
            while (valueAt < m_text.size() && isSpace(m_text[valueAt]))
                ++valueAt;
            if (attribute.empty() || spaceStart == cursor || valueAt >= m_text.size() ||
                m_text[valueAt] != '=')
                return cutShort(cursor);
            ++valueAt;
            while (valueAt < m_text.size() && isSpace(m_text[valueAt]))
                ++valueAt;
            if (valueAt >= m_text.size() || (m_text[valueAt] != '"' && m_text[valueAt] != '\''))
                return cutShort(cursor);
            const std::size_t quote =
                m_text.find_first_of(std::string{m_text[valueAt], '<'}, valueAt + 1);
            if (quote == std::string_view::npos || m_text[quote] == '<')
                return cutShort(cursor);
            const std::size_t attributeEnd = quote + 1;
            // An attribute the filler reached is left out, and so is a second one of a name
            // (guessed bytes can make one up); the element keeps the others.
            if (names.repeats(attribute) || hasFiller(cursor, attributeEnd))
                dropped = true;
            else
                keptSpans.emplace_back(cursor, attributeEnd);
            cursor = attributeEnd;
        }
    }

    std::string_view m_text;
    char m_filler;
    // Reused from tag to tag: reading a long part makes no allocation per tag.
    mutable AttributeNames m_names;
    mutable std::vector<std::pair<std::size_t, std::size_t>> m_keptSpans;
};

// Markup words a part's tags show: the names and attribute values of its sound tags, broken into
// runs of letters. A piece of a word that lies among filler and is a piece of one of these is
// what is left of a tag, not of a text. The names every drawing writes are known from the start,
// so that a part whose tags were all lost still knows them.
class MarkupWords
{
public:
    MarkupWords()
    {
        for (std::string_view word :
             {"office",   "document",   "content",    "automatic", "styles",    "style",
              "graphic",  "paragraph",  "properties", "family",    "parent",    "name",
              "draw",     "drawing",    "page",       "master",    "layer",     "layout",
              "frame",    "text",       "box",        "custom",    "shape",     "enhanced",
              "geometry", "rect",       "circle",     "ellipse",   "polygon",   "polyline",
              "line",     "path",       "connector",  "image",     "href",      "simple",
              "embed",    "onLoad",     "actuate",    "show",      "type",      "mime",
              "width",    "height",     "viewBox",    "points",    "transform", "stroke",
              "fill",     "solid",      "none",       "color",     "writing",   "mode",
              "font",     "size",       "weight",     "margin",    "padding",   "min",
              "max",      "horizontal", "vertical",   "align",     "auto",      "Pictures",
              "xlink",    "svg",        "Default",    "standard"})
            add(word);
    }

    // Notes the words in the tags of xml (which may be cut anywhere).
    void addTagsOf(std::string_view xml, char filler)
    {
        for (std::size_t open = xml.find('<'); open != std::string_view::npos;) {
            const std::size_t close = xml.find_first_of("<>", open + 1);
            if (close == std::string_view::npos)
                break;
            if (xml[close] == '>') {
                const std::string_view tag = xml.substr(open, close - open);
                if (tag.find(filler) == std::string_view::npos)
                    for (std::size_t at = 0; at < tag.size() && m_words.size() < MaxWords;) {
                        const auto end = static_cast<std::size_t>(
                            std::find_if(tag.begin() + static_cast<std::ptrdiff_t>(at), tag.end(),
                                         [](char c) { return !isAsciiLetter(c); }) -
                            tag.begin());
                        if (end - at >= MinWord)
                            add(tag.substr(at, end - at));
                        at = end + 1;
                    }
            }
            open = xml[close] == '<' ? close : xml.find('<', close);
        }
    }

    // Whether piece is part of a markup word.
    [[nodiscard]] bool holds(std::string_view piece) const
    {
        return std::any_of(m_words.begin(), m_words.end(), [&](const std::string& word) {
            return word.find(piece) != std::string::npos;
        });
    }

    static bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

private:
    void add(std::string_view word)
    {
        if (m_seen.insert(std::string(word)).second)
            m_words.emplace_back(word);
    }

    // Shorter runs are pieces of many words; a part shows its vocabulary in its first tags,
    // and a cap keeps the look-ups short however many values its tags hold.
    static constexpr std::size_t MinWord = 3;
    static constexpr std::size_t MaxWords = 2048;
    std::unordered_set<std::string> m_seen;
    std::vector<std::string> m_words;
};

// What lies around a stretch of character data: whether a tag ends right before it or starts
// right after it, and whether that tag is one of the elements of a text.
struct TextContext
{
    bool afterTag = false;
    bool afterTextTag = false;
    bool beforeTag = false;
    bool beforeTextTag = false;
    bool insideText = false; // the element open around it holds words, and nothing shows a tag
    bool readsAsXml = true;  // the piece it comes from reads as markup where its tags show
};

// Whether the tag in raw (a start, empty or end tag, filler standing in for lost bytes) is an
// element of a text: one of the names paragraphs and their runs are written with, each byte of
// the name either that name's byte or filler. A name all filler says nothing.
bool isTextTag(std::string_view raw, char filler)
{
    std::size_t at = raw.substr(0, 2) == "</" ? 2 : 1;
    std::size_t end = at;
    while (end < raw.size() && !isSpace(raw[end]) && raw[end] != '>' && raw[end] != '/')
        ++end;
    const std::string_view name = raw.substr(at, end - at);
    if (static_cast<std::size_t>(std::count(name.begin(), name.end(), filler)) + 2 > name.size())
        return false;
    for (std::string_view text :
         {"text:p", "text:h", "text:span", "text:a", "text:s", "text:tab", "text:line-break"}) {
        if (text.size() != name.size())
            continue;
        bool fits = true;
        for (std::size_t i = 0; i < name.size() && fits; ++i)
            fits = name[i] == text[i] || name[i] == filler;
        if (fits)
            return true;
    }
    return false;
}

// Whether word has the shape of what markup writes and a text seldom does: a prefixed name,
// an attribute's quote or equals sign, a path, a colour, an id or a length (letters and digits
// run together), a decimal number.
bool looksLikeMarkup(std::string_view word)
{
    if (word.find_first_of(":=<>\"/#{}[]\\|_@") != std::string_view::npos)
        return true;
    const bool digits = word.find_first_of("0123456789") != std::string_view::npos;
    const bool letters = std::any_of(word.begin(), word.end(), MarkupWords::isAsciiLetter);
    if (digits && letters)
        return true;
    return digits && word.find_first_of(".,") != std::string_view::npos;
}

// The number of characters of UTF-8 text.
std::size_t charactersIn(std::string_view word)
{
    return static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Whether word, with lost bytes on one side, can still be a whole word: of letters only
// (letters of any script, whose UTF-8 bytes lie above ASCII), long enough that it is not a
// piece of a longer one by chance, and no piece of a markup word.
bool standsWhole(std::string_view word, const MarkupWords& markup)
{
    // Deflate copies the markup around a text together with as many of the text's own letters
    // as an earlier copy shares, so a short word next to lost bytes is most often the rest of a
    // longer one; measured on damaged drawings, from six letters on most such words are whole.
    constexpr std::size_t MinWholeCharacters = 6;
    // A hyphen or an apostrophe joins the parts of a word: at its edge the word was cut there.
    const auto joiner = [](char c) { return c == '-' || c == '\''; };
    return charactersIn(word) >= MinWholeCharacters && !joiner(word.front()) &&
           !joiner(word.back()) &&
           std::all_of(word.begin(), word.end(),
                       [](char c) {
                           return MarkupWords::isAsciiLetter(c) ||
                                  static_cast<unsigned char>(c) >= 0x80 || c == '-' || c == '\'';
                       }) &&
           !markup.holds(word);
}

// Whether word, with lost bytes on one side, is kept from a stretch known to be text: a piece
// of one to three characters is most often the end of a longer word, and one shaped like markup
// is a tag's name whose '<' was lost.
bool keepsCutPieceOfText(std::string_view word)
{
    constexpr std::size_t MinPieceCharacters = 4;
    return charactersIn(word) >= MinPieceCharacters && !looksLikeMarkup(word);
}

// Drops the bytes of a UTF-8 character that the filler cut at either end of a stretch.
std::string_view withoutCutCharacters(std::string_view stretch, bool cutLeft, bool cutRight)
{
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    while (cutLeft && !stretch.empty() && continuation(stretch.front()))
        stretch.remove_prefix(1);
    if (cutRight && !stretch.empty()) {
        std::size_t lead = stretch.size();
        while (lead > 0 && continuation(stretch[lead - 1]))
            --lead;
        if (lead > 0 && static_cast<unsigned char>(stretch[lead - 1]) >= 0xC0) {
            const auto first = static_cast<unsigned char>(stretch[lead - 1]);
            const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
            if (stretch.size() - (lead - 1) < length)
                stretch.remove_suffix(stretch.size() - (lead - 1));
        }
    }
    return stretch;
}

// The words of a stretch of character data picked up after a gap, in which filler stands for
// lost bytes: only what reads as words of a text. Each stretch between runs of filler keeps
// what follows its last '<', '>', '=', '"' or '/' (a tag whose '<' was lost reads as text up to
// its '>'). A stretch is text for certain where it begins at the '>' of a paragraph's or run's
// tag or ends at the '<' of one, or where the element around it holds words and nothing shows
// a tag; any other stretch must read as running text (words apart by blanks, none shaped like
// markup), and of it a word that the filler cut is kept only where it can still be whole. A run
// of filler becomes a blank, so that the words on either side stay apart.
std::string wordsOfText(std::string_view raw, char filler, const TextContext& context,
                        const MarkupWords& markup)
{
    std::string words;
    const bool tagShows = raw.find_first_of("<>=\"") != std::string_view::npos;
    bool carried = false; // the stretch before was text, and no tag has shown since
    for (std::size_t at = 0;;) {
        const std::size_t end = std::min(raw.find(filler, at), raw.size());
        std::string_view stretch = raw.substr(at, end - at);
        const bool first = at == 0;
        const bool last = end == raw.size();
        bool cutLeft = !(first && context.afterTag);
        bool confirmed = (first && context.afterTextTag) || (last && context.beforeTextTag) ||
                         (context.insideText && !tagShows);
        if (const auto markupAt = stretch.find_last_of("<>=\"/");
            markupAt != std::string_view::npos) {
            cutLeft = stretch[markupAt] != '>';
            confirmed = last && context.beforeTextTag;
            carried = false;
            stretch.remove_prefix(markupAt + 1);
        }
        const bool cutRight = !(last && context.beforeTag);
        stretch = withoutCutCharacters(stretch, cutLeft, cutRight);
        std::vector<std::string_view> found;
        for (std::size_t w = stretch.find_first_not_of(" \t\r\n"); w != std::string_view::npos;) {
            const std::size_t wEnd = std::min(stretch.find_first_of(" \t\r\n", w), stretch.size());
            found.push_back(stretch.substr(w, wEnd - w));
            w = stretch.find_first_not_of(" \t\r\n", wEnd);
        }
        const bool partialFirst = cutLeft && !stretch.empty() && !isSpace(stretch.front());
        const bool partialLast = cutRight && !stretch.empty() && !isSpace(stretch.back());
        // Scripts written without blanks show no word breaks: a run of their letters as long
        // as a few words reads as text.
        constexpr std::size_t MinUnbrokenRun = 4;
        const bool unbroken = found.size() == 1 && charactersIn(found[0]) >= MinUnbrokenRun &&
                              std::all_of(found[0].begin(), found[0].end(), [](char c) {
                                  return static_cast<unsigned char>(c) >= 0x80;
                              });
        const bool readsAsText =
            confirmed || ((context.readsAsXml || carried) &&
                          (found.size() >= 2 || unbroken || (!partialFirst && !partialLast)) &&
                          std::none_of(found.begin(), found.end(), looksLikeMarkup));
        carried = readsAsText && !found.empty();
        if (readsAsText && !found.empty()) {
            if (isSpace(stretch.front()) && !words.empty() && !isSpace(words.back()))
                words += ' ';
            for (std::size_t i = 0; i < found.size(); ++i) {
                const bool cut = (i == 0 && partialFirst) || (i + 1 == found.size() && partialLast);
                if (cut && !unbroken &&
                    !(confirmed ? keepsCutPieceOfText(found[i]) : standsWhole(found[i], markup)))
                    continue;
                if (!words.empty() && !isSpace(words.back()))
                    words += ' ';
                words += found[i];
            }
            if (isSpace(stretch.back()))
                words += ' ';
        }
        if (last)
            break;
        if (words.empty() || !isSpace(words.back()))
            words += ' ';
        at = std::min(raw.find_first_not_of(filler, end), raw.size());
    }
    return words;
}

// Character data without filler, and without a '&' that no longer starts a reference.
std::string cleanText(std::string_view text, char filler)
{
    // A run of filler stands for lost characters, often a word's worth: a blank keeps the
    // words on either side apart.
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != filler)
            clean.push_back(text[at]);
        else if (at == 0 || text[at - 1] != filler)
            clean.push_back(' ');
    }
    std::string out;
    out.reserve(clean.size());
    const auto inReference = [](char c) {
        return c == '#' || std::isalnum(static_cast<unsigned char>(c)) != 0;
    };
    for (std::size_t at = 0; at < clean.size(); ++at) {
        if (clean[at] != '&') {
            out.push_back(clean[at]);
            continue;
        }
        // A reference is a run of name characters closed by ';'. Looking no further than the
        // run keeps text of many '&' and no ';' linear.
        std::size_t end = at + 1;
        while (end < clean.size() && inReference(clean[end]))
            ++end;
        if (end > at + 1 && end < clean.size() && clean[end] == ';')
            out.push_back('&');
    }
    return out;
}

using Names = std::set<std::string, std::less<>>;

// What before holds up to its last sound point, the elements open there (outermost first), and
// which elements it shows inside which.
struct SoundPrefix
{
    std::size_t length = 0;
    std::vector<std::string> open;
    bool complete = false; // the root element is closed: nothing can follow
    std::map<std::string, Names, std::less<>> children;
    Names textHolders;        // elements seen holding words
    std::string_view rootTag; // the root's start tag as written
    std::size_t shownBy = 0;  // the end of what could not be read on from: damage lies before it
    bool rootSeen = false;
};

// What soundPrefixOf has looked up about each open element, so that the elements and words
// inside one cost no lookup of its name, however long, each.
struct OpenFacts
{
    Names* children = nullptr; // its entry in SoundPrefix::children, once looked up
    bool holdsText = false;    // noted among SoundPrefix::textHolders
};

// Notes that an element of this name shows inside the innermost open one (whose facts are
// `parent`, or none at the top).
void noteChild(SoundPrefix& sound, OpenFacts* parent, std::string_view name)
{
    Names* children = parent ? parent->children : nullptr;
    if (!children) {
        const std::string_view parentName =
            sound.open.empty() ? std::string_view() : std::string_view(sound.open.back());
        auto entry = sound.children.find(parentName);
        if (entry == sound.children.end())
            entry = sound.children.emplace(std::string(parentName), Names()).first;
        children = &entry->second;
        if (parent)
            parent->children = children;
    }
    if (children->find(name) == children->end())
        children->emplace(name);
}

// Reads on from where `sound` stopped (its length, a token's start) to the end of before.
SoundPrefix soundPrefixOf(std::string_view before, char filler, SoundPrefix sound = {})
{
    const Tokenizer tokens(before, filler);
    sound.shownBy = 0;
    bool& rootSeen = sound.rootSeen;
    std::vector<OpenFacts> facts(sound.open.size()); // beside sound.open
    const auto innermost = [&] { return facts.empty() ? nullptr : &facts.back(); };
    for (std::size_t at = sound.length; at < before.size();) {
        const Token token = tokens.next(at);
        if (token.kind == Kind::Text) {
            const std::size_t lost =
                before.substr(token.begin, token.end - token.begin).find(filler);
            std::size_t end = lost == std::string_view::npos ? token.end : token.begin + lost;
            // Text cut off by the end or by filler may end in half a reference.
            if (end != token.end || token.end == before.size()) {
                const std::string_view kept = before.substr(token.begin, end - token.begin);
                const std::size_t ampersand = kept.rfind('&');
                if (ampersand != std::string_view::npos &&
                    kept.find(';', ampersand) == std::string_view::npos)
                    end = token.begin + ampersand;
            }
            if (!sound.open.empty() || end == token.end)
                sound.length = end;
            const std::string_view words = before.substr(token.begin, end - token.begin);
            if (!sound.open.empty() && !facts.back().holdsText &&
                words.find_first_not_of(" \t\r\n") != std::string_view::npos) {
                if (sound.textHolders.find(sound.open.back()) == sound.textHolders.end())
                    sound.textHolders.emplace(sound.open.back());
                facts.back().holdsText = true;
            }
            if (end != token.end) {
                sound.shownBy = end + 1;
                break;
            }
        } else if (token.damaged || token.kind == Kind::Broken ||
                   (token.kind == Kind::End &&
                    (sound.open.empty() || sound.open.back() != token.name)) ||
                   (token.kind == Kind::Start && sound.open.size() >= MaxDepth)) {
            sound.shownBy = token.end;
            break;
        } else {
            if (token.kind == Kind::Start && sound.open.empty() && !rootSeen)
                sound.rootTag = before.substr(token.begin, token.end - token.begin);
            if (token.kind == Kind::Start || token.kind == Kind::Empty) {
                noteChild(sound, innermost(), token.name);
                rootSeen = true;
            }
            if (token.kind == Kind::Start) {
                sound.open.emplace_back(token.name);
                facts.emplace_back();
            } else if (token.kind == Kind::End) {
                sound.open.pop_back();
                facts.pop_back();
            }
            sound.length = token.end;
            if (rootSeen && sound.open.empty()) {
                sound.complete = true;
                break;
            }
        }
        at = token.end;
    }
    return sound;
}

// The start of an empty drawing, for words whose content part lost even its root's start tag.
constexpr std::string_view DrawingOpening =
    "<office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "office:version=\"1.3\">";
constexpr std::string_view ContentRoot = "<office:document-content";
constexpr std::string_view ContentRootName = "office:document-content";
constexpr std::string_view PageOpening =
    "<office:body><office:drawing><draw:page draw:name=\"page1\">";
// Elements of a drawing that hold its words.
const std::set<std::string, std::less<>> WordHolders = {"text:p", "text:h", "text:span"};

// Calls visit(token, next) for each token of text from `at` on, next being the token after it
// (none at the end), until visit returns false.
template <typename Visit>
void forEachToken(const Tokenizer& tokens, std::string_view text, std::size_t at, Visit visit)
{
    std::optional<Token> next;
    if (at < text.size())
        next = tokens.next(at);
    while (next) {
        const Token token = *next;
        next.reset();
        if (token.end < text.size())
            next = tokens.next(token.end);
        if (!visit(token, next))
            break;
    }
}

std::string_view rawOf(std::string_view text, const std::optional<Token>& token)
{
    return token ? text.substr(token->begin, token->end - token->begin) : std::string_view();
}

// Whether a piece picked up after a gap reads as markup where its tags show: a stream that was
// picked up at the wrong bits decodes into bytes that show many a '<' and hardly a sound tag,
// and the letters among them are no words. A piece whose tags were lost to the filler shows
// too few to tell.
bool readsAsXml(std::string_view piece, char filler)
{
    constexpr std::size_t FewTags = 8;
    constexpr std::size_t SoundShare = 4; // at least one tag in this many is sound
    const Tokenizer tokens(piece, filler);
    std::size_t shown = 0;
    std::size_t sound = 0;
    for (std::size_t at = 0; at < piece.size();) {
        const Token token = tokens.next(at);
        if (piece[at] == '<') {
            ++shown;
            if (!token.damaged &&
                (token.kind == Kind::Start || token.kind == Kind::Empty || token.kind == Kind::End))
                ++sound;
        }
        at = token.end;
    }
    return shown < FewTags || sound * SoundShare >= shown;
}

// The markup words of the tags before and after a gap. Only the ends of a long part are read:
// a drawing shows the names it uses within its first tags, and its values near the gap.
MarkupWords markupWordsOf(std::string_view before, std::string_view after, char filler)
{
    constexpr std::size_t ReadSpan = std::size_t{64} << 10;
    MarkupWords markup;
    markup.addTagsOf(before.substr(0, ReadSpan), filler);
    if (before.size() > ReadSpan)
        markup.addTagsOf(before.substr(std::max(ReadSpan, before.size() - ReadSpan)), filler);
    markup.addTagsOf(after.substr(0, ReadSpan), filler);
    return markup;
}

// Builds the rest of the tree from what comes after the gap, the way a forgiving reader of
// damaged markup would: a close names the open element it ends (those inside it end with it)
// and is dropped when none has that name; an element that only ever appears inside one of the
// open elements further out ends those in between; anything the filler damaged beyond mending
// goes.
class TreeMender
{
    struct OpenElement
    {
        const Names* children; // the names seen inside elements of its name, or null
        bool holdsText;        // elements of its name were seen holding words
    };

    // Below this many kinds of parent the part before the gap says too little about its names.
    static constexpr std::size_t MinKnownParents = 4;
    // How much text a box of words holds on a page, A4 either way, at the default text size.
    static constexpr std::size_t CharsPerLine = 55;
    static constexpr std::size_t LinesPerBox = 20;
    static constexpr std::size_t MaxBoxCm = 17;

public:
    TreeMender(SoundPrefix& sound, std::string& result, const MarkupWords& markup, bool readsAsXml)
        : m_sound(sound), m_result(result), m_markup(markup), m_readsAsXml(readsAsXml),
          m_bindsTextBoxNames(bindsTextBoxNames(sound.rootTag)), m_pageAt(lastPageStart(result))
    {
        for (const auto& [parent, children] : m_sound.children)
            for (const std::string& child : children)
                m_parentsOf[child].insert(&children);
        for (const std::string& name : m_sound.open)
            m_openFacts.push_back(factsOf(name));
    }

    // Takes the next token of after, the token that follows it (if any) and the context of the
    // piece; false once the root element is closed.
    bool take(const Token& token, std::string_view raw, const std::optional<Token>& next,
              std::string_view nextRaw, char filler)
    {
        auto& open = m_sound.open;
        const std::optional<Token> before = std::exchange(m_previous, token);
        const Token* previous = before ? &*before : nullptr;
        const std::string_view previousRaw = m_previousRaw;
        m_previousRaw = raw;
        switch (token.kind) {
        case Kind::Text: {
            const bool holdsText = !open.empty() && m_openFacts.back().holdsText;
            if (!token.damaged && holdsText) {
                m_result += cleanText(raw, filler);
                break;
            }
            // Character data holding what is left of tags whose '<' was lost: where its words
            // belong is unknown, and the element open here most likely ended among those tags.
            const bool tagsLost =
                token.damaged && raw.find('>') != std::string_view::npos && pageTakesTextBox();
            const auto isTag = [](const Token* t) {
                return t && t->kind != Kind::Text && t->kind != Kind::Broken &&
                       t->kind != Kind::Other;
            };
            TextContext context;
            context.afterTag = isTag(previous) && !previousRaw.empty() && previousRaw.back() == '>';
            context.afterTextTag = context.afterTag && isTextTag(previousRaw, filler);
            context.beforeTag = next && isTag(&*next) && !next->damaged;
            context.beforeTextTag = context.beforeTag && isTextTag(nextRaw, filler);
            context.insideText = holdsText;
            context.readsAsXml = m_readsAsXml;
            std::string text = cleanText(wordsOfText(raw, filler, context, m_markup), filler);
            // Words whose element was lost with the gap would sit where nothing shows them.
            const bool words = text.find_first_not_of(" \t\r\n") != std::string::npos;
            if (words && !m_sound.textHolders.empty() && (tagsLost || open.empty() || !holdsText))
                m_orphans.push_back(std::move(text));
            else
                m_result += text;
            break;
        }
        case Kind::Other:
            if (!token.damaged)
                m_result += raw;
            break;
        case Kind::Broken:
            break;
        case Kind::Start:
        case Kind::Empty:
            if ((token.damaged && token.mended.empty()) || !known(token.name))
                break; // its name is lost, or not one this part uses
            placeAmong(token.name);
            if (token.kind == Kind::Start && open.size() >= MaxDepth)
                break; // nested deeper than anything reads
            m_bodyOpened = m_bodyOpened || token.name == "office:body";
            if (token.kind == Kind::Start && token.name == "draw:page")
                m_pageAt = m_result.size();
            m_result += token.mended.empty() ? std::string(raw) : token.mended;
            if (token.kind == Kind::Start)
                pushOpen(token.name);
            break;
        case Kind::End: {
            if (token.damaged)
                break;
            const auto match = std::find(open.rbegin(), open.rend(), token.name);
            if (match == open.rend())
                break; // the close of an element whose start was lost
            closeDownTo(static_cast<std::size_t>(open.rend() - match) - 1);
            break;
        }
        }
        return !open.empty();
    }

    // Notes a token that is not taken, as what comes before the next one.
    void passOver(const Token& token, std::string_view raw)
    {
        m_previous = token;
        m_previousRaw = raw;
    }

    // Whether the page open at the end of the result holds any element yet.
    [[nodiscard]] bool pageShowsShapes() const
    {
        const std::size_t opened =
            m_pageAt == std::string::npos ? m_pageAt : m_result.find('>', m_pageAt);
        return opened != std::string::npos && m_result.find('<', opened) != std::string::npos;
    }

    // Whether a page is open that a text box of words can go on.
    [[nodiscard]] bool pageTakesTextBox() const
    {
        const auto& open = m_sound.open;
        return m_bindsTextBoxNames &&
               std::find(open.begin(), open.end(), std::string_view("draw:page")) != open.end();
    }

    // Puts the words that lost their element into a text box of their own on the page they
    // came with, so that they are there to be seen and copied. A part whose page is not open,
    // or whose root does not bind the names a text box needs, keeps them out.
    void placeOrphans()
    {
        auto& open = m_sound.open;
        const bool bindsNames = m_bindsTextBoxNames;
        auto page = std::find(open.rbegin(), open.rend(), std::string_view("draw:page"));
        if (!m_orphans.empty() && bindsNames && page == open.rend() && !open.empty() &&
            open.front() == ContentRootName && !bodySeen()) {
            // The gap came before the drawing's body: the words get a page of their own.
            closeDownTo(1);
            m_pageAt = m_result.size() + PageOpening.find("<draw:page");
            m_result += PageOpening;
            for (const char* name : {"office:body", "office:drawing", "draw:page"})
                pushOpen(name);
            m_bodyOpened = true;
            page = open.rbegin();
        }
        if (m_orphans.empty() || !bindsNames || page == open.rend()) {
            m_orphans.clear();
            return;
        }
        closeDownTo(static_cast<std::size_t>(open.rend() - page));
        // What does not fit one page goes on to pages of its own after it: a text box that
        // grows past its page's edge is cut off there when the drawing is printed or exported.
        std::vector<std::pair<std::string, std::size_t>> boxes; // paragraphs, lines
        for (std::string_view text : m_orphans) {
            // A paragraph longer than a box holds is parted between words.
            while (!text.empty()) {
                std::size_t part = text.size();
                if (part > CharsPerLine * LinesPerBox) {
                    part = text.rfind(' ', CharsPerLine * LinesPerBox);
                    part = part == std::string_view::npos || part == 0 ? CharsPerLine * LinesPerBox
                                                                       : part;
                }
                const std::size_t lines = part / CharsPerLine + 1;
                if (boxes.empty() || boxes.back().second + lines > LinesPerBox)
                    boxes.emplace_back();
                boxes.back().first += "<text:p>" + std::string(text.substr(0, part)) + "</text:p>";
                boxes.back().second += lines;
                text.remove_prefix(part);
            }
        }
        // On a page that shows shapes already, the words would lie over them; they get the
        // next page instead.
        const bool pageInUse = pageShowsShapes();
        for (std::size_t box = 0; box < boxes.size(); ++box) {
            if (box > 0 || pageInUse) {
                m_result += "</draw:page>";
                m_pageAt = m_result.size();
                m_result += "<draw:page>";
            }
            // Tall enough for its lines at an ordinary size.
            const std::size_t height = std::clamp<std::size_t>(boxes[box].second, 2, MaxBoxCm);
            m_result += "<draw:frame draw:layer=\"layout\" svg:width=\"19cm\" svg:height=\"" +
                        std::to_string(height) +
                        "cm\" svg:x=\"1cm\" svg:y=\"1cm\"><draw:text-box>" + boxes[box].first +
                        "</draw:text-box></draw:frame>";
        }
        m_orphans.clear();
    }

private:
    // Whether the root's start tag binds the prefixes a text box of words is written with.
    [[nodiscard]] static bool bindsTextBoxNames(std::string_view root)
    {
        return root.find("xmlns:draw=") != std::string_view::npos &&
               root.find("xmlns:text=") != std::string_view::npos &&
               root.find("xmlns:svg=") != std::string_view::npos;
    }

    // Where the last page's start tag in text begins, if any. Read once: the mender notes the
    // pages it writes itself.
    [[nodiscard]] static std::size_t lastPageStart(std::string_view text)
    {
        std::size_t page = text.size();
        do
            page = page == 0 ? std::string_view::npos : text.rfind("<draw:page", page - 1);
        while (page != std::string_view::npos && page + 10 < text.size() &&
               !isSpace(text[page + 10]) && text[page + 10] != '>');
        return page;
    }

    // Ends the open elements inside the one at `depth`, and that one too; a page gets the
    // words that lost their element before it ends.
    void closeDownTo(std::size_t depth)
    {
        auto& open = m_sound.open;
        while (open.size() > depth) {
            if ((open.back() == "draw:page" || open.size() == 1) && !m_orphans.empty())
                placeOrphans();
            m_result += "</" + open.back() + ">";
            open.pop_back();
            m_openFacts.pop_back();
        }
    }

    // Whether the part before the gap shows elements of this name; guessed bytes can make up
    // names that are none of its own. A part that shows few elements vouches for none.
    [[nodiscard]] bool known(std::string_view name) const
    {
        return m_sound.children.size() < MinKnownParents || m_parentsOf.count(name) != 0;
    }

    // Ends open elements until one is open that such an element was seen inside, if any is.
    void placeAmong(std::string_view name)
    {
        const auto parents = m_parentsOf.find(name);
        if (m_openFacts.empty() || parents == m_parentsOf.end())
            return;
        const auto fits = [&](const OpenElement& element) {
            return element.children && parents->second.count(element.children) != 0;
        };
        if (fits(m_openFacts.back()))
            return;
        const auto parent = std::find_if(m_openFacts.rbegin(), m_openFacts.rend(), fits);
        if (parent != m_openFacts.rend())
            closeDownTo(static_cast<std::size_t>(m_openFacts.rend() - parent));
    }

    // What the mender looks up about an element as it opens, for the tokens inside it.
    [[nodiscard]] OpenElement factsOf(std::string_view name) const
    {
        const auto children = m_sound.children.find(name);
        return {children == m_sound.children.end() ? nullptr : &children->second,
                m_sound.textHolders.count(name) != 0};
    }

    void pushOpen(std::string_view name)
    {
        m_sound.open.emplace_back(name);
        m_openFacts.push_back(factsOf(name));
    }

    // Whether the part has a body already, before the gap or after it.
    [[nodiscard]] bool bodySeen() const
    {
        const auto children = m_sound.children.find(ContentRootName);
        return m_bodyOpened ||
               (children != m_sound.children.end() && children->second.count("office:body") != 0);
    }

    SoundPrefix& m_sound;
    std::string& m_result;
    const MarkupWords& m_markup;
    bool m_readsAsXml;
    std::optional<Token> m_previous; // the token taken last, and its bytes
    std::string_view m_previousRaw;
    std::vector<std::string> m_orphans; // words that lost their element
    bool m_bodyOpened = false;
    bool m_bindsTextBoxNames;
    std::size_t m_pageAt; // where the last page's start tag in the result begins, or npos
    // For each name, the entries of SoundPrefix::children that hold it: the kinds of element
    // it was seen inside.
    std::unordered_map<std::string_view, std::unordered_set<const Names*>> m_parentsOf;
    std::vector<OpenElement> m_openFacts; // beside m_sound.open
};

} // namespace

std::size_t SoundLength(std::string_view xml)
{
    const SoundPrefix sound = soundPrefixOf(xml, '\0');
    return sound.complete ? xml.size() : sound.length;
}

struct SoundReader::State
{
    SoundPrefix shared;
};

// Only up to the last tag the shared bytes hold: what they end in may go on differently.
SoundReader::SoundReader(std::string_view shared)
    : m_state(std::make_shared<State>(
          State{soundPrefixOf(shared.substr(0, shared.rfind('>') + 1), '\0')}))
{
}

std::size_t SoundReader::SoundLength(std::string_view xml) const
{
    const SoundPrefix& shared = m_state->shared;
    if (shared.complete || shared.shownBy != 0)
        return xmlscan::SoundLength(xml);
    const SoundPrefix sound = soundPrefixOf(xml, '\0', shared);
    return sound.complete ? xml.size() : sound.length;
}

std::size_t DamageShownBy(std::string_view xml)
{
    const SoundPrefix sound = soundPrefixOf(xml, '\0');
    return sound.complete || sound.shownBy == 0 ? xml.size() : std::min(sound.shownBy, xml.size());
}

std::string SpliceAfterGap(std::string_view before, std::string_view after, char filler,
                           bool contentPart)
{
    SoundPrefix sound = soundPrefixOf(before, filler);
    std::string result(before.substr(0, sound.length));
    if (sound.complete)
        return result;
    // The root's start tag was cut, or the gap came before it: of a content part, at least.
    const bool rootCut = sound.open.empty() &&
                         (before.substr(sound.length).find(ContentRoot) != std::string_view::npos ||
                          (contentPart && sound.children.empty()));
    if (sound.open.empty() && !rootCut)
        return result;
    if (rootCut) {
        // Nothing of the drawing's tree is left to go on in: its words go into a text box on
        // a page of an otherwise empty drawing.
        result += DrawingOpening;
        result += PageOpening;
        sound.open = {"office:document-content", "office:body", "office:drawing", "draw:page"};
        sound.rootTag = DrawingOpening;
        sound.textHolders = WordHolders;
        const MarkupWords markup = markupWordsOf(before, after, filler);
        TreeMender mender(sound, result, markup, readsAsXml(after, filler));
        const Tokenizer tokens(after, filler);
        forEachToken(tokens, after, 0, [&](const Token& token, const auto& next) {
            const std::string_view raw = after.substr(token.begin, token.end - token.begin);
            if (token.kind == Kind::Text)
                (void)mender.take(token, raw, next, rawOf(after, next), filler);
            else
                mender.passOver(token, raw);
            return true;
        });
        mender.placeOrphans();
        return result;
    }
    // A drawing cut before any of its words still has them in paragraphs.
    if (sound.open.front() == ContentRootName && sound.textHolders.empty())
        sound.textHolders = WordHolders;
    const Tokenizer tokens(after, filler);
    // After the gap comes the rest of a tag, or of character data, cut by it: the rest of a
    // tag, which ends at a '>' soon, goes; character data stays.
    constexpr std::size_t LongestTagRest = 512;
    std::size_t at = 0;
    const std::size_t edge = after.find_first_of("<>");
    if (edge != std::string_view::npos && after[edge] == '>' && edge < LongestTagRest)
        at = edge + 1;
    const MarkupWords markup = markupWordsOf(before, after, filler);
    TreeMender mender(sound, result, markup, readsAsXml(after, filler));
    forEachToken(tokens, after, at, [&](const Token& token, const auto& next) {
        return mender.take(token, after.substr(token.begin, token.end - token.begin), next,
                           rawOf(after, next), filler);
    });
    mender.placeOrphans();
    return result;
}

} // namespace xmlscan
