#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velotrand::update {

// A program version such as "0.4.0": one to four whole numbers joined by dots.
class Version {
 public:
  static std::optional<Version> Parse(std::string_view text);
  // Missing trailing parts count as 0, so "0.4" equals "0.4.0".
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }

 private:
  std::vector<std::uint32_t> parts_;
};

}  // namespace velotrand::update
