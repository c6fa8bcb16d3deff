// Connect links and typed connection codes: a link that parses carries a code
// in normal form, and the plain link with that code parses to the same code.

#include <cstdint>
#include <string>

#include "agent/connect_link.h"
#include "fuzz_check.h"

namespace agent = velotrand::agent;
using velotrand::fuzz::Check;

namespace {

constexpr char kDefaultCloud[] = "https://api.velotrand.com";

void checkCode(std::string_view typed) {
  const std::string code = agent::NormalizeCode(typed);
  if (code.empty()) return;
  Check(code.size() == 8, "a normal code has 8 characters");
  Check(agent::NormalizeCode(code) == code, "a normal code stays as it is");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velotrand::fuzz::Text(data, size);
  checkCode(text);

  auto link = agent::ParseConnectLink(text, kDefaultCloud);
  if (!link) return 0;
  Check(agent::IsConnectLink(text), "a link that parses passes the prefix test");
  Check(agent::NormalizeCode(link->Code) == link->Code && !link->Code.empty(), "a link's code is in normal form");
  Check(link->BaseURL.empty() || link->Warning.empty(), "a link names the default cloud or warns, not both");

  auto plain = agent::ParseConnectLink("velotrand://conectar?code=" + link->Code, kDefaultCloud);
  Check(plain.has_value() && plain->Code == link->Code && plain->BaseURL.empty() && plain->Warning.empty(),
        "the plain link with the same code parses to that code alone");
  return 0;
}
