#include <cstdio>

#include "gui/message_box.h"

namespace velotrand::gui {

// No tray or message boxes on Linux yet: the text goes to standard output.
int messageBox(const std::string& title, const std::string& text, unsigned) {
  std::printf("%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stdout);
  return 1;  // OK
}

}  // namespace velotrand::gui
