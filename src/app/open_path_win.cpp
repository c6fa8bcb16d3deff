#include "app/opener.h"
#include "base/spawn.h"

namespace velotrand::app {

std::expected<void, base::Error> openPath(const std::string& pathOrURL) {
  if (pathOrURL.starts_with("https://"))
    return base::StartProgram("rundll32", {"url.dll,FileProtocolHandler", pathOrURL});
  return base::StartProgram("explorer", {pathOrURL});
}

}  // namespace velotrand::app
