/*
 * Makes the program the user's handler for its link scheme through two files: a desktop entry that
 * starts it, and mimeapps.list, which names that entry as the default. Registered needs both to
 * fit, so a program that has moved counts as not registered and Register writes a new entry.
 * Unregister goes by the entry alone. Nothing is cached: each call works out the paths and reads
 * the files again.
 */
#include <filesystem>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "base/system_error.h"
#include "protocol/desktop_entry_linux.h"
#include "protocol/registration.h"
#include "protocol/xdg_folders_linux.h"

namespace velotrand::protocol {

namespace {

// Both the entry's file name and the value written to mimeapps.list; the default finds the entry
// only while the two match.
constexpr std::string_view kEntryName = "velotrand.desktop";
constexpr std::string_view kSchemeType = "x-scheme-handler/velotrand";
constexpr std::string_view kDefaultsGroup = "Default Applications";

// A handler entry kept out of application menus; the launcher puts the link in place of %u.
std::string entryText(std::string_view exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velotrand\n"
         "Exec=" +
         ExecArgument(exe) +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         std::string(kSchemeType) + ";\n";
}

struct Places {
  std::filesystem::path entry;
  std::filesystem::path defaults;
};

std::expected<Places, base::Error> places() {
  auto data = DataHome();
  if (!data) return std::unexpected(data.error());
  auto config = ConfigHome();
  if (!config) return std::unexpected(config.error());
  return Places{*data / "applications" / kEntryName, *config / "mimeapps.list"};
}

// The first desktop entry of a semicolon-separated list.
std::string_view firstEntry(std::string_view list) { return list.substr(0, list.find(';')); }

// A linked list file is edited where it really lives, so the link stays.
std::filesystem::path realFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target;
}

std::expected<void, base::Error> setDefaultHandler(const std::filesystem::path& defaults) {
  const std::filesystem::path file = realFile(defaults);
  std::string text;
  // A missing list starts as empty text. Any other read error stops here, because going on would
  // replace the user's list with one that holds this setting alone.
  if (auto read = base::ReadFile(file)) {
    text = std::move(*read);
  } else if (!read.error().Is(base::ErrNotExist())) {
    return std::unexpected(read.error());
  }
  if (auto folder = base::CreateDirectories(file.parent_path()); !folder) return folder;
  return base::WriteFileAtomic(file, WithKeyFileValue(text, kDefaultsGroup, kSchemeType, kEntryName));
}

}  // namespace

bool Registered(std::string_view exe) {
  auto where = places();
  if (!where) return false;
  auto entry = base::ReadFile(where->entry);
  // The whole text is compared, so after a change to entryText an entry written earlier no longer
  // matches and Register replaces it.
  if (!entry || *entry != entryText(exe)) return false;
  auto defaults = base::ReadFile(where->defaults);
  if (!defaults) return false;
  auto handler = KeyFileValue(*defaults, kDefaultsGroup, kSchemeType);
  // Only the first name counts: "velotrand.desktop;other.desktop" passes, the reverse order does
  // not.
  return handler && firstEntry(*handler) == kEntryName;
}

std::expected<void, base::Error> Register(std::string_view exe) {
  if (Registered(exe)) return {};
  auto where = places();
  if (!where) return std::unexpected(where.error());
  if (auto folder = base::CreateDirectories(where->entry.parent_path()); !folder) return folder;
  // The entry is written before the default that names it. If the second step fails, Registered
  // stays false and the next Register tries again.
  if (auto written = base::WriteFileAtomic(where->entry, entryText(exe)); !written) return written;
  return setDefaultHandler(where->defaults);
}

// The default in mimeapps.list stays: a default that names no entry is passed over.
std::expected<void, base::Error> Unregister(std::string_view exe) {
  auto where = places();
  if (!where) return std::unexpected(where.error());
  auto entry = base::ReadFile(where->entry);
  // Registered is not asked here, so the entry is removed even when another program has become the
  // default.
  if (!entry || *entry != entryText(exe)) return {};
  std::error_code ec;
  std::filesystem::remove(where->entry, ec);
  if (ec) return std::unexpected(base::SystemError("remove " + base::PathToUtf8(where->entry), ec.value()));
  return {};
}

}  // namespace velotrand::protocol
