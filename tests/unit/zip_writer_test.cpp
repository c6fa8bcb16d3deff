// The zip writer: entries read back whole, names flagged UTF-8, MS-DOS dates,
// the file written through a temporary one.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/file_io.h"
#include "build_settings.h"
#include "report/crc32.h"
#include "report/zip_writer.h"
#include "support/temp_dir.h"
#include "support/zip_reader.h"

namespace velotrand::testing {
namespace {

// Bit 11 of a zip entry's general purpose flags, 0x0800, says that the entry's name is encoded in
// UTF-8.
constexpr std::uint16_t kUtf8Flag = 1u << 11;

// Takes a calendar year and a month from 1 to 12 and shifts them to the bases of std::tm: 2026
// becomes 126 and December becomes 11. The weekday, day of the year and daylight fields stay zero.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// zlib's own CRC-32, started from 0, is the independent reference that report::Crc32 is held
// against.
std::uint32_t zlibCrc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// As 7 and 256 share no factor, each run of 256 bytes holds every value once: 0, 7, 14, ... 252, 3
// and so on.
std::string everyByte(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes;
}

// Accented names, a folder in a name, an empty entry and one of 3 << 20 = 3,145,728 bytes. The
// read-back test compares by index, so the order counts.
const std::vector<report::ZipEntry> kEntries = {
    {"LÉAME.txt", "\xEF\xBB\xBFInforme de Velotrand\r\nÑandú\r\n"},
    {"vacío.json", ""},
    {"carpeta/binario.bin", everyByte(3 << 20)},
    {"agent.log", "2026/12/16 10:00:00 línea\n"},
};

TEST(ZipWriter, Crc32MatchesTheReference) {
  EXPECT_EQ(report::Crc32(""), 0u);
  // 0xCBF43926 is the standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(report::Crc32("123456789"), 0xCBF43926u);
  for (const auto& entry : kEntries) EXPECT_EQ(report::Crc32(entry.Data), zlibCrc(entry.Data)) << entry.Name;
}

TEST(ZipWriter, EveryEntryReadsBackWholeWithItsUtf8NameCrcAndSizes) {
  const std::string zip = report::ZipArchive(kEntries, localTime(2026, 12, 16, 14, 20, 7));
  const auto read = ReadZip(zip);
  ASSERT_TRUE(read) << "the archive's structure does not hold together";
  // An ASSERT, because the loop below indexes the entries read with positions of kEntries.
  ASSERT_EQ(read->size(), kEntries.size());
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    const ZipRead& got = (*read)[i];
    SCOPED_TRACE(kEntries[i].Name);
    EXPECT_EQ(got.name, kEntries[i].Name);
    EXPECT_EQ(got.flags & kUtf8Flag, kUtf8Flag);
    EXPECT_EQ(got.localFlags & kUtf8Flag, kUtf8Flag);
    EXPECT_EQ(got.method, 0) << "stored";
    EXPECT_EQ(got.size, kEntries[i].Data.size());
    EXPECT_EQ(got.compressedSize, kEntries[i].Data.size());
    EXPECT_EQ(got.crc, zlibCrc(kEntries[i].Data));
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(got.data == kEntries[i].Data);
  }
}

// The time packs hour << 11, minute << 5 and seconds halved, so 7 s is stored as 3 and 59 s as 29.
// The date packs years since 1980 << 9, month << 5 and day: 2026 gives 46, and 2107 gives 127, the
// most that seven bits hold. A moment in 1979 is expected as 1980-01-01 at midnight.
TEST(ZipWriter, DatesEntriesInMsDosFormFrom1980On) {
  struct Case {
    std::tm made;
    std::uint16_t time;
    std::uint16_t date;
  } cases[] = {
      {localTime(2026, 12, 16, 14, 20, 7), (14 << 11) | (20 << 5) | 3, (46 << 9) | (12 << 5) | 16},
      {localTime(1980, 1, 1, 0, 0, 0), 0, (1 << 5) | 1},
      {localTime(2107, 12, 31, 23, 59, 59), (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {localTime(1979, 12, 31, 23, 59, 59), 0, (1 << 5) | 1},
  };
  for (const Case& c : cases) {
    const auto read = ReadZip(report::ZipArchive(std::vector<report::ZipEntry>{{"a.txt", "a"}}, c.made));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at(0).time, c.time) << c.made.tm_year + 1900;
    EXPECT_EQ(read->at(0).date, c.date) << c.made.tm_year + 1900;
  }
}

TEST(ZipWriter, AnEmptyArchiveIsJustTheEndRecord) {
  const std::string zip = report::ZipArchive({}, localTime(2026, 1, 1, 0, 0, 0));
  // The end record takes 22 bytes when it carries no comment.
  EXPECT_EQ(zip.size(), 22u);
  const auto read = ReadZip(zip);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
}

TEST(ZipWriter, WritesTheFileWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto path = dir / "informe (2).zip";
  // An older file already holds the name, so the write has to replace it.
  WriteText(path, "un archivo viejo con el mismo nombre");
  ASSERT_TRUE(report::WriteZip(path, kEntries, localTime(2026, 12, 16, 14, 20, 7)));
  const auto read = ReadZip(ReadText(path));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), kEntries.size());
  // The folder must list exactly this one path; a leftover temporary file would add a second.
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.path()), {}),
            std::vector<std::filesystem::path>{path});
}

TEST(ZipWriter, AWriteThatCannotTakeTheNameLeavesNoTemporaryFile) {
  TempDir dir;
  const auto path = dir / "informe.zip";
  std::filesystem::create_directory(path);  // a folder of that name, which no rename replaces
  // A file inside keeps the folder from being removed as an empty one.
  WriteText(path / "dentro.txt", "x");
  EXPECT_FALSE(report::WriteZip(path, kEntries, localTime(2026, 12, 16, 14, 20, 7)));
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.path()), {}),
            std::vector<std::filesystem::path>{path});
}

// An unzip program of its own checks every CRC and lists the UTF-8 name.
TEST(ZipWriter, PythonsZipModuleAcceptsTheArchive) {
  // The Windows check comes first, so the POSIX shell command is not run there.
  if (build::kWindows || std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 here";
  TempDir dir;
  const auto path = dir / "informe.zip";
  ASSERT_TRUE(report::WriteZip(path, kEntries, localTime(2026, 12, 16, 14, 20, 7)));
  const std::string out = base::PathToUtf8(dir / "listado.txt");
  const std::string zip = base::PathToUtf8(path);
  ASSERT_EQ(std::system(("python3 -m zipfile -t '" + zip + "' >'" + out + "' 2>&1").c_str()), 0) << ReadText(out);
  ASSERT_EQ(std::system(("python3 -m zipfile -l '" + zip + "' >'" + out + "' 2>&1").c_str()), 0) << ReadText(out);
  EXPECT_NE(ReadText(out).find("LÉAME.txt"), std::string::npos) << ReadText(out);
  // Seven seconds read back as six: the stored value is 7 / 2 = 3, in units of two seconds.
  EXPECT_NE(ReadText(out).find("2026-12-16 14:20:06"), std::string::npos) << ReadText(out);
}

}  // namespace
}  // namespace velotrand::testing
