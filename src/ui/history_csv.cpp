/*
 * Builds the pieces of a CSV export: a start with the header, one line per event, and a file name.
 * The functions share no state, so joining the pieces in order is left to the caller. Each cell
 * passes through addField, which deals with separators, quotes and formula starts in one place.
 * The order of the addField calls in CsvRecord has to stay the same as the order of kHeader.
 */
#include "ui/history_csv.h"

#include <algorithm>
#include <array>
#include <cstdio>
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
  // The apostrophe makes the cell plain text: -5 is written as "'-5".
  if (formulaStart(text)) out += '\'';
  for (const char c : text) {
    // A quote inside a quoted field is doubled, so 5" is written as "5""".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// printf-style text of at most 31 bytes.
template <class... Args>
std::string formatted(const char* format, Args... args) {
  char text[32];
  // snprintf returns the length the full text needs, or a negative number on failure; the clamp to
  // 0..31 keeps the string inside the buffer.
  const int n = std::snprintf(text, sizeof text, format, args...);
  return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

// An outcome outside these four gives an empty cell rather than an error.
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
  // Flooring drops the fraction before the conversion, so 12:00:00.9 shows as 12:00:00.
  const std::tm tm =
      base::ToLocalTime(std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(event.At))).tm;
  std::string out;
  // tm counts months from 0 and years from 1900: tm_mon 0 and tm_year 100 give 01/2000.
  addField(out, formatted("%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900), true);
  addField(out, formatted("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec));
  addField(out, event.From);
  addField(out, event.Value);
  addField(out, resultText(event.Outcome));
  addField(out, event.Detail);
  addField(out, event.Window);
  // An event without a quantity gets an empty cell, which keeps it apart from a quantity of 0.
  addField(out, event.Quantity ? std::to_string(*event.Quantity) : "");
  addField(out, event.Symbology);
  addField(out, event.Typed);
  out += "\r\n";
  return out;
}

std::string CsvFileName(archive::Date from, archive::Date to) {
  std::string days = archive::DateText(from);
  if (to != from) days += "-" + archive::DateText(to);
  return "velotrand-escaneos-" + days + ".csv";
}

}  // namespace velotrand::ui
