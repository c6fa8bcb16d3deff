#pragma once

// SendInput records as bytes, so that tests compare them whole with what a 64-bit
// process must pass.

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace velotrand::testing {

using RecordBytes = std::array<unsigned char, sizeof(INPUT)>;

inline std::vector<RecordBytes> BytesOf(std::span<const INPUT> records) {
  std::vector<RecordBytes> bytes(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) std::memcpy(bytes[i].data(), &records[i], sizeof(INPUT));
  return bytes;
}

// The bytes of a keyboard record: type 1, then wVk, wScan and dwFlags at their offsets.
inline RecordBytes KeyboardRecord(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
  RecordBytes bytes{};
  bytes[0] = 1;
  std::memcpy(&bytes[8], &vk, 2);
  std::memcpy(&bytes[10], &scan, 2);
  std::memcpy(&bytes[12], &flags, 4);
  return bytes;
}

}  // namespace velotrand::testing
