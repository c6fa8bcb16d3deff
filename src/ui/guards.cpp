#include "ui/guards.h"

#include "ui/replies.h"

namespace velotrand::ui {

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return diff == 0;
}

std::expected<std::pair<std::string, std::string>, base::Error> SplitHostPort(std::string_view hostport) {
  const auto bad = [&](std::string_view why) {
    return std::unexpected(base::Error("address " + std::string(hostport) + ": " + std::string(why)));
  };
  std::string_view host;
  std::size_t colon = 0;
  if (hostport.starts_with('[')) {
    const auto close = hostport.find(']');
    if (close == std::string_view::npos) return bad("missing ']' in address");
    if (close + 1 >= hostport.size() || hostport[close + 1] != ':') return bad("missing port in address");
    host = hostport.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = hostport.rfind(':');
    if (colon == std::string_view::npos) return bad("missing port in address");
    host = hostport.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return bad("too many colons in address");
  }
  return std::pair{std::string(host), std::string(hostport.substr(colon + 1))};
}

namespace {

bool loopbackHost(const Request& request) {
  if (request.HeaderCount("Host") != 1) return false;
  const auto split = SplitHostPort(request.HeaderValue("Host"));
  return split && (split->first == "127.0.0.1" || split->first == "localhost");
}

void setIfAbsent(Reply& reply, std::string_view name, std::string value) {
  if (reply.HeaderValue(name).empty()) reply.SetHeader(name, std::move(value));
}

}  // namespace

std::optional<Reply> foreignHostRefusal(const Request& head) {
  if (loopbackHost(head)) return std::nullopt;
  return plainText(403, kOnlyThisPC);
}

void addPageSafety(Reply& reply) {
  setIfAbsent(reply, "X-Frame-Options", "DENY");
  setIfAbsent(reply, "Cache-Control", "no-store");
}

Endpoint hostCheck(Endpoint next) {
  return [next = std::move(next)](const Request& request, const base::Context& ctx) {
    std::optional<Reply> refusal = foreignHostRefusal(request);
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
