// One line of history.jsonl: an event that decodes is written back as one
// line (no line end inside) that decodes to the same event.

#include <cstdint>
#include <string>

#include "agent/event.h"
#include "fuzz_check.h"

namespace agent = velotrand::agent;
using velotrand::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto event = agent::DecodeEventLine(velotrand::fuzz::Text(data, size));
  if (!event) return 0;

  const std::string line = agent::EncodeEventLine(*event);
  Check(line.find_first_of("\r\n") == std::string::npos, "an event is written as one line");
  auto reread = agent::DecodeEventLine(line);
  Check(reread.has_value(), "a written line decodes");
  Check(*reread == *event, "a written line decodes to the same event");
  return 0;
}
