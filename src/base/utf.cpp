/*
 * Converts text between UTF-8, UTF-16 and code points, and offers ASCII case and white space
 * helpers. The UTF-8 readers loop over DecodeRune and drop the size it reports, which is at least
 * 1, so they advance even on bad input. The two Append functions do the encoding and replace
 * values that aren't valid code points.
 */
#include "base/utf.h"

namespace velotrand::base {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  // Reads the first byte unconditionally, so callers check for an empty view first.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t rune = 0;
  char32_t min = 0;
  // Lead bytes C0 and C1 could only start overlong forms of ASCII, so they fall through to the
  // replacement case.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacementChar, 1};
  }
  // `need` counts the bytes after the lead, so a sequence cut off by the end of the view fails
  // here before it is indexed.
  if (s.size() <= need) return {kReplacementChar, 1};
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!isContinuation(b)) return {kReplacementChar, 1};
    rune = (rune << 6) | (b & 0x3F);
  }
  // Catches what the lead byte alone can't: E0 80 80 decodes to 0, below its minimum of 0x800; ED
  // A0 80 gives the surrogate D800; F4 90 80 80 gives 0x110000, past the last code point.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    return {kReplacementChar, 1};
  }
  return {rune, need + 1};
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count is enough room.
  out.reserve(s.size());
  while (!s.empty()) {
    const auto [rune, size] = DecodeRune(s);
    out += rune;
    s.remove_prefix(size);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    // Six low bits go into the continuation byte and the rest into the lead: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x10000) {
    out += static_cast<char16_t>(r);
    return;
  }
  // The remaining 20 bits are split in half. U+1F600 leaves 0xF600, giving the pair D83D DE00.
  r -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (r >> 10));
  out += static_cast<char16_t>(0xDC00 + (r & 0x3FF));
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto [rune, size] = DecodeRune(s);
    AppendUtf16(out, rune);
    s.remove_prefix(size);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t r = s[i];
    // Joins a high surrogate only with a low one right after it. A lone surrogate passes through
    // unchanged for AppendUtf8 to replace.
    if (r >= 0xD800 && r <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      r = 0x10000 + ((r - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, r);
  }
  return out;
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto [rune, size] = DecodeRune(s);
    // Size tells an error from a real U+FFFD in the input, which is three bytes long and is copied
    // as it stands.
    if (rune == kReplacementChar && size == 1) {
      AppendUtf8(out, rune);
    } else {
      out.append(s.substr(0, size));
    }
    s.remove_prefix(size);
  }
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  // The size comparison comes first and avoids two string copies when lengths differ.
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

namespace {

// Unicode's White_Space characters.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The size of the white space that ends `s`.
std::size_t trailingSpace(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // UTF-8 has to be searched backwards for the start of its last character: at most three
    // continuation bytes are stepped over.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && isContinuation(static_cast<unsigned char>(s[start]))) --start;
    const DecodedRune last = DecodeRune(s.substr(start, end - start));
    // A size mismatch means the tail isn't one whole character, for example a stray continuation
    // byte after a space. Trimming stops there and keeps the bytes.
    if (last.size != end - start || !isSpace(last.rune)) break;
    end = start;
  }
  return s.size() - end;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    const DecodedRune first = DecodeRune(s);
    // An invalid byte decodes to U+FFFD, which isn't white space, so it ends the trimming.
    if (!isSpace(first.rune)) break;
    s.remove_prefix(first.size);
  }
  s.remove_suffix(trailingSpace(s));
  return s;
}

}  // namespace velotrand::base
