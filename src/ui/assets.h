#pragma once

#include <string>
#include <string_view>

#include "ui/http_types.h"

namespace velotrand::ui {

// The page's stylesheet and scripts are served under /p/<key>/, so that the
// modules' relative imports carry the key of the page's address.
inline constexpr std::string_view kAssetRoot = "/p/";

// What a wrong key gets instead of the page or its files (403).
Reply pageRefusal();

// The refusal of a request for a page file under a key other than `key`.
std::optional<Reply> assetKeyRefusal(std::string_view key, const Request& head);

// Serves GET and HEAD of /p/<key>/<file> for the page's stylesheet and
// scripts, refusing any key but `key` (no key is refused while it is empty);
// hands every other path to `next`.
Endpoint pageAssets(std::string key, Endpoint next);

}  // namespace velotrand::ui
