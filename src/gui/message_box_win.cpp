/*
 * Shows a system message box with no owner window; MessageBoxW takes the text before the title.
 */
#include <windows.h>

#include "base/wide_win.h"
#include "gui/message_box.h"

namespace velotrand::gui {

int messageBox(const std::string& title, const std::string& text, unsigned flags) {
  return ::MessageBoxW(nullptr, base::Widen(text).c_str(), base::Widen(title).c_str(), flags);
}

}  // namespace velotrand::gui
