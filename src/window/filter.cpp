/*
 * Matches a window title against the filter as a case-blind substring, so " NOTAS " lets «Bloc de
 * notas» through.
 */
#include "base/utf.h"
#include "base/lower_case.h"
#include "window/foreground.h"

namespace velotrand::window {

bool Allowed(std::string_view title, std::string_view filter) {
  const std::string_view trimmed = base::TrimSpace(filter);
  if (trimmed.empty()) return true;
  return base::ToLower(title).find(base::ToLower(trimmed)) != std::string::npos;
}

}  // namespace velotrand::window
