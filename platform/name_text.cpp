/*
 * Decodes UTF-8 one character at a time with decodeAt and builds the checks and repairs on it.
 * Each loop moves on by the decoded length, or by one byte where decoding failed, so a stray byte
 * costs one replacement and the next byte is tried afresh.
 */
#include "platform/name_text.h"

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

constexpr char Replacement = '_';

struct Decoded
{
    std::uint32_t codePoint = 0;
    std::size_t length = 0; // 0: the bytes at this place are not valid UTF-8
};

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character that starts at text[at], or a length of 0 when no valid one does.
Decoded decodeAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    std::uint32_t smallest = 0; // below this the form is overlong
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1Fu;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0Fu;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return {};
    }
    // Callers only pass at below text.size(), so this subtraction cannot wrap; a lead byte near
    // the end with too few bytes after it is refused.
    if (text.size() - at < length)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!isContinuation(byte))
            return {};
        // Example: "é" is C3 A9; 0xC3 & 0x1F gives 0x03, and (0x03 << 6) | 0x29 gives 0xE9, length
        // 2.
        codePoint = (codePoint << 6) | (byte & 0x3Fu);
    }
    // An overlong form such as C0 80 decodes to 0, below smallest 0x80, and is refused like a
    // surrogate or a value past U+10FFFF.
    if (codePoint < smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {};
    return {codePoint, length};
}

bool isXmlSafe(std::uint32_t codePoint)
{
    // C0 controls, DEL and the C1 range; tab and line ends fall in C0 and are refused too.
    const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
    // Only these two noncharacters are refused; others such as U+FDD0 pass.
    return !control && codePoint != 0xFFFE && codePoint != 0xFFFF;
}

} // namespace

std::size_t Utf8LengthAt(std::string_view text, std::size_t at)
{
    return at < text.size() ? decodeAt(text, at).length : 0;
}

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Decoded character = decodeAt(text, at);
        if (character.length == 0)
            return false;
        at += character.length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text)
{
    constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded character = decodeAt(text, at);
        if (character.length == 0) {
            valid += ReplacementCharacter;
            // One byte only, so a valid lead byte right after a bad one still starts a character.
            ++at;
        } else {
            valid.append(text.substr(at, character.length));
            at += character.length;
        }
    }
    return valid;
}

bool IsXmlSafeName(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Decoded character = decodeAt(text, at);
        if (character.length == 0 || !isXmlSafe(character.codePoint))
            return false;
        at += character.length;
    }
    return true;
}

std::string XmlSafeName(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded character = decodeAt(text, at);
        if (character.length == 0) {
            safe += Replacement;
            ++at;
            // Skips the isXmlSafe check, since codePoint is meaningless when length is 0.
            continue;
        }
        if (isXmlSafe(character.codePoint))
            safe.append(text.substr(at, character.length));
        else
            safe += Replacement;
        at += character.length;
    }
    return safe;
}

} // namespace platform
