#pragma once

#include <expected>
#include <filesystem>

#include "base/error.h"

// The user's base folders of the XDG Base Directory rules: the variable when it
// holds an absolute path, else the default under $HOME.
namespace velotrand::protocol {

// $XDG_DATA_HOME, else ~/.local/share.
std::expected<std::filesystem::path, base::Error> DataHome();

// $XDG_CONFIG_HOME, else ~/.config.
std::expected<std::filesystem::path, base::Error> ConfigHome();

}  // namespace velotrand::protocol
