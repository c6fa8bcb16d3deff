/*
 * Serves the HTTP operations that arm, list and clear simulated faults, and reports request
 * counts. A POST body is read into local variables, checked, and turned into a RestFault or
 * StreamFault; the first bad value ends the request with an error reply and nothing is armed. REST
 * rules go straight to Faults, while stream rules go through Cloud, which is also told whether to
 * wait for a connection. The rules themselves live in Faults, so the handlers keep no state
 * between requests.
 */
#include <array>
#include <utility>

#include "base/json.h"
#include "json_input.h"
#include "routes.h"

namespace velotrand::devcloud {

namespace {

using base::json::ObjectReader;
using base::json::Value;

// Two minutes; the bound also makes the later narrowing to int lossless.
constexpr std::int64_t kMaxDelayMs = 120'000;

// Normal is missing on purpose: bodyName falls back to "normal" for it, and parseBody refuses that
// word in a request.
constexpr std::array<std::pair<FaultBody, std::string_view>, 4> kBodies{{
    {FaultBody::Error, "error"},
    {FaultBody::Empty, "empty"},
    {FaultBody::Html, "html"},
    {FaultBody::Raw, "raw"},
}};

std::string_view bodyName(FaultBody body) {
  for (const auto& [b, name] : kBodies) {
    if (b == body) return name;
  }
  return "normal";
}

std::optional<FaultBody> parseBody(std::string_view name) {
  for (const auto& [b, n] : kBodies) {
    if (n == name) return b;
  }
  return std::nullopt;
}

// "count": how many requests or connections a rule applies to; 0 means until cleared.
std::expected<int, base::Error> remainingFrom(std::int64_t count) {
  // The upper bound keeps the cast to int lossless.
  if (count < 0 || count > 1'000'000) return std::unexpected(InvalidRequest("\"count\" fuera de rango."));
  // 0 becomes -1 because Faults counts down only positive values, so a negative one is never used
  // up. A count of 3 stays 3 and covers three uses.
  return count == 0 ? -1 : static_cast<int>(count);
}

std::expected<Value, base::Error> body(const Request& request) { return ReadBody(request, true); }

// Fills the answer part of a REST rule: its status and the kind of body.
std::expected<void, base::Error> settleAnswer(RestFault& fault, std::int64_t status, const std::string& bodyText) {
  // 0 means no status was given. 101 is refused because it announces a protocol switch, which a
  // plain reply cannot carry out.
  if (status != 0 && (status < 100 || status > 599 || status == 101)) {
    return std::unexpected(InvalidRequest("\"status\" debe ser un estado HTTP."));
  }
  fault.status = static_cast<int>(status);
  if (bodyText.empty()) {
    // Without a body name the status decides: 503 gives an error body, 204 an empty one, and 0
    // keeps the normal answer.
    fault.body = status >= 300 ? FaultBody::Error : status > 0 ? FaultBody::Empty : FaultBody::Normal;
    // Reads delayMs, so the caller must store the delay before calling. A rule with neither delay,
    // status nor body is refused here.
    if (fault.body == FaultBody::Normal && fault.delayMs == 0) {
      return std::unexpected(InvalidRequest("la falla no hace nada: indique \"delay_ms\", \"status\" o \"body\"."));
    }
    return {};
  }
  const auto kind = parseBody(bodyText);
  if (!kind) return std::unexpected(InvalidRequest("\"body\" es error, empty, html o raw."));
  fault.body = *kind;
  // An error body cannot guess its status, unlike the other kinds, which get one below.
  if (fault.status == 0 && fault.body == FaultBody::Error) {
    return std::unexpected(InvalidRequest("un cuerpo de error necesita \"status\"."));
  }
  // The HTTP session takes status 0 as "use the router's answer", which would ignore the chosen
  // body. So an empty body gets 204, and html or raw gets 200.
  if (fault.status == 0) fault.status = fault.body == FaultBody::Empty ? 204 : 200;
  return {};
}

// Builds a complete rule or returns the first error. The numbers are read as 64-bit values and
// narrowed only after their range checks, so an oversized number is reported instead of wrapping.
std::expected<RestFault, base::Error> readRestFault(const Request& request) {
  auto value = body(request);
  if (!value) return std::unexpected(value.error());
  RestFault fault;
  fault.code = "injected";
  fault.message = "Falla simulada por la nube de desarrollo.";
  std::int64_t delay = 0, status = 0, count = 1;
  std::string bodyText;
  auto read = ObjectReader(*value)
                  .Field("path", fault.path)
                  .Field("method", fault.method)
                  .Field("pc_id", fault.pcId)
                  .Field("delay_ms", delay)
                  .Field("status", status)
                  .Field("body", bodyText)
                  .Field("code", fault.code)
                  .Field("message", fault.message)
                  .Field("raw", fault.raw)
                  .Field("content_type", fault.contentType)
                  .Field("count", count)
                  .Result();
  if (!read) return std::unexpected(InvalidRequest(read.error().Message()));
  // The HTTP session consults REST rules only for paths under /v1/, so a rule for another path
  // could never apply.
  if (!fault.path.starts_with("/v1/")) return std::unexpected(InvalidRequest("\"path\" debe empezar con /v1/."));
  if (delay < 0 || delay > kMaxDelayMs) return std::unexpected(InvalidRequest("\"delay_ms\" va de 0 a 120000."));
  // Has to come before settleAnswer, which uses the delay to decide whether the rule does
  // anything.
  fault.delayMs = static_cast<int>(delay);
  auto remaining = remainingFrom(count);
  if (!remaining) return std::unexpected(remaining.error());
  fault.remaining = *remaining;
  if (auto settled = settleAnswer(fault, status, bodyText); !settled) return std::unexpected(settled.error());
  return fault;
}

Reply addRest(Faults& faults, const Request& request) {
  auto fault = readRestFault(request);
  if (!fault) return ErrorReply(fault.error());
  Value v = Value::object();
  // The new id goes back to the client, which can later pass it to /dev/faults/clear to remove
  // just this rule.
  v["id"] = faults.AddRest(std::move(*fault));
  return JsonReply(200, v);
}

// A parsed stream rule together with its timing, which StreamFault has no field for.
struct StreamRequest {
  StreamFault fault;
  bool onConnect = false;
};

// Checks both numbers whatever the action is; the defaults, 503 and 1000, pass. Status 101 would
// accept the handshake instead of refusing it.
std::expected<void, base::Error> checkStreamNumbers(const StreamFault& fault) {
  if (fault.status < 100 || fault.status > 599 || fault.status == 101) {
    return std::unexpected(InvalidRequest("\"status\" debe ser un estado HTTP que no sea 101."));
  }
  const int c = fault.code;
  // Leaves out codes that WebSocket reserves and that may not appear in a close frame, such as
  // 1005 and 1006: 1000 and 4000 pass, 1006 does not.
  const bool sendable = (c >= 1000 && c <= 1003) || (c >= 1007 && c <= 1014) || (c >= 3000 && c <= 4999);
  if (!sendable) {
    return std::unexpected(
        InvalidRequest("\"code\" debe ser un código de cierre que se pueda enviar (1000 a 1003, "
                       "1007 a 1014 o 3000 a 4999)."));
  }
  return {};
}

std::expected<StreamRequest, base::Error> readStreamFault(const Request& request) {
  auto value = body(request);
  if (!value) return std::unexpected(value.error());
  StreamRequest out;
  std::string action, at = "now";
  // Starts from the struct's own defaults, so they are written in one place only.
  std::int64_t status = out.fault.status, code = out.fault.code, count = 1;
  auto read = ObjectReader(*value)
                  .Field("pc_id", out.fault.pcId)
                  .Field("action", action)
                  .Field("status", status)
                  .Field("code", code)
                  .Field("reason", out.fault.reason)
                  .Field("at", at)
                  .Field("count", count)
                  .Result();
  if (!read) return std::unexpected(InvalidRequest(read.error().Message()));
  const auto parsed = ParseAction(action);
  if (!parsed) return std::unexpected(InvalidRequest("\"action\" es refuse, close, oversized, broken o silence."));
  if (at != "now" && at != "connect") return std::unexpected(InvalidRequest("\"at\" es now o connect."));
  // A coarse check that makes the casts below lossless; checkStreamNumbers then applies the exact
  // ranges to the stored values.
  if (status < 0 || status > 999 || code < 0 || code > 9999)
    return std::unexpected(InvalidRequest("número fuera de rango."));
  out.fault.action = *parsed;
  out.fault.status = static_cast<int>(status);
  out.fault.code = static_cast<int>(code);
  out.onConnect = at == "connect";
  if (auto checked = checkStreamNumbers(out.fault); !checked) return std::unexpected(checked.error());
  auto remaining = remainingFrom(count);
  if (!remaining) return std::unexpected(remaining.error());
  out.fault.remaining = *remaining;
  return out;
}

Reply addStream(Cloud& cloud, const Request& request) {
  auto in = readStreamFault(request);
  if (!in) return ErrorReply(in.error());
  return Answer(cloud.InjectStreamFault(std::move(in->fault), in->onConnect), [](const StreamFaultResult& r) {
    Value v = Value::object();
    v["id"] = r.id;
    v["applied"] = r.applied;
    return JsonReply(200, v);
  });
}

// An "id" takes precedence over "pc_id". With both empty every REST and stream rule goes, and
// "cleared" is the number removed.
Reply clear(Faults& faults, const Request& request) {
  auto value = body(request);
  if (!value) return ErrorReply(value.error());
  std::string id, pcId;
  if (auto read = ObjectReader(*value).Field("id", id).Field("pc_id", pcId).Result(); !read) {
    return ErrorReply(InvalidRequest(read.error().Message()));
  }
  Value v = Value::object();
  v["cleared"] = faults.Clear(id, pcId);
  return JsonReply(200, v);
}

// Shows when a rule applies and what it does, but not its "code", "message", "raw" or
// "content_type". A "remaining" of -1 means until cleared.
Value restJson(const RestFault& f) {
  Value v = Value::object();
  v["id"] = f.id;
  v["method"] = f.method;
  v["path"] = f.path;
  v["pc_id"] = f.pcId;
  v["delay_ms"] = f.delayMs;
  v["status"] = f.status;
  v["body"] = bodyName(f.body);
  v["remaining"] = f.remaining;
  return v;
}

Value streamJson(const StreamFault& f) {
  Value v = Value::object();
  v["id"] = f.id;
  v["pc_id"] = f.pcId;
  v["action"] = ActionName(f.action);
  v["status"] = f.status;
  v["code"] = f.code;
  v["remaining"] = f.remaining;
  return v;
}

Reply list(Faults& faults) {
  Value v = Value::object();
  v["rest"] = Value::array();
  // RestRules and StreamRules return copies made under the lock, so building the JSON does not
  // hold up requests that are taking rules.
  for (const auto& f : faults.RestRules()) v["rest"].push_back(restJson(f));
  v["stream"] = Value::array();
  for (const auto& f : faults.StreamRules()) v["stream"].push_back(streamJson(f));
  return JsonReply(200, v);
}

// {"METHOD /path": count} of the REST requests made with the token of "pc_id".
Reply requests(const Faults& faults, const Request& request) {
  Value v = Value::object();
  // A PC with no counted requests gives an empty object, not an error.
  for (const auto& [name, count] : faults.RequestsOf(QueryValue(request.query, "pc_id"))) v[name] = count;
  return JsonReply(200, v);
}

}  // namespace

// The handlers hold references, so cloud and faults must outlive the returned routes.
std::vector<Route> FaultRoutes(Cloud& cloud, Faults& faults) {
  return {
      {"POST", "/dev/faults/rest", [&faults](const Request& r) { return addRest(faults, r); }},
      {"POST", "/dev/faults/stream", [&cloud](const Request& r) { return addStream(cloud, r); }},
      {"POST", "/dev/faults/clear", [&faults](const Request& r) { return clear(faults, r); }},
      {"GET", "/dev/faults", [&faults](const Request&) { return list(faults); }},
      {"GET", "/dev/requests", [&faults](const Request& r) { return requests(faults, r); }},
  };
}

}  // namespace velotrand::devcloud
