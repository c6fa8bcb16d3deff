#include "app/opener.h"
#include "base/file_io.h"
#include "base/spawn.h"

namespace velotrand::app {

// The desktop's own choice of browser or file manager.
std::expected<void, base::Error> openPath(const std::string& pathOrURL) {
  return base::StartProgram("xdg-open", {pathOrURL});
}

// xdg-open has no way to select a file: the folder alone.
std::expected<void, base::Error> revealFile(const std::string& file) {
  return openPath(base::PathToUtf8(base::PathFromUtf8(file).parent_path()));
}

}  // namespace velotrand::app
