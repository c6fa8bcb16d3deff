/*
 * Looks up built-in page files by exact name in a linear search; PageText gives an empty view when
 * "index.html" is absent.
 */
#include "ui/page_text.h"

namespace velotrand::ui {

std::optional<std::string_view> FindPageFile(std::string_view name) {
  for (const PageFile& file : PageFiles()) {
    if (file.name == name) return file.text;
  }
  return std::nullopt;
}

std::string_view PageText() { return FindPageFile("index.html").value_or(std::string_view()); }

}  // namespace velotrand::ui
