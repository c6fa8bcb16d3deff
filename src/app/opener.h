#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"

namespace velotrand::app {

using PathOpener = std::function<std::expected<void, base::Error>(const std::string& pathOrURL)>;

// Opens an https address in the default browser, anything else in the file manager.
std::expected<void, base::Error> openPath(const std::string& pathOrURL);

// Shows the folder of `file` in the file manager, with the file selected where
// the system can (Windows).
std::expected<void, base::Error> revealFile(const std::string& file);

// The opener of the page's links: "logs" opens the data folder; "terms",
// "forgot" and "privacy" their pages of the web site; any other name the web
// site's home page.
std::function<std::expected<void, base::Error>(const std::string& target)> Opener(std::filesystem::path dataDir,
                                                                                  std::string website,
                                                                                  PathOpener open = openPath);

}  // namespace velotrand::app
