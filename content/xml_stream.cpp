#include "content/xml_stream.h"

#include "content/xml_document.h"
#include "platform/file64.h"

#include <algorithm>
#include <cstdio>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <optional>
#include <span>

namespace content {

namespace {

constexpr std::size_t ReadSize = 65536;
constexpr std::string_view Replacement = "\xEF\xBF\xBD";
// libxml2 keeps every distinct name it meets in a dictionary that slows down badly past some
// hundred thousand names (millions of them took minutes). A part names a few hundred kinds of
// element and attribute; a megabyte of distinct names is only ever hostile.
constexpr std::size_t MaxNameBytes = std::size_t{1} << 20;

// Length of the valid UTF-8 sequence starting at text[at], or 0 when there is none.
std::size_t validSequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool nonCharacter = code == 0xFFFE || code == 0xFFFF;
    if (code < minimum || code > 0x10FFFF || surrogate || nonCharacter)
        return 0;
    return length;
}

// Whether text from `at` is the start of a sequence that more bytes could complete.
bool mayGoOn(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || text.size() - at >= length)
        return false;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return false;
    }
    return true;
}

// Replaces what XML cannot hold in text given in pieces, the same wherever the pieces are cut: a
// sequence cut at the end of a piece waits for the next.
class TextCleaner
{
public:
    // Appends the cleaned bytes of piece to out; last says no piece follows.
    void take(std::string_view piece, bool last, std::string& out)
    {
        m_pending.append(piece);
        const std::string_view text = m_pending;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t length = validSequenceLength(text, at);
            if (length == 0) {
                if (!last && mayGoOn(text, at))
                    break;
                out.append(Replacement);
                m_changed = true;
                ++at;
                continue;
            }
            const auto c = static_cast<unsigned char>(text[at]);
            if (length == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                out.push_back(' ');
                m_changed = true;
            } else {
                out.append(text.substr(at, length));
            }
            at += length;
        }
        m_pending.erase(0, at);
    }

    [[nodiscard]] bool changed() const { return m_changed; }

private:
    std::string m_pending;
    bool m_changed = false;
};

// The bytes of a part, from a file or from memory, cleaned when asked, in pieces.
class PartSource
{
public:
    PartSource(platform::CFile64* file, std::string_view text, Cleaning cleaning)
        : m_file(file), m_text(text), m_cleaning(cleaning)
    {
        if (m_file)
            m_buffer.resize(ReadSize);
    }

    // Copies the next bytes into buffer; 0 at the end, nothing on a read error.
    std::optional<std::size_t> next(std::span<char> buffer)
    {
        while (m_readyAt == m_ready.size() && !m_ended) {
            if (!refill())
                return std::nullopt;
        }
        const std::size_t count = std::min(buffer.size(), m_ready.size() - m_readyAt);
        std::copy_n(m_ready.data() + m_readyAt, count, buffer.data());
        m_readyAt += count;
        return count;
    }

    [[nodiscard]] bool cleaned() const { return m_cleaner.changed(); }

private:
    bool refill()
    {
        std::string_view piece;
        if (m_file) {
            const auto got = m_file->Read(m_buffer);
            if (!got)
                return false;
            piece = std::string_view(reinterpret_cast<const char*>(m_buffer.data()), *got);
        } else {
            piece = m_text.substr(m_textAt, ReadSize);
            m_textAt += piece.size();
        }
        m_ended = piece.empty();
        m_ready.clear();
        m_readyAt = 0;
        if (m_cleaning == Cleaning::Replace)
            m_cleaner.take(piece, m_ended, m_ready);
        else
            m_ready.assign(piece);
        return true;
    }

    platform::CFile64* m_file;
    std::string_view m_text;
    std::size_t m_textAt = 0;
    Cleaning m_cleaning;
    TextCleaner m_cleaner;
    std::vector<std::uint8_t> m_buffer;
    std::string m_ready;
    std::size_t m_readyAt = 0;
    bool m_ended = false;
};

// One streaming check: the source, the weigher on the way to the parser, and what the parser's
// events say about where the part is sound.
class StreamChecker
{
public:
    StreamChecker(PartSource& source, Cleaning cleaning) : m_source(source)
    {
        m_result.cleaning = cleaning;
    }

