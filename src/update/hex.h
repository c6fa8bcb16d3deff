#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velotrand::update {

// Fills `out` from exactly 2 × out.size() hex digits (either case); false otherwise.
bool DecodeHex(std::string_view hex, std::span<std::uint8_t> out);
// Lower-case hex digits of `bytes`.
std::string EncodeHex(std::span<const std::uint8_t> bytes);

}  // namespace velotrand::update
