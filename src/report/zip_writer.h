#pragma once

#include <ctime>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "base/error.h"

namespace velotrand::report {

// One file of an archive: its name (UTF-8, "/" between folders) and its bytes.
struct ZipEntry {
  std::string Name;
  std::string Data;
};

// A zip archive of `entries`, stored as they are (no compression), every name
// flagged as UTF-8 and every entry dated `modified` (local time; the format
// keeps even seconds from 1980 on). Entries and the whole archive stay below
// 4 GiB and 65535 entries (no Zip64).
std::string ZipArchive(std::span<const ZipEntry> entries, const std::tm& modified);

// Writes the archive to `path` through a temporary file beside it, renamed into
// place once whole: a half-written archive never carries the final name.
std::expected<void, base::Error> WriteZip(const std::filesystem::path& path, std::span<const ZipEntry> entries,
                                          const std::tm& modified);

}  // namespace velotrand::report
