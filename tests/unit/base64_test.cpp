/*
 * Checks Base64 both ways on short inputs, and that malformed text is refused.
 */
#include <gtest/gtest.h>

#include "base/base64.h"

namespace velotrand::base {
namespace {

std::vector<std::byte> bytes(std::string_view s) {
  auto span = std::as_bytes(std::span(s));
  return {span.begin(), span.end()};
}

TEST(Base64, RoundTripsStandardAlphabetWithPadding) {
  struct Case {
    std::string plain, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(bytes(c.plain)), c.text);
    auto back = Base64Decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, bytes(c.plain));
  }
}

TEST(Base64, RejectsMalformedText) {
  // Covers missing padding, a lone character, data after padding and the URL-safe alphabet.
  for (std::string bad : {"Zg", "Zg=", "Z===", "Zm9v!", "Zg==Zg==", "-_8="}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace velotrand::base
