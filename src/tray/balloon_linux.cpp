#include "base/log.h"
#include "base/spawn.h"
#include "tray/balloon.h"

namespace velotrand::tray {

// A desktop notification when the desktop offers one, else a log line.
std::expected<void, base::Error> balloon(const std::string& title, const std::string& text) {
  if (!base::StartProgram("notify-send", {"--app-name=Velotrand", title, text})) {
    base::Logf("%s: %s", title, text);
  }
  return {};
}

}  // namespace velotrand::tray
