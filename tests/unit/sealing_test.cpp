/*
 * Seals tokens and opens them again, expecting the same bytes back, and expects an error with a
 * message, not wrong bytes, for input that was not sealed or has changed since.
 */
#include <gtest/gtest.h>

#include "secret/sealing.h"

namespace velotrand::secret {
namespace {

Bytes bytes(std::string_view s) {
  auto span = std::as_bytes(std::span(s));
  return {span.begin(), span.end()};
}

TEST(Sealing, RoundTripsTokensOfAnyLength) {
  for (const std::string& token : {std::string(), std::string("x"), std::string(4096, 'k')}) {
    auto sealed = Protect(bytes(token));
    ASSERT_TRUE(sealed) << sealed.error().Message();
    // For the empty token this also means that the sealed form is not empty.
    EXPECT_NE(*sealed, bytes(token));
    auto plain = Unprotect(*sealed);
    ASSERT_TRUE(plain) << plain.error().Message();
    EXPECT_EQ(*plain, bytes(token));
  }
}

TEST(Sealing, ForeignTruncatedOrAlteredBytesFail) {
  auto sealed = Protect(bytes("device-token-123"));
  ASSERT_TRUE(sealed);
  Bytes altered = *sealed;
  // One flipped bit leaves the length as it was, so only a check of the content can notice it.
  altered[altered.size() / 2] ^= std::byte{0x01};
  Bytes truncated(sealed->begin(), sealed->end() - 1);
  for (const Bytes& bad : {Bytes(), bytes("not a sealed blob at all, just text"), altered, truncated}) {
    auto plain = Unprotect(bad);
    ASSERT_FALSE(plain);
    EXPECT_FALSE(plain.error().Message().empty());
  }
}

}  // namespace
}  // namespace velotrand::secret
