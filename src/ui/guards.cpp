/*
 * Decides which requests may reach the server, by their Host header and by a token, and adds
 * protective headers to replies. hostCheck wraps an endpoint, which runs only when there is no
 * refusal; its reply and the refusal both pass through addPageSafety. tokenCheck builds a separate
 * check, where an empty result lets the request go on.
 */
#include "ui/guards.h"

#include <utility>

#include "ui/replies.h"

namespace velotrand::ui {

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A bit set in diff stays set, so the loop needs no early exit and its length does not tell
    // where the texts differ.
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return diff == 0;
}

bool NamesThisPC(std::string_view host, std::uint16_t port) {
  // Without this test "localhost:0" would pass for a server whose port is not set.
  if (port == 0) return false;
  const std::string colonPort = ":" + std::to_string(port);
  // With port 8080, "localhost:8080" leaves "localhost" to compare, while "localhost" alone and
  // "localhost:08080" are refused.
  if (!host.ends_with(colonPort)) return false;
  host.remove_suffix(colonPort.size());
  return host == "127.0.0.1" || host == "localhost";
}

namespace {

void setIfAbsent(Reply& reply, std::string_view name, std::string value) {
  if (reply.HeaderValue(name).empty()) reply.SetHeader(name, std::move(value));
}

}  // namespace

std::optional<Reply> foreignHostRefusal(const Request& head, std::uint16_t port) {
  // A repeated Host header is refused even when its values are right, as it would be unclear which
  // one counts.
  if (head.HeaderCount("Host") == 1 && NamesThisPC(head.HeaderValue("Host"), port)) return std::nullopt;
  return plainText(403, kOnlyThisPC);
}

void addPageSafety(Reply& reply) {
  setIfAbsent(reply, "X-Frame-Options", "DENY");
  setIfAbsent(reply, "Cache-Control", "no-store");
}

Endpoint hostCheck(Endpoint next, std::uint16_t port) {
  return [next = std::move(next), port](const Request& request, const base::Context& ctx) {
    std::optional<Reply> refusal = foreignHostRefusal(request, port);
    Reply reply = refusal ? std::move(*refusal) : next(request, ctx);
    addPageSafety(reply);
    return reply;
  };
}

Check tokenCheck(std::string token) {
  return [token = std::move(token)](const Request& head) -> std::optional<Reply> {
    if (ConstantTimeEqual(head.HeaderValue("X-Agent-Token"), token)) return std::nullopt;
    return plainText(403, kOpenFromShortcut);
  };
}

}  // namespace velotrand::ui
