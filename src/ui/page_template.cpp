/*
 * Splits a page into literals and placeholders once, then fills it in as often as needed. Parse
 * runs a Scanner, a small state machine that follows HTML and script syntax byte by byte and
 * records the kind of place each placeholder stands in, or fails where no escaping is defined.
 * Render relies on those recorded places to choose between EscapeHtml and EscapeScriptString, and
 * does not look at the syntax again. A new kind of place therefore needs a change in both
 * currentPlace and Render.
 */
#include "ui/page_template.h"

#include <cctype>
#include <cstdio>
#include <optional>

#include "base/utf.h"

namespace velotrand::ui {

namespace {

// Only the text is folded, so the prefix has to be given in lower case. `at` must not exceed
// text.size(), or the subtraction would wrap around.
bool startsWithFolded(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

bool validName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Attributes whose value is an address: the template fixes where it points.
bool addressAttribute(std::string_view name) {
  static constexpr std::string_view names[] = {"action", "background", "cite",   "codebase", "data",      "formaction",
                                               "href",   "manifest",   "poster", "src",      "xlink:href"};
  for (std::string_view known : names) {
    if (name == known) return true;
  }
  return false;
}

// A placeholder in an address goes only after a path of this site ("/p/...",
// not "//host" or "/\\host"), so that no value decides the scheme or the host.
bool sameSitePath(std::string_view value) {
  return value.size() >= 2 && value[0] == '/' && value[1] != '/' && value[1] != '\\';
}

// The value so far matters only for addresses: href="/p/{{Id}}" passes because "/p/" comes first,
// while href="{{Id}}" has an empty value at that point and is refused.
bool attributeTakesText(std::string_view name, std::string_view valueSoFar) {
  if (name.starts_with("on") || name == "style" || name == "srcset") return false;
  return !addressAttribute(name) || sameSitePath(valueSoFar);
}

// Walks the page once, knowing at each byte whether it is in HTML text, in a
// comment, in a tag (and there where in its attributes), or in a script (and
// there in which kind of literal or comment).
class Scanner {
 public:
  Scanner(std::string_view name, std::string_view text) : name_(name), text_(text) {}

  // Bytes collect in `literal` until a placeholder takes them as the text before it. What remains
  // after the last one becomes a piece with no name, so the result always has at least one piece.
  std::expected<std::vector<PageTemplate::Piece>, base::Error> Run() {
    std::vector<PageTemplate::Piece> pieces;
    std::string literal;
    while (at_ < text_.size()) {
      if (text_.compare(at_, 2, "{{") == 0) {
        auto piece = placeholder(std::move(literal));
        if (!piece) return std::unexpected(piece.error());
        pieces.push_back(std::move(*piece));
        // A moved-from string has an unspecified value, so it is cleared before it collects again.
        literal.clear();
        continue;
      }
      literal += text_[at_];
      step();
    }
    pieces.push_back({std::move(literal), "", PageTemplate::Place::kHtmlText});
    return pieces;
  }

 private:
  // kScriptTag is the opening tag of a script; it is walked like kTag, but its '>' leads to
  // kScript instead of kText.
  enum class State { kText, kComment, kTag, kScript, kScriptTag };
  // Where in a tag: its name, between attributes, an attribute's name, after
  // it, before its value, or in its value.
  enum class InTag { kTagName, kBeforeName, kName, kAfterName, kBeforeValue, kQuoted, kUnquoted };

  base::Error error(std::string_view what) const {
    return base::Error("template: " + std::string(name_) + ": " + std::string(what));
  }

  // Expects at_ on "{{". Spaces are trimmed first and then one leading dot, so "{{ .Name }}" gives
  // "Name".
  std::expected<PageTemplate::Piece, base::Error> placeholder(std::string literal) {
    const auto end = text_.find("}}", at_ + 2);
    if (end == std::string_view::npos) return std::unexpected(error("unclosed action"));
    std::string_view inner = text_.substr(at_ + 2, end - at_ - 2);
    while (!inner.empty() && inner.front() == ' ') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
    if (inner.starts_with('.')) inner.remove_prefix(1);
    if (!validName(inner)) return std::unexpected(error("bad placeholder {{" + std::string(inner) + "}}"));
    // Jumps past "}}" without calling step, so a placeholder leaves the state as it was, and the
    // text after it continues in the same attribute or string.
    at_ = end + 2;
    auto place = currentPlace();
    if (!place) return std::unexpected(error("placeholder {{" + std::string(inner) + "}} in an unsupported place"));
    return PageTemplate::Piece{std::move(literal), std::string(inner), *place};
  }

  // Gives no place where a value could not be escaped. Inside a tag, only a quoted value that
  // attributeTakesText accepts will do.
  std::optional<PageTemplate::Place> currentPlace() const {
    if (state_ == State::kText) return PageTemplate::Place::kHtmlText;
    if (state_ == State::kTag || state_ == State::kScriptTag) {
      if (inTag_ == InTag::kQuoted && attributeTakesText(attribute_, value_)) return PageTemplate::Place::kAttribute;
      return std::nullopt;
    }
    if (state_ != State::kScript || comment_ != 0) return std::nullopt;
    // Outside any literal the value stands alone, so Render has to add the quotes itself.
    if (quote_ == 0) return PageTemplate::Place::kScriptValue;
    if (quote_ == '"' || quote_ == '\'') return PageTemplate::Place::kScriptString;
    // What is left is a backtick literal, which is refused.
    return std::nullopt;
  }

  void step() {
    const char c = text_[at_];
    switch (state_) {
      case State::kText: text(c); break;
      case State::kComment:
        // Both dashes must come after the opening "<!--", so its own dashes cannot close the
        // comment: in "<!-->" the '>' is at commentBody_ and fails the test, in "<!---->" it is at
        // commentBody_ + 2 and passes.
        if (c == '>' && at_ >= commentBody_ + 2 && text_.compare(at_ - 2, 3, "-->") == 0) state_ = State::kText;
        break;
      case State::kTag:
      case State::kScriptTag: tag(c); break;
      case State::kScript: script(c); break;
    }
    ++at_;
  }

  void text(char c) {
    if (c != '<' || at_ + 1 >= text_.size()) return;
    if (text_.compare(at_, 4, "<!--") == 0) {
      state_ = State::kComment;
      commentBody_ = at_ + 4;
      return;
    }
    const char next = text_[at_ + 1];
    // A '<' followed by anything else, as in "a < b", stays text.
    if (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!') {
      enterTag(startsWithFolded(text_, at_, "<script") ? State::kScriptTag : State::kTag);
    }
  }

  // attribute_ and value_ keep their old contents here. That does no harm, since kQuoted is
  // reached only after startAttribute and kBeforeValue have reset them.
  void enterTag(State state) {
    state_ = state;
    inTag_ = InTag::kTagName;
  }

  void tag(char c) {
    switch (inTag_) {
      case InTag::kQuoted:
        if (c == valueQuote_) {
          inTag_ = InTag::kBeforeName;
        } else {
          value_ += c;
        }
        // Returns past the '>' check below, so title="a > b" does not end the tag.
        return;
      case InTag::kUnquoted:
        // The bytes of an unquoted value are not kept, because placeholders there are refused
        // whatever the value.
        if (isSpace(c)) inTag_ = InTag::kBeforeName;
        break;
      case InTag::kTagName:
        if (isSpace(c) || c == '/') inTag_ = InTag::kBeforeName;
        break;
      case InTag::kBeforeName:
        if (!isSpace(c) && c != '/' && c != '>') startAttribute(c);
        break;
      case InTag::kName:
        if (c == '=') {
          inTag_ = InTag::kBeforeValue;
        } else if (isSpace(c)) {
          inTag_ = InTag::kAfterName;
        } else if (c == '/') {
          inTag_ = InTag::kBeforeName;
        } else if (c != '>') {
          // Folding to lower case lets attributeTakesText recognise ONCLICK or HREF with its
          // lower-case names.
          attribute_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        break;
      case InTag::kAfterName:
        if (c == '=') {
          inTag_ = InTag::kBeforeValue;
        } else if (c == '/') {
          inTag_ = InTag::kBeforeName;
        } else if (!isSpace(c) && c != '>') {
          startAttribute(c);
        }
        break;
      case InTag::kBeforeValue:
        // Also runs for spaces before the quote, so value_ is empty when the value begins.
        value_.clear();
        if (c == '"' || c == '\'') {
          valueQuote_ = c;
          inTag_ = InTag::kQuoted;
        } else if (!isSpace(c) && c != '>') {
          inTag_ = InTag::kUnquoted;
        }
        break;
    }
    // Reached from every tag position except a quoted value.
    if (c == '>') state_ = state_ == State::kScriptTag ? State::kScript : State::kText;
  }

  void startAttribute(char c) {
    attribute_.assign(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    inTag_ = InTag::kName;
  }

  // `skip_` passes over the byte after a backslash or the second byte of a
  // comment's opening or closing, which must not change the state.
  void script(char c) {
    if (skip_) {
      skip_ = false;
      return;
    }
    const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
    if (comment_ == '/') {
      if (c == '\n') comment_ = 0;
    } else if (comment_ == '*') {
      // The closing '/' is skipped, or it could be taken for the start of another comment.
      if (c == '*' && next == '/') comment_ = 0, skip_ = true;
    } else if (quote_ != 0) {
      // In 'it\'s' the backslash makes the next quote pass unseen, so the string ends at the last
      // one.
      if (c == '\\') {
        skip_ = true;
      } else if (c == quote_) {
        quote_ = 0;
      }
    } else if (c == '"' || c == '\'' || c == '`') {
      quote_ = c;
    } else if (c == '/' && (next == '/' || next == '*')) {
      comment_ = next;
      skip_ = true;
    } else if (startsWithFolded(text_, at_, "</script")) {
      // The closing tag is walked as an ordinary tag, so its '>' returns to kText.
      enterTag(State::kTag);
    }
  }

  std::string_view name_;
  std::string_view text_;
  std::size_t at_ = 0;
  State state_ = State::kText;
  InTag inTag_ = InTag::kTagName;
  std::string attribute_;  // the name of the tag's current attribute, in lower case
  std::string value_;      // its value so far
  // The quote that opened the value; the other kind may appear inside it.
  char valueQuote_ = 0;
  std::size_t commentBody_ = 0;  // where the HTML comment's text begins
  char quote_ = 0;               // the quote of the script literal under way
  // '/' in a line comment, '*' in a block comment, 0 outside both.
  char comment_ = 0;
  bool skip_ = false;
};

void appendUnicodeEscape(std::string& out, unsigned code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
  out += buffer;
}

}  // namespace

std::expected<PageTemplate, base::Error> PageTemplate::Parse(std::string_view name, std::string_view text) {
  auto pieces = Scanner(name, text).Run();
  if (!pieces) return std::unexpected(pieces.error());
  return PageTemplate(std::move(*pieces));
}

std::string PageTemplate::Render(const std::map<std::string, std::string, std::less<>>& values) const {
  std::string out;
  for (const Piece& piece : pieces_) {
    out += piece.literal;
    // Only the last piece has no name, since validName refuses an empty one.
    if (piece.name.empty()) continue;
    const auto found = values.find(piece.name);
    // A view into the map's own string, valid because `values` outlives the call.
    const std::string_view value = found == values.end() ? std::string_view() : std::string_view(found->second);
    switch (piece.place) {
      case Place::kHtmlText:
      case Place::kAttribute: out += EscapeHtml(value); break;
      case Place::kScriptString: out += EscapeScriptString(value); break;
      // The value always becomes a string in the script: 5 is written as "5".
      case Place::kScriptValue: out += '"' + EscapeScriptString(value) + '"'; break;
    }
  }
  return out;
}

// Works on whole code points, so U+2028 and U+2029, three bytes each in UTF-8, can be matched as
// single cases.
std::string EscapeScriptString(std::string_view text) {
  std::string out;
  for (char32_t rune : base::DecodeUtf8(text)) {
    switch (rune) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\'': out += "\\'"; break;
      // With '<' and '/' escaped, a value holding "</script>" cannot end the element it stands in.
      case U'<':
      case U'>':
      case U'&':
      case U'`':
      case U'+':
      case U'/':
      case U'\u2028':
      case U'\u2029':
      case U'\u007f': appendUnicodeEscape(out, rune); break;
      default:
        if (rune < 0x20) {
          appendUnicodeEscape(out, rune);
        } else {
          base::AppendUtf8(out, rune);
        }
    }
  }
  return out;
}

// Going byte by byte is enough, because the characters replaced are ASCII and never occur inside a
// longer UTF-8 sequence. One pass also means that the '&' of an inserted entity is not escaped
// again. Quotes are replaced because Render uses this for attribute values too.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (char c : base::ValidUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      // The UTF-8 bytes of U+FFFD, the replacement character.
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace velotrand::ui
