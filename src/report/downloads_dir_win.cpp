#include <windows.h>

#include <shlobj.h>

#include <system_error>

#include "base/file_io.h"
#include "base/system_error.h"
#include "base/wide_win.h"
#include "report/downloads_dir.h"

namespace velotrand::report {

namespace {

// FOLDERID_Downloads, {374DE290-123F-4565-9164-39C4925E467B}.
constexpr GUID kDownloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

}  // namespace

std::expected<std::filesystem::path, base::Error> DownloadsDir() {
  PWSTR found = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(kDownloads, KF_FLAG_CREATE, nullptr, &found);
  if (FAILED(hr)) {
    ::CoTaskMemFree(found);
    return std::unexpected(base::SystemError("no se encontró la carpeta de descargas", static_cast<int>(hr)));
  }
  const std::string folder = base::Narrow(found);
  ::CoTaskMemFree(found);
  std::filesystem::path path = base::PathFromUtf8(folder);
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(base::Error("no se pudo crear " + folder + ": " + ec.message()));
  return path;
}

}  // namespace velotrand::report
