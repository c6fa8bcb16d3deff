#include "base/utf.h"
#include "window/foreground.h"
#include "window/lower_case.h"

namespace velotrand::window {

bool Allowed(std::string_view title, std::string_view filter) {
  const std::string_view trimmed = base::TrimSpace(filter);
  if (trimmed.empty()) return true;
  return ToLower(title).find(ToLower(trimmed)) != std::string::npos;
}

}  // namespace velotrand::window
