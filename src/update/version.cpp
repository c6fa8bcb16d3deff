/*
 * Parses dotted version numbers and orders them part by part as numbers, so "0.10" comes after
 * "0.9".
 */
#include "update/version.h"

#include <algorithm>

namespace velotrand::update {

namespace {

constexpr std::size_t kMaxParts = 4;
constexpr std::size_t kMaxDigits = 9;

}  // namespace

std::optional<Version> Version::Parse(std::string_view text) {
  Version version;
  std::size_t at = 0;
  while (true) {
    // For the last part `dot` is the text's size. A trailing dot, as in "0.4.", leaves an empty
    // part and is refused.
    const std::size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    // Nine digits reach 999,999,999 at most, which fits in 32 bits; ten could overflow. The count
    // is tested before a fifth part is added.
    if (part.empty() || part.size() > kMaxDigits || version.parts_.size() == kMaxParts) return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    version.parts_.push_back(number);
    if (dot == text.size()) return version;
    at = dot + 1;
  }
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  const std::size_t length = std::max(parts_.size(), other.parts_.size());
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t mine = i < parts_.size() ? parts_[i] : 0;
    const std::uint32_t theirs = i < other.parts_.size() ? other.parts_[i] : 0;
    if (mine != theirs) return mine <=> theirs;
  }
  return std::strong_ordering::equal;
}

}  // namespace velotrand::update
