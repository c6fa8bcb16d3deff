#include "report/masking.h"

#include <vector>

#include "base/utf.h"

namespace velotrand::report {

std::string MaskValue(std::string_view value) {
  std::vector<std::size_t> starts;  // where each character begins
  for (std::size_t at = 0; at < value.size(); at += base::DecodeRune(value.substr(at)).size) starts.push_back(at);
  if (starts.size() <= kShownCharacters) return std::string(value);
  const std::size_t hidden = starts.size() - kShownCharacters;
  return std::string(hidden, '*') + std::string(value.substr(starts[hidden]));
}

agent::Event MaskEvent(agent::Event event) {
  event.Value = MaskValue(event.Value);
  if (!event.Typed.empty()) event.Typed = MaskValue(event.Typed);
  return event;
}

}  // namespace velotrand::report
