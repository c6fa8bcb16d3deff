#include "ui/history_csv.h"

#include <array>
#include <chrono>
#include <string_view>

#include "agent/event.h"
#include "base/local_time.h"

namespace velotrand::ui {

namespace {

constexpr char kBOM[] = "\xEF\xBB\xBF";
constexpr std::array<std::string_view, 10> kHeader = {"fecha",   "hora",    "teléfono", "valor", "resultado",
                                                      "detalle", "ventana", "cantidad", "tipo",  "escrito"};

// Excel runs a cell that starts with one of these as a formula.
bool formulaStart(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// Every field is quoted, so a separator, a quote or a line break in any value
// can never shift the columns.
void addField(std::string& out, std::string_view text, bool first = false) {
  if (!first) out += ';';
  out += '"';
  if (formulaStart(text)) out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string twoDigits(int n) { return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)}; }

std::string fourDigits(int n) { return twoDigits(n / 100) + twoDigits(n % 100); }

std::string_view resultText(std::string_view outcome) {
  if (outcome == agent::kTyped) return "Escrito";
  if (outcome == agent::kHeld) return "Retenido";
  if (outcome == agent::kPaused) return "En pausa";
  if (outcome == agent::kFailed) return "No se escribió";
  return "";
}

}  // namespace

std::string CsvStart() {
  std::string out = kBOM;
  for (std::size_t i = 0; i < kHeader.size(); ++i) addField(out, kHeader[i], i == 0);
  out += "\r\n";
  return out;
}

std::string CsvRecord(const agent::Event& event) {
  const std::tm tm =
      base::ToLocalTime(std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(event.At))).tm;
  std::string out;
  addField(out, twoDigits(tm.tm_mday) + "/" + twoDigits(tm.tm_mon + 1) + "/" + fourDigits(tm.tm_year + 1900), true);
  addField(out, twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec));
  addField(out, event.From);
  addField(out, event.Value);
  addField(out, resultText(event.Outcome));
  addField(out, event.Detail);
  addField(out, event.Window);
  addField(out, event.Quantity ? std::to_string(*event.Quantity) : "");
  addField(out, event.Symbology);
  addField(out, event.Typed);
  out += "\r\n";
  return out;
}

std::string CsvFileName(archive::Date from, archive::Date to) {
  return "velotrand-escaneos-" + archive::DateText(from) + "-" + archive::DateText(to) + ".csv";
}

}  // namespace velotrand::ui
