#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velotrand::ui {

// An HTML page with "{{Name}}" placeholders, each escaped for where it stands:
// HTML text, a quoted attribute value, a JavaScript string inside <script>, or
// a JavaScript value inside <script> (written as a quoted string). Refused when
// parsing: placeholders elsewhere inside a tag, in a comment, in a JavaScript
// template literal, in an event handler or style attribute, in srcset, and in
// an address attribute before its value has named a path of this site.
class PageTemplate {
 public:
  PageTemplate() = default;
  static std::expected<PageTemplate, base::Error> Parse(std::string_view name, std::string_view text);

  // Missing values render as empty text.
  std::string Render(const std::map<std::string, std::string, std::less<>>& values) const;

  enum class Place { kHtmlText, kAttribute, kScriptString, kScriptValue };
  struct Piece {
    std::string literal;  // written before the placeholder
    std::string name;     // empty for the last piece
    Place place = Place::kHtmlText;
  };

 private:
  explicit PageTemplate(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
  std::vector<Piece> pieces_;
};

// For inside a JavaScript string literal that sits in an HTML <script>.
std::string EscapeScriptString(std::string_view text);
// For HTML text.
std::string EscapeHtml(std::string_view text);

}  // namespace velotrand::ui
