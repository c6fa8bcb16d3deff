/*
 * Checks the user's typing template and turns it into pieces for the typer. parse splits the text
 * into tokens, each a literal text or a Field, and both public functions rest on it. TemplateFault
 * adds the rules on length, control characters and the required {valor}; ExpandTemplate runs it
 * first and, when it finds nothing, has fill replace each Field with a fact of the scan or a key.
 * No state is kept between calls.
 */
#include "agent/scan_template.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <expected>
#include <variant>

#include "base/format.h"
#include "base/local_time.h"
#include "base/utf.h"
#include "config/file_format.h"

namespace velotrand::agent {

namespace {

// A new placeholder needs a value here, an entry in kFields, a case in fill and a mention in
// kUnknownField.
enum class Field { kValue, kQuantity, kSymbology, kPhone, kSession, kDate, kTime, kTab, kEnter };

struct Named {
  std::string_view name;
  Field field;
};

constexpr std::array kFields{
    Named{"valor", Field::kValue},    Named{"cantidad", Field::kQuantity}, Named{"tipo", Field::kSymbology},
    Named{"telefono", Field::kPhone}, Named{"sesion", Field::kSession},    Named{"fecha", Field::kDate},
    Named{"hora", Field::kTime},      Named{"tab", Field::kTab},           Named{"enter", Field::kEnter},
};

constexpr char kUnknownField[] =
    "La plantilla tiene un campo desconocido: «{%s}». Use {valor}, {cantidad}, {tipo}, {telefono}, {sesion}, "
    "{fecha}, {hora}, {tab} o {enter}; para una llave escriba {{ o }}. No se guardó nada.";
constexpr char kUnclosedBrace[] =
    "La plantilla tiene una llave sin cerrar: para una llave suelta escriba {{ o }}. No se guardó nada.";
constexpr char kNoValue[] = "La plantilla debe incluir {valor}. No se guardó nada.";
constexpr char kTooLong[] = "La plantilla admite hasta 200 caracteres. No se guardó nada.";
constexpr char kControlCharacter[] =
    "La plantilla no admite caracteres de control: use {tab} o {enter} para esas teclas. No se guardó nada.";

// A template read into its literal texts and placeholders.
using Token = std::variant<std::string, Field>;

std::expected<std::vector<Token>, std::string> parse(std::string_view text) {
  std::vector<Token> tokens;
  std::string literal;
  const auto flush = [&] {
    // Leaves literal empty for the next run, and adds no token for an empty one: {valor}{enter}
    // gives two tokens.
    if (!literal.empty()) tokens.emplace_back(std::exchange(literal, {}));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Doubled braces are tested before single ones. In {{{valor}}} the first two give a literal
    // brace, the third opens the placeholder, and the two left after its end give the closing
    // literal.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      literal += c;
      ++i;
    } else if (c == '}') {
      return std::unexpected(kUnclosedBrace);
    } else if (c == '{') {
      const std::size_t end = text.find_first_of("{}", i + 1);
      // Finding another opening brace first, as in {val{or}, counts as unclosed too.
      if (end == std::string_view::npos || text[end] != '}') return std::unexpected(kUnclosedBrace);
      const std::string_view name = text.substr(i + 1, end - i - 1);
      // The name must match exactly: {Valor}, { valor } and {} are all unknown.
      const auto known = std::ranges::find(kFields, name, &Named::name);
      if (known == kFields.end()) return std::unexpected(base::Fmt(kUnknownField, std::string(name)));
      flush();
      tokens.emplace_back(known->field);
      // Moves to the closing brace; the loop's own step then passes it.
      i = end;
    } else {
      literal += c;
    }
  }
  flush();
  return tokens;
}

// Tab and line breaks fall in this range, so they can only be given as placeholders.
bool control(char32_t c) { return c < 0x20 || c == 0x7F; }

std::string localStamp(base::TimePoint at, const char* format) {
  const auto local = base::ToLocalTime(std::chrono::system_clock::to_time_t(at)).tm;
  // The two formats used give 10 characters, for a four-digit year, and 8, so 32 bytes are enough.
  char text[32] = {};
  std::strftime(text, sizeof text, format, &local);
  return text;
}

typer::Piece fill(Field field, const ScanFacts& scan) {
  switch (field) {
    case Field::kValue: return {scan.Value};
    case Field::kQuantity: return {std::to_string(scan.Quantity.value_or(1))};
    case Field::kSymbology: return {scan.Symbology};
    case Field::kPhone: return {scan.Phone};
    case Field::kSession: return {scan.Session};
    case Field::kDate: return {localStamp(scan.At, "%d/%m/%Y")};
    case Field::kTime: return {localStamp(scan.At, "%H:%M:%S")};
    // A key piece has an empty text; the key is its second member.
    case Field::kTab: return {"", typer::kVirtualTab};
    case Field::kEnter: return {"", typer::kVirtualEnter};
  }
  return {};
}

}  // namespace

std::optional<std::string> TemplateFault(std::string_view text) {
  const std::u32string characters = base::DecodeUtf8(text);
  // Counted in code points, not bytes, so ñ counts as one.
  if (characters.size() > config::kMaxTemplateChars) return kTooLong;
  if (std::ranges::any_of(characters, control)) return kControlCharacter;
  auto tokens = parse(text);
  if (!tokens) return tokens.error();
  // Looks for the token, not the letters: {{valor}} is literal text and does not count.
  if (std::ranges::find(*tokens, Token{Field::kValue}) == tokens->end()) return kNoValue;
  return std::nullopt;
}

std::vector<typer::Piece> ExpandTemplate(std::string_view text, const ScanFacts& scan) {
  // TemplateFault has parsed the same text, so past this line parse succeeds and tokens can be
  // dereferenced.
  if (TemplateFault(text)) return {{scan.Value}};
  const auto tokens = parse(text);
  std::vector<typer::Piece> pieces;
  for (const Token& token : *tokens) {
    if (const auto* literal = std::get_if<std::string>(&token)) {
      pieces.push_back({*literal});
    } else {
      pieces.push_back(fill(std::get<Field>(token), scan));
    }
  }
  return pieces;
}

}  // namespace velotrand::agent
