#include "report/zip_writer.h"

#include <cstdint>
#include <string_view>

#include "base/file_io.h"
#include "report/crc32.h"

namespace velotrand::report {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint16_t kVersion = 20;          // 2.0: what stored entries with folders need
constexpr std::uint16_t kUtf8Names = 1u << 11;  // general purpose flag: names are UTF-8
constexpr std::uint16_t kStored = 0;
// "Made by" Unix, with a plain file's mode (rw-r--r--) as the external attributes:
// Info-ZIP's unzip reads the names of entries made by MS-DOS as code page 437
// even when they are flagged UTF-8. Windows reads both alike.
constexpr std::uint16_t kMadeBy = (3u << 8) | kVersion;
constexpr std::uint32_t kFileMode = 0100644u << 16;

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

struct DosStamp {
  std::uint16_t time;
  std::uint16_t date;
};

// MS-DOS time and date fields; anything before 1980 becomes 1980-01-01 00:00.
DosStamp dosStamp(const std::tm& t) {
  if (t.tm_year < 80) return {0, (1 << 5) | 1};
  const auto time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  const auto date = static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  return {time, date};
}

// What the local header and the central directory both say of an entry, from "version needed" to the name's length.
void putEntryFacts(std::string& out, const ZipEntry& entry, DosStamp stamp, std::uint32_t crc) {
  put16(out, kVersion);
  put16(out, kUtf8Names);
  put16(out, kStored);
  put16(out, stamp.time);
  put16(out, stamp.date);
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(entry.Data.size()));
  put32(out, static_cast<std::uint32_t>(entry.Data.size()));
  put16(out, static_cast<std::uint16_t>(entry.Name.size()));
  put16(out, 0);  // extra field length
}

}  // namespace

std::string ZipArchive(std::span<const ZipEntry> entries, const std::tm& modified) {
  const DosStamp stamp = dosStamp(modified);
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::uint32_t crc = Crc32(entry.Data);
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, kLocalHeader);
    putEntryFacts(out, entry, stamp, crc);
    out += entry.Name;
    out += entry.Data;

    put32(directory, kCentralHeader);
    put16(directory, kMadeBy);
    putEntryFacts(directory, entry, stamp, crc);
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk number
    put16(directory, 0);  // internal attributes
    put32(directory, kFileMode);
    put32(directory, offset);
    directory += entry.Name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, kEndRecord);
  put16(out, 0);  // this disk
  put16(out, 0);  // the disk where the directory starts
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);  // comment length
  return out;
}

std::expected<void, base::Error> WriteZip(const std::filesystem::path& path, std::span<const ZipEntry> entries,
                                          const std::tm& modified) {
  auto written = base::WriteFileAtomic(path, ZipArchive(entries, modified));
  if (!written) {
    // The temporary file would be left behind in the user's own folder.
    std::filesystem::path temp = path;
    temp += ".tmp";
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return written;
}

}  // namespace velotrand::report
