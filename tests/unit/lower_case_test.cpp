/*
 * Checks lower-casing of single code points and of UTF-8 text against chosen characters from
 * several scripts. Characters that are already lower case or have no lower case, such as 7 and ß,
 * must come back unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/lower_case.h"

namespace velotrand::base {
namespace {

TEST(LowerCase, FollowsTheUnicodeTable) {
  struct Case {
    char32_t upper;
    char32_t lower;
  } cases[] = {
      {U'A', U'a'}, {U'z', U'z'}, {U'7', U'7'},
      {U'Ñ', U'ñ'}, {U'Ÿ', U'ÿ'}, {U'Ā', U'ā'},  // alternating Latin Extended-A
      {U'ā', U'ā'}, {U'İ', U'i'}, {U'Σ', U'σ'},
      {U'Ж', U'ж'}, {U'Ѐ', U'ѐ'}, {U'Ａ', U'ａ'},  // fullwidth
      {U'𐐀', U'𐐨'},                                // Deseret, beyond 16 bits
      {U'ß', U'ß'}, {U'K', U'k'},                  // Kelvin sign
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.upper), c.lower) << static_cast<std::uint32_t>(c.upper);
  // The stray byte 0xFF is replaced by the three bytes of U+FFFD, and the text after it is still
  // lowered.
  EXPECT_EQ(ToLower("ÑANDÚ \xff Ὀδυσσεύς"), "ñandú \xEF\xBF\xBD ὀδυσσεύς");
}

}  // namespace
}  // namespace velotrand::base
