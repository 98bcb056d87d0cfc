// Conversions between UTF-8, the ANSI code page of this platform, and
// UTF-16, the text of COM interfaces and of Windows resources. Both directions
// replace what cannot be converted (an unpaired surrogate, a malformed UTF-8
// sequence) with U+FFFD instead of failing, as Windows does.
#pragma once

#include <string>
#include <string_view>

namespace win {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The longest prefix of `utf8` of at most `max_bytes` bytes that does not cut
// a character in two.
std::string_view Utf8Prefix(std::string_view utf8, std::size_t max_bytes);

}  // namespace win
