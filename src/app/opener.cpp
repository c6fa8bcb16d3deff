/*
 * Builds a function that turns a link's name into a folder or web address and passes that to
 * `open`.
 */
#include "app/opener.h"

#include "base/file_io.h"

namespace velotrand::app {

std::function<std::expected<void, base::Error>(const std::string&)> Opener(std::filesystem::path dataDir,
                                                                           std::string website, PathOpener open) {
  // The lambda owns its folder, site and function, so it can outlive this call.
  return
      [dataDir = std::move(dataDir), website = std::move(website), open = std::move(open)](const std::string& target) {
        if (target == "logs") return open(base::PathToUtf8(dataDir));
        if (target == "terms") return open(website + "/terminos");
        if (target == "forgot") return open(website + "/olvide");
        if (target == "privacy") return open(website + "/privacidad");
        // An unknown name's own text is not passed on to `open`.
        return open(website);
      };
}

}  // namespace velotrand::app
