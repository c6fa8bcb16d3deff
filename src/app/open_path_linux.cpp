#include "app/opener.h"
#include "base/spawn.h"

namespace velotrand::app {

// The desktop's own choice of browser or file manager.
std::expected<void, base::Error> openPath(const std::string& pathOrURL) {
  return base::StartProgram("xdg-open", {pathOrURL});
}

}  // namespace velotrand::app
