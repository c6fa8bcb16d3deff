#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "typer/typer.h"

namespace velotrand::agent {

// What a template may say about one scan.
struct ScanFacts {
  std::string Value;
  std::optional<std::int64_t> Quantity;  // absent: one unit
  std::string Symbology;
  std::string Phone;
  std::string Session;
  base::TimePoint At;
};

// Why `text` cannot serve as the typing template, as a sentence for the user;
// nothing when it can. A template holds {valor}, the other known placeholders,
// {{ and }} for braces and no control characters, in at most 200 characters.
std::optional<std::string> TemplateFault(std::string_view text);

// The pieces to type for a scan: the template's text with its placeholders filled
// in, {tab} and {enter} as keys. A template with a fault gives the value alone.
std::vector<typer::Piece> ExpandTemplate(std::string_view text, const ScanFacts& scan);

}  // namespace velotrand::agent
