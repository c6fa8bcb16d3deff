#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velotrand::report {

// The folder that `text`, a user-dirs.dirs file as xdg-user-dirs writes it,
// names for `key` (such as "XDG_DOWNLOAD_DIR"): "$HOME/..." is taken from
// `home`, an absolute path as it is. Nothing when the key is missing, its
// value is neither of those forms, or it names the home folder itself (the
// folder is switched off).
std::optional<std::string> UserDir(std::string_view text, std::string_view key, std::string_view home);

}  // namespace velotrand::report
