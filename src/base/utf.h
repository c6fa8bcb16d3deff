#pragma once

#include <string>
#include <string_view>

namespace velotrand::base {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Decodes one code point at the start of `s` (which must not be empty).
// An invalid or incomplete sequence yields U+FFFD and a size of 1, so every
// bad byte becomes one replacement character.
struct DecodedRune {
  char32_t rune;
  std::size_t size;
};
DecodedRune DecodeRune(std::string_view s);

// The code points of `s`, with U+FFFD for every invalid byte.
std::u32string DecodeUtf8(std::string_view s);

void AppendUtf8(std::string& out, char32_t rune);
void AppendUtf16(std::u16string& out, char32_t rune);

std::u16string Utf8ToUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

// `s` with every invalid byte replaced by U+FFFD.
std::string ValidUtf8(std::string_view s);

// ASCII-only lower case, for protocol words such as schemes and keys.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);
// `s` without the Unicode white space at both ends.
std::string_view TrimSpace(std::string_view s);

}  // namespace velotrand::base
