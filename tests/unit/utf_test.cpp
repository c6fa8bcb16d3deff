/*
 * Checks the UTF-8 and UTF-16 conversions on good and damaged text, then the trimming of spaces
 * and the ASCII comparison that ignores case. Damaged input never fails a conversion; it comes out
 * as U+FFFD.
 */
#include <gtest/gtest.h>

#include "base/utf.h"

namespace velotrand::base {
namespace {

TEST(Utf, EveryBadByteBecomesOneReplacement) {
  // Replacements count bytes, not sequences: the cut e2 82 gives two and the four bytes above
  // U+10FFFF give four.
  struct Case {
    std::string in;
    std::u32string runes;
  } cases[] = {
      {"aÑ€😀", U"aÑ€😀"},
      {"\xff", U"\uFFFD"},
      {"a\xe2\x82", U"a\uFFFD\uFFFD"},                    // cut three-byte sequence
      {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // overlong
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.in), c.runes) << c.in;
}

TEST(Utf, ConvertsBetweenUtf8AndUtf16) {
  EXPECT_EQ(Utf8ToUtf16("Ñandú 😀"), u"Ñandú 😀");
  EXPECT_EQ(Utf16ToUtf8(u"Ñandú 😀"), "Ñandú 😀");
  EXPECT_EQ(Utf8ToUtf16("x\xff"), u"x\uFFFD");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // The expected text is split because a b right after \xBD would be read as another hex digit.
  EXPECT_EQ(Utf16ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Utf, TrimAndFold) {
  EXPECT_EQ(TrimSpace(" \t velotrand:x \r\n"), "velotrand:x");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("\u00a0\u3000Caja 1\u2003\u00a0"), "Caja 1");  // no-break and wide spaces
  // A0 is also the last byte of the no-break space, C2 A0, so trimming has to work on whole
  // characters.
  EXPECT_EQ(TrimSpace("\xa0x\xa0"), "\xa0x\xa0");                    // lone bytes are not spaces
  EXPECT_EQ(TrimSpace(" \u00e1 "), "\u00e1");
  EXPECT_TRUE(EqualFoldAscii("Key_Delay", "key_delay"));
  EXPECT_FALSE(EqualFoldAscii("key", "keys"));
}

}  // namespace
}  // namespace velotrand::base
