/*
 * Manages sign-in start through a desktop entry in the user's autostart folder. Set writes or
 * removes the entry, and Enabled reads it back and compares its command with the one Set would
 * write. Both build that command with startCommand, so they agree on its form.
 */
#include <filesystem>
#include <string>
#include <system_error>

#include "autostart/autostart.h"
#include "base/file_io.h"
#include "base/system_error.h"
#include "protocol/desktop_entry_linux.h"
#include "protocol/xdg_folders_linux.h"

namespace velotrand::autostart {

namespace {

constexpr std::string_view kGroup = "Desktop Entry";

// Changing this form makes entries written earlier read as not enabled.
std::string startCommand(std::string_view exe) { return protocol::ExecArgument(exe) + " --background"; }

std::string entryText(std::string_view exe) {
  // The whole entry is written anew, without a Hidden key, so turning it on also undoes a
  // switch-off made by the session's settings.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velotrand\n"
         "Exec=" +
         startCommand(exe) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::expected<std::filesystem::path, base::Error> entryPath() {
  auto config = protocol::ConfigHome();
  if (!config) return std::unexpected(config.error());
  return *config / "autostart" / "velotrand.desktop";
}

}  // namespace

bool Enabled(std::string_view exe) {
  auto path = entryPath();
  if (!path) return false;
  auto text = base::ReadFile(*path);
  if (!text) return false;
  // Session settings switch an entry off with these keys instead of removing it.
  if (protocol::KeyFileValue(*text, kGroup, "Hidden") == "true") return false;
  if (protocol::KeyFileValue(*text, kGroup, "X-GNOME-Autostart-enabled") == "false") return false;
  // A different path or different arguments count as not enabled.
  return protocol::KeyFileValue(*text, kGroup, "Exec") == startCommand(exe);
}

std::expected<void, base::Error> Set(std::string_view exe, bool on) {
  auto path = entryPath();
  if (!path) return std::unexpected(path.error());
  if (on) {
    if (auto folder = base::CreateDirectories(path->parent_path()); !folder) return folder;
    return base::WriteFileAtomic(*path, entryText(exe));
  }
  std::error_code ec;
  // remove reports a missing file through its return value, not through `ec`, so turning off twice
  // succeeds.
  std::filesystem::remove(*path, ec);
  if (ec) return std::unexpected(base::SystemError("remove " + base::PathToUtf8(*path), ec.value()));
  return {};
}

}  // namespace velotrand::autostart
