/*
 * Checks both values before building anything, then puts them in with two passes over the page.
 */
#include "ui/page_fill.h"

namespace velotrand::ui {

namespace {

bool plainValue(std::string_view value) {
  for (char c : value) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '-' && c != '_') return false;
  }
  return true;
}

// The search resumes after each placeholder in the source text, so inserted values are not
// searched in this pass.
std::string replaceAll(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, from)) {
    out.append(text, from, at - from).append(value);
    from = at + placeholder.size();
  }
  return out.append(text, from);
}

}  // namespace

std::expected<std::string, base::Error> FillPage(std::string_view page, std::string_view token, std::string_view key) {
  for (const auto& [name, value] : {std::pair{"{{Token}}", token}, std::pair{"{{Key}}", key}}) {
    if (!plainValue(value)) {
      return std::unexpected(base::Error(std::string("page: the value for ") + name +
                                         " holds a character other than an ASCII letter, a digit, '-' or '_'"));
    }
  }
  // The second pass also reads the inserted token, but plainValue has ruled out braces, so the
  // token cannot contain "{{Key}}".
  return replaceAll(replaceAll(page, "{{Token}}", token), "{{Key}}", key);
}

}  // namespace velotrand::ui
