// Entry names are bytes from a damaged file. These helpers tell whether a name can go into XML
// (a package manifest, say) as it stands, and make one that can. XML 1.0 carries only valid
// UTF-8 and forbids most control characters; a manifest holding a byte it cannot carry does not
// parse, and LibreOffice then refuses the whole package.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool IsValidUtf8(std::string_view text);

// The length in bytes of the valid UTF-8 character that starts at text[at], or 0 when the bytes
// there are not one.
[[nodiscard]] std::size_t Utf8LengthAt(std::string_view text, std::size_t at);

// text with each byte that is not part of valid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string ValidUtf8(std::string_view text);

// Whether text can stand in an XML attribute as it is: valid UTF-8 holding no control character
// (C0, DEL or C1, tab and line ends included, as attribute values do not keep them) and neither
// U+FFFE nor U+FFFF.
[[nodiscard]] bool IsXmlSafeName(std::string_view text);

// text with every character IsXmlSafeName refuses replaced by '_': one '_' for a whole
// character, and one for each byte that is not part of valid UTF-8.
[[nodiscard]] std::string XmlSafeName(std::string_view text);

} // namespace platform
