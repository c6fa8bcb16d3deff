#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::base {

// Paths travel through the program as UTF-8 text; these convert at the edge.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// The whole content of a file. A missing file gives an error that wraps ErrNotExist().
std::expected<std::string, Error> ReadFile(const std::filesystem::path& path);

// Creates the folder and its missing parents, private to the user (0700).
std::expected<void, Error> CreateDirectories(const std::filesystem::path& folder);

// Replaces `path` whole: writes `data` to `path` + ".tmp", flushes it to disk,
// closes it, and renames it over `path`. The temporary file is always a new one,
// private to the user: whatever had its name before (a stale file, a link) is
// removed first, never written through. On failure `path` keeps its old content
// and the temporary file may remain.
std::expected<void, Error> WriteFileAtomic(const std::filesystem::path& path, std::string_view data);

// Renames `from` to `to`, replacing `to` when it exists.
std::expected<void, Error> RenameReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends `data` at the end of the file in one write (the file is created
// private to the user when missing).
std::expected<void, Error> AppendFile(const std::filesystem::path& path, std::string_view data);

// True when the file's last byte is not a line feed: its last line was cut
// short (a crash, a full disk) and the next line must not be joined to it.
bool EndsWithoutLineFeed(const std::filesystem::path& path);

// The size of a file in bytes.
std::expected<std::uint64_t, Error> FileSize(const std::filesystem::path& path);

// Opens a file for appending (created private to the user when missing).
std::expected<std::FILE*, Error> OpenForAppend(const std::filesystem::path& path);

}  // namespace velotrand::base