    XmlStreamCheck run()
    {
        initialiseXml();
        xmlSAXHandler handler{};
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = onStart;
        handler.endElementNs = onEnd;
        handler.characters = onText;
        handler.ignorableWhitespace = onText;
        handler.cdataBlock = onText;
        handler.endDocument = onEndDocument;
        xmlParserCtxtPtr context =
            xmlCreateIOParserCtxt(&handler, this, onRead, onClose, this, XML_CHAR_ENCODING_NONE);
        if (!context)
            return m_result;
        m_context = context;
        (void)xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlDictSetLimit(context->dict, MaxNameBytes);
        (void)xmlParseDocument(context);
        weighTheRest();
        // A part in an encoding other than UTF-8 is read converted: where its events lie in its
        // own bytes is not known, so it cannot be cut.
        const bool converted =
            context->input && context->input->buf && context->input->buf->encoder;
        const bool wellFormed =
            context->wellFormed != 0 && context->nsWellFormed != 0 && m_ended && !m_damagedName;
        xmlFreeParserCtxt(context);
        m_context = nullptr;

        m_result.read = !m_readFailed;
        m_result.wellFormed = m_result.read && wellFormed && !m_stopped;
        m_result.limit = m_weigher.limit();
        m_result.cleaned = m_source.cleaned();
        if (m_pendingStart)
            m_result.openElements.pop_back(); // a start tag that did not end
        if (m_result.wellFormed) {
            m_result.soundLength = m_delivered;
            m_result.openElements.clear();
        } else if (converted) {
            m_result.soundLength = 0;
        }
        if (m_result.soundLength == 0) {
            m_result.openElements.clear();
            m_result.rootName.clear();
            m_result.rootNamespace.clear();
        }
        return m_result;
    }

private:
    static StreamChecker& self(void* context) { return *static_cast<StreamChecker*>(context); }

    // Weighs what the parser was not given after an error, up to a cap: whether the part may be
    // read into a tree depends on all of it.
    void weighTheRest()
    {
        std::vector<char> buffer(ReadSize);
        while (!m_stopped && !m_readFailed && m_weigher.limit() == XmlLimit::None) {
            const auto got = m_source.next(buffer);
            if (!got)
                m_readFailed = true;
            else if (*got == 0)
                break;
            else
                (void)m_weigher.take(std::string_view(buffer.data(), *got));
        }
    }

    static int onRead(void* context, char* buffer, int length)
    {
        StreamChecker& checker = self(context);
        // Past the first error nothing more is sound: the parser is given no more to read.
        if (checker.m_stopped || length <= 0 || (checker.m_context && !checker.soundSoFar()))
            return 0;
        const auto got = checker.m_source.next(std::span(buffer, static_cast<std::size_t>(length)));
        if (!got) {
            checker.m_readFailed = true;
            return -1;
        }
        const std::size_t allowed = checker.m_weigher.take(std::string_view(buffer, *got));
        checker.m_stopped = allowed < *got;
        checker.m_delivered += static_cast<std::int64_t>(allowed);
        return static_cast<int>(allowed);
    }

    static int onClose(void*) { return 0; }

    // Where `at`, a place in the parser's current input, lies in the text; nothing while the
    // parser reads anything but the part itself.
    [[nodiscard]] std::optional<std::int64_t> offsetOf(const xmlChar* at) const
    {
        const xmlParserInputPtr input = m_context->input;
        if (m_context->inputNr != 1 || !input || at < input->base || at > input->end)
            return std::nullopt;
        return static_cast<std::int64_t>(input->consumed) + (at - input->base);
    }

    void soundAt(const xmlChar* at)
    {
        if (const auto offset = offsetOf(at))
            m_result.soundLength = *offset;
    }

    // Whether the part is sound so far. After an error libxml2 still hands over some text (and
    // reads on past a start tag it could not make out), none of which is sound. A namespace
    // fault (a prefix nobody declared, a name with an empty or second colon, one attribute given
    // twice through two prefixes of its namespace) leaves XML well-formed and libxml2 reading on
    // as if nothing were wrong, but a namespace-aware reader such as LibreOffice's refuses the
    // part there: it ends what is sound too.
    [[nodiscard]] bool soundSoFar() const
    {
        return m_context->wellFormed != 0 && m_context->nsWellFormed != 0 &&
               m_context->disableSAX == 0 && !m_damagedName;
    }

    // Whether a tag's names hold the replacement character that cleaning put for damaged bytes:
    // the newer rules of XML allow it in a name, readers of the older ones (LibreOffice reads
    // the manifest with one) refuse it. Only text that cleaning replaced is held to it.
    [[nodiscard]] bool namesDamaged(const xmlChar* localName, const xmlChar* prefix,
                                    int attributeCount, const xmlChar** attributes) const
    {
        if (m_result.cleaning != Cleaning::Replace)
            return false;
        const auto damaged = [](const xmlChar* name) {
            return name && std::string_view(reinterpret_cast<const char*>(name)).find(
                               Replacement) != std::string_view::npos;
        };
        if (damaged(localName) || damaged(prefix))
            return true;
        // Five pointers an attribute: its local name, prefix, URI, value and value end.
        for (int i = 0; i < attributeCount; ++i) {
            if (damaged(attributes[i * 5]) || damaged(attributes[i * 5 + 1]))
                return true;
        }
        return false;
    }

