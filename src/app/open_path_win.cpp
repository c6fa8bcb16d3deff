#include "app/opener.h"
#include "base/spawn.h"

namespace velotrand::app {

std::expected<void, base::Error> openPath(const std::string& pathOrURL) {
  if (pathOrURL.starts_with("https://"))
    return base::StartProgram("rundll32", {"url.dll,FileProtocolHandler", pathOrURL});
  return base::StartProgram("explorer", {pathOrURL});
}

// "/select," and the path as two words: explorer joins them, and a path with
// spaces arrives quoted.
std::expected<void, base::Error> revealFile(const std::string& file) {
  return base::StartProgram("explorer", {"/select,", file});
}

}  // namespace velotrand::app
