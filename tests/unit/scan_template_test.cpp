// What is typed for a scan: the template with its placeholders, the group
// separator and the breaks inside a value, and the suffix after it all.

#include <gtest/gtest.h>

#include <chrono>

#include "agent/scan_template.h"
#include "config/file_format.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;

// 2026-03-05 14:07:09 in the test's local time.
base::TimePoint localMoment() {
  std::tm tm{};
  // A tm counts years from 1900 and months from 0, so 126 and 2 give March 2026. The -1 lets
  // mktime find out whether daylight saving applies; a fixed 0 or 1 could shift the hour in some
  // zones.
  tm.tm_year = 126, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 14, tm.tm_min = 7, tm.tm_sec = 9, tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The quantity is 3 unless a case gives its own. An empty optional is a case apart from 0: the
// template types 1 for it, but types 0 as 0.
ScanFacts scan(std::string value, std::optional<std::int64_t> quantity = 3) {
  return {std::move(value), quantity, "EAN_13", "Lector de Ana", "Caja 1", localMoment()};
}

// Runs the whole path from template to keystrokes: expansion with the scan's facts, then the plan
// with suffix and options, then the plan as readable text. In that text ⇥ is Tab, ↵ is Enter and ␝
// is the group separator typed as Ctrl+].
std::string typed(std::string_view text, const ScanFacts& facts, std::string_view suffix = "none",
                  typer::PlanOptions options = {}) {
  return typer::KeysText(typer::Plan(ExpandTemplate(text, facts), suffix, options));
}

// Expansion goes over the template once and leaves the value alone: a scanned "{tab}{cantidad}" is
// typed as those letters. Doubled braces are read from the left, so "{{{valor}}}" is a literal
// brace, the placeholder and a literal brace, which gives "{A1}". Quantities go through unchanged,
// negative ones and the largest 64-bit number included.
TEST(ScanTemplate, FillsItsPlaceholders) {
  struct Case {
    const char* text;
    ScanFacts facts;
    const char* want;
  } cases[] = {
      {"{valor}", scan("7501031311309"), "7501031311309"},
      {"{valor}{tab}{cantidad}{enter}", scan("7501031311309"), "7501031311309⇥3↵"},
      {"REF-{valor}", scan("A1"), "REF-A1"},
      {"{cantidad}x {valor}", scan("A1", std::nullopt), "1x A1"},
      {"{cantidad}|{valor}", scan("A1", 0), "0|A1"},
      {"{cantidad}|{valor}", scan("A1", -2), "-2|A1"},
      {"{cantidad}|{valor}", scan("A1", INT64_MAX), "9223372036854775807|A1"},
      {"{tipo};{telefono};{sesion};{valor}", scan("A1"), "EAN_13;Lector de Ana;Caja 1;A1"},
      {"{fecha} {hora} {valor}", scan("A1"), "05/03/2026 14:07:09 A1"},
      {"{{{valor}}}", scan("A1"), "{A1}"},
      {"{valor}", scan("{tab}{cantidad}"), "{tab}{cantidad}"},
      {"[{valor}]", scan(""), "[]"},
      {"{valor}{valor}", scan("7"), "77"},
      {"ñ{valor}ü", scan("Ω"), "ñΩü"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typed(c.text, c.facts), c.want) << c.text;
  }
}

// The options act on characters that come from the value, and the template's own keys are typed
// whatever they say. With default options "A\tB\r\nC" loses its breaks, yet the {enter} after it
// remains. With breaksAsKeys the pair "\r\n" is one Enter, not two. The suffix comes last, after
// any key that the template ends with.
TEST(ScanTemplate, TheSuffixAndTheValueRulesApplyAroundIt) {
  const typer::PlanOptions gsText{.groupSeparator = typer::GroupSeparator::kText, .separatorText = "{GS}"};
  const typer::PlanOptions gsKeys{.groupSeparator = typer::GroupSeparator::kKeys};
  const typer::PlanOptions breaks{.breaksAsKeys = true};
  // The literal is split after each \x1d because a hex escape takes in all hex digits that follow
  // it: "\x1d10" would be read as one escape too large for a char. Keep the split when changing
  // these values.
  const std::string gs1 =
      "0107501031311309\x1d"
      "10LOTE7\x1d"
      "21SERIE";
  struct Case {
    const char* what;
    const char* text;
    std::string value;
    const char* suffix;
    typer::PlanOptions options;
    const char* want;
  } cases[] = {
      {"GS dropped, as always", "{valor}", gs1, "enter", {}, "010750103131130910LOTE721SERIE↵"},
      {"GS as text", "{valor}", gs1, "enter", gsText, "0107501031311309{GS}10LOTE7{GS}21SERIE↵"},
      {"GS as Ctrl+]", "{valor}", gs1, "tab", gsKeys, "0107501031311309␝10LOTE7␝21SERIE⇥"},
      {"GS in a template", "{valor}{tab}{cantidad}",
       "A\x1d"
       "B",
       "enter", gsKeys, "A␝B⇥3↵"},
      {"a control character text drops it",
       "{valor}",
       "A\x1d"
       "B",
       "none",
       {.groupSeparator = typer::GroupSeparator::kText, .separatorText = "<\x01>"},
       "A<>B"},
      {"breaks dropped, template keys kept", "{valor}{enter}", "A\tB\r\nC", "none", {}, "ABC↵"},
      {"breaks as keys inside the value", "{valor}{tab}{cantidad}", "A\tB\r\nC", "enter", breaks, "A⇥B↵C⇥3↵"},
      {"other control characters stay dropped", "{valor}",
       "A\x1e"
       "B\x04"
       "C",
       "none", gsKeys, "ABC"},
      {"no suffix", "{valor}{tab}", "A", "none", {}, "A⇥"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typed(c.text, scan(c.value), c.suffix, c.options), c.want) << c.what;
  }
}

// A null fault means the template is accepted. "{{valor}}" is refused because doubled braces make
// it plain text, which leaves no placeholder for the value, and "{VALOR}" because names count with
// their case. The length limit includes the placeholder itself: 7 characters of "{valor}" plus 193
// make 200 and pass, one more is refused.
TEST(ScanTemplate, AFaultyTemplateIsNamedAndTypesTheValueAlone) {
  struct Case {
    std::string text;
    const char* fault;
  } cases[] = {
      {"{valor}", nullptr},
      {"{valor}{tab}{cantidad}{enter}", nullptr},
      {"{{{valor}}}", nullptr},
      {"{valor}{precio}",
       "La plantilla tiene un campo desconocido: «{precio}». Use {valor}, {cantidad}, {tipo}, {telefono}, "
       "{sesion}, {fecha}, {hora}, {tab} o {enter}; para una llave escriba {{ o }}. No se guardó nada."},
      {"{VALOR}",
       "La plantilla tiene un campo desconocido: «{VALOR}». Use {valor}, {cantidad}, {tipo}, {telefono}, "
       "{sesion}, {fecha}, {hora}, {tab} o {enter}; para una llave escriba {{ o }}. No se guardó nada."},
      {"{valor", "La plantilla tiene una llave sin cerrar: para una llave suelta escriba {{ o }}. No se guardó nada."},
      {"{valor}}",
       "La plantilla tiene una llave sin cerrar: para una llave suelta escriba {{ o }}. No se guardó nada."},
      {"{cantidad}", "La plantilla debe incluir {valor}. No se guardó nada."},
      {"{{valor}}", "La plantilla debe incluir {valor}. No se guardó nada."},
      {"", "La plantilla debe incluir {valor}. No se guardó nada."},
      {"{valor}\t",
       "La plantilla no admite caracteres de control: use {tab} o {enter} para esas teclas. "
       "No se guardó nada."},
      {"{valor}" + std::string(193, 'x'), nullptr},
      {"{valor}" + std::string(194, 'x'), "La plantilla admite hasta 200 caracteres. No se guardó nada."},
  };
  for (const auto& c : cases) {
    const auto fault = TemplateFault(c.text);
    // An accepted template is compared as an empty message, so a case without a fault also fails
    // when an unexpected message appears.
    EXPECT_EQ(fault.value_or(""), c.fault ? c.fault : "") << c.text;
    // Expansion must not depend on the template having been checked before. Given a faulty one, it
    // types the bare value, so a scan still reaches the window.
    if (c.fault) EXPECT_EQ(typed(c.text, scan("A1")), "A1") << c.text;
  }
}

}  // namespace
}  // namespace velotrand::agent