    static void onStart(void* context, const xmlChar* localName, const xmlChar* prefix,
                        const xmlChar* uri, int, const xmlChar**, int attributeCount, int,
                        const xmlChar** attributes)
    {
        StreamChecker& checker = self(context);
        XmlStreamCheck& result = checker.m_result;
        if (!checker.soundSoFar())
            return;
        if (checker.namesDamaged(localName, prefix, attributeCount, attributes)) {
            checker.m_damagedName = true;
            return;
        }
        if (result.openElements.empty() && result.rootName.empty()) {
            result.rootName = reinterpret_cast<const char*>(localName);
            result.rootNamespace = uri ? reinterpret_cast<const char*>(uri) : "";
        }
        std::string name = prefix ? reinterpret_cast<const char*>(prefix) + std::string(":") : "";
        name += reinterpret_cast<const char*>(localName);
        result.openElements.push_back(std::move(name));
        // The parser stands on the '>' of a start tag that ended; on "/>" the end follows at
        // once, and anything else is a tag the part breaks off in.
        const xmlChar* at = checker.m_context->input->cur;
        checker.m_pendingStart = *at != '>';
        if (!checker.m_pendingStart)
            checker.soundAt(at + 1);
    }

    static void onEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        StreamChecker& checker = self(context);
        if (!checker.soundSoFar())
            return;
        checker.m_pendingStart = false;
        if (!checker.m_result.openElements.empty())
            checker.m_result.openElements.pop_back();
        checker.soundAt(checker.m_context->input->cur); // just after the tag
    }

    // Text comes either straight from the input, ending where it ends, or from a buffer of the
    // parser's (a reference replaced, text copied in pieces) once the input is past it.
    static void onText(void* context, const xmlChar* text, int length)
    {
        StreamChecker& checker = self(context);
        if (!checker.soundSoFar() || checker.m_result.openElements.empty() ||
            checker.m_pendingStart)
            return;
        const xmlParserInputPtr input = checker.m_context->input;
        if (input && text >= input->base && text < input->end)
            checker.soundAt(text + length);
        else if (input)
            checker.soundAt(input->cur);
    }

    static void onEndDocument(void* context) { self(context).m_ended = true; }

    PartSource& m_source;
    XmlWeigher m_weigher;
    xmlParserCtxtPtr m_context = nullptr;
    XmlStreamCheck m_result;
    std::int64_t m_delivered = 0; // bytes given to the parser
    bool m_pendingStart = false;  // the last start tag has not been seen to end
    bool m_stopped = false;       // an element over a cap of its own ended the bytes
    bool m_readFailed = false;
    bool m_ended = false; // the parser read to the end of the document
    bool m_damagedName = false; // a tag named with the replacement character, see namesDamaged
};

} // namespace

XmlStreamCheck CheckXmlFile(const std::string& path, Cleaning cleaning)
{
    platform::CFile64 file;
    if (!file.OpenRead(path))
        return {};
    PartSource source(&file, {}, cleaning);
    return StreamChecker(source, cleaning).run();
}

XmlStreamCheck CheckXmlText(std::string_view text)
{
    PartSource source(nullptr, text, Cleaning::Keep);
    return StreamChecker(source, Cleaning::Keep).run();
}

bool CutBackXmlFile(const std::string& path, const XmlStreamCheck& check,
                    const std::string& scratch)
{
    if (check.soundLength <= 0)
        return false;
    platform::CFile64 file;
    if (!file.OpenRead(path))
        return false;
    PartSource source(&file, {}, check.cleaning);
    const std::string temporary = makeScratchFile(path, scratch);
    if (temporary.empty())
        return false;
    platform::CFile64 target;
    if (!target.Create(temporary, platform::CreateMode::Truncate)) {
        (void)std::remove(temporary.c_str());
        return false;
    }
    const auto write = [&](std::string_view bytes) {
        return target.Write(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    std::vector<char> buffer(ReadSize);
    bool written = true;
    for (std::int64_t left = check.soundLength; written && left > 0;) {
        const auto got = source.next(std::span(
            buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, ReadSize))));
        written = got && *got > 0 && write(std::string_view(buffer.data(), *got));
        left -= got ? static_cast<std::int64_t>(*got) : 0;
    }
    for (auto open = check.openElements.rbegin(); written && open != check.openElements.rend();
         ++open)
        written = write("</" + *open + ">");
    written = target.CloseChecked() && written;
    // What is written must read back as well-formed, as what recovery mode builds must.
    written = written && CheckXmlFile(temporary, Cleaning::Keep).wellFormed;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        (void)std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool CleanXmlText(std::string& text)
{
    TextCleaner cleaner;
    std::string clean;
    clean.reserve(text.size());
    cleaner.take(text, true, clean);
    text.swap(clean);
    return cleaner.changed();
}

} // namespace content
