#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "base/file_io.h"
#include "base/system_error.h"
#include "base/unique_handle_win.h"

namespace velotrand::base {

namespace {

Error fileError(std::string_view op, const std::filesystem::path& path, DWORD code) {
  Error err = SystemError(std::string(op) + " " + PathToUtf8(path), static_cast<int>(code));
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Error::Wrap(err.Message(), ErrNotExist());
  return err;
}

std::expected<void, Error> writeAll(HANDLE file, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr)) {
      return std::unexpected(fileError("write", path, ::GetLastError()));
    }
    data.remove_prefix(written);
  }
  return {};
}

// A new file of our own at `path`: whatever was there (a stale file, or a link
// planted to make us write elsewhere) is deleted, never opened or followed.
std::expected<UniqueFileHandle, Error> createFresh(const std::filesystem::path& path) {
  DWORD code = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!::DeleteFileW(path.c_str())) {
      code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        return std::unexpected(fileError("delete", path, code));
      }
    }
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file) return file;
    code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  return std::unexpected(fileError("open", path, code));
}

}  // namespace

std::expected<std::string, Error> ReadFile(const std::filesystem::path& path) {
  UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(fileError("open", path, ::GetLastError()));
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) {
      return std::unexpected(fileError("read", path, ::GetLastError()));
    }
    if (got == 0) break;
    data.append(buf, got);
  }
  return data;
}

std::expected<void, Error> CreateDirectories(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(Error("mkdir " + PathToUtf8(folder) + ": " + ec.message()));
  return {};
}

std::expected<void, Error> WriteFileAtomic(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  auto file = createFresh(temp);
  if (!file) return std::unexpected(file.error());
  if (auto written = writeAll(file->get(), data, temp); !written) return written;
  if (!::FlushFileBuffers(file->get())) return std::unexpected(fileError("sync", temp, ::GetLastError()));
  if (!file->close()) return std::unexpected(fileError("close", temp, ::GetLastError()));
  return RenameReplace(temp, path);
}

std::expected<void, Error> RenameReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    return std::unexpected(SystemError("rename " + PathToUtf8(from) + " " + PathToUtf8(to), static_cast<int>(code)));
  }
  return {};
}

std::expected<void, Error> AppendFile(const std::filesystem::path& path, std::string_view data) {
  UniqueFileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(fileError("open", path, ::GetLastError()));
  if (auto written = writeAll(file.get(), data, path); !written) return written;
  if (!file.close()) return std::unexpected(fileError("close", path, ::GetLastError()));
  return {};
}

std::expected<std::uint64_t, Error> FileSize(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
    return std::unexpected(fileError("stat", path, ::GetLastError()));
  }
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::expected<std::FILE*, Error> OpenForAppend(const std::filesystem::path& path) {
  UniqueFileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(fileError("open", path, ::GetLastError()));
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_APPEND | _O_BINARY | _O_WRONLY);
  if (fd < 0) return std::unexpected(Error("open " + PathToUtf8(path) + ": no descriptor"));
  file.release();
  std::FILE* stream = ::_fdopen(fd, "ab");
  if (stream == nullptr) {
    ::_close(fd);
    return std::unexpected(Error("open " + PathToUtf8(path) + ": no stream"));
  }
  return stream;
}

}  // namespace velotrand::base
