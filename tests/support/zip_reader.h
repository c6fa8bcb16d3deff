#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velotrand::testing {

// One entry of a zip archive as its central directory and its local header tell it.
struct ZipRead {
  std::string name;
  std::uint16_t flags = 0;  // the central directory's
  std::uint16_t localFlags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
  std::string data;  // the bytes after the local header, compressedSize of them
};

namespace zip_detail {

inline std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

}  // namespace zip_detail

// The entries of a stored-only zip archive in directory order, read the way
// an unzip program does: from the end record through the central directory to
// each local header. Nothing when a signature, offset or name does not match.
inline std::optional<std::vector<ZipRead>> ReadZip(std::string_view zip) {
  using zip_detail::le;
  if (zip.size() < 22) return std::nullopt;
  const std::size_t end = zip.size() - 22;  // archives without a comment
  if (le(zip, end, 4) != 0x06054b50) return std::nullopt;
  const std::uint32_t count = le(zip, end + 10, 2);
  const std::uint32_t directorySize = le(zip, end + 12, 4);
  std::size_t at = le(zip, end + 16, 4);
  if (at + directorySize != end || le(zip, end + 8, 2) != count) return std::nullopt;
  std::vector<ZipRead> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (le(zip, at, 4) != 0x02014b50) return std::nullopt;
    ZipRead entry;
    entry.flags = static_cast<std::uint16_t>(le(zip, at + 8, 2));
    entry.method = static_cast<std::uint16_t>(le(zip, at + 10, 2));
    entry.time = static_cast<std::uint16_t>(le(zip, at + 12, 2));
    entry.date = static_cast<std::uint16_t>(le(zip, at + 14, 2));
    entry.crc = le(zip, at + 16, 4);
    entry.compressedSize = le(zip, at + 20, 4);
    entry.size = le(zip, at + 24, 4);
    const std::size_t nameLength = le(zip, at + 28, 2);
    const std::size_t extra = le(zip, at + 30, 2) + le(zip, at + 32, 2);
    const std::size_t local = le(zip, at + 42, 4);
    entry.name = std::string(zip.substr(at + 46, nameLength));
    at += 46 + nameLength + extra;

    if (le(zip, local, 4) != 0x04034b50) return std::nullopt;
    entry.localFlags = static_cast<std::uint16_t>(le(zip, local + 6, 2));
    const std::size_t localName = le(zip, local + 26, 2);
    if (zip.substr(local + 30, localName) != entry.name || le(zip, local + 14, 4) != entry.crc ||
        le(zip, local + 18, 4) != entry.compressedSize || le(zip, local + 22, 4) != entry.size) {
      return std::nullopt;
    }
    const std::size_t data = local + 30 + localName + le(zip, local + 28, 2);
    if (data + entry.compressedSize > zip.size()) return std::nullopt;
    entry.data = std::string(zip.substr(data, entry.compressedSize));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The entry named `name`; nothing when there is none.
inline std::optional<ZipRead> ZipEntryNamed(const std::vector<ZipRead>& entries, std::string_view name) {
  for (const ZipRead& entry : entries) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

}  // namespace velotrand::testing
