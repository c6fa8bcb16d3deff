/*
 * Recognises a connect link by its scheme alone; what follows the colon is not checked.
 */
#include "ui/connect_link.h"

#include "base/utf.h"

namespace velotrand::ui {

bool IsConnectLink(std::string_view text) {
  return base::AsciiLower(base::TrimSpace(text)).starts_with("velotrand:");
}

}  // namespace velotrand::ui
