/*
 * Turns the agent's REST calls into calls on Cloud and the results back into JSON. Handlers share
 * one shape: read the body if the call has one, pass the bearer token or the credentials to Cloud,
 * and let Answer choose between the error reply and the success lambda. Input that cannot be read
 * is answered before Cloud is called, so a malformed request changes nothing there.
 */
#include "base/json.h"
#include "json_input.h"
#include "messages.h"
#include "routes.h"

namespace velotrand::devcloud {

namespace {

using base::json::ObjectReader;
using base::json::Value;

// Exactly 1000 ids pass and 1001 are refused. The error text in readFollow spells the number out,
// so change both together.
constexpr std::size_t kMaxFollow = 1000;

// The body of a pairing or login: the PC's own fields, plus the code or the account.
struct PairingBody {
  NewPc pc;
  std::string code;
  std::string email;
  std::string password;
};

// Shared by pair and login, so it reads the fields of both; pair then leaves the email and
// password unused, and login the code.
std::expected<PairingBody, base::Error> readPairing(const Request& request) {
  auto body = ReadBody(request, false);
  if (!body) return std::unexpected(body.error());
  PairingBody out;
  auto read = ObjectReader(*body)
                  .Field("platform", out.pc.platform)
                  .Field("name", out.pc.name)
                  .Field("install_id", out.pc.installId)
                  .Field("code", out.code)
                  .Field("email", out.email)
                  .Field("password", out.password)
                  .Result();
  if (!read) return std::unexpected(InvalidRequest(read.error().Message()));
  return out;
}

Reply pair(Cloud& cloud, const Request& request) {
  auto body = readPairing(request);
  if (!body) return ErrorReply(body.error());
  return Answer(cloud.Pair(body->code, body->pc), [](const Paired& p) { return JsonReply(200, PairedJson(p)); });
}

Reply login(Cloud& cloud, const Request& request) {
  auto body = readPairing(request);
  if (!body) return ErrorReply(body.error());
  // Checked here because the shared reader cannot demand an account: a pairing body goes through
  // it as well.
  if (body->email.empty() || body->password.empty()) {
    return ErrorReply(InvalidRequest("faltan el correo o la contraseña."));
  }
  return Answer(cloud.Login(body->email, body->password, body->pc),
                [](const Paired& p) { return JsonReply(200, PairedJson(p)); });
}

Reply me(Cloud& cloud, const Request& request) {
  return Answer(cloud.Me(BearerToken(request)),
                [](const DeviceView& d) { return JsonReply(200, MeJson(d.pc, d.org)); });
}

Reply peers(Cloud& cloud, const Request& request) {
  return Answer(cloud.Peers(BearerToken(request)), [](const std::vector<Phone>& phones) {
    Value list = Value::array();
    for (const auto& phone : phones) list.push_back(PeerJson(phone));
    return JsonReply(200, list);
  });
}

Reply config(Cloud& cloud, const Request& request) {
  return Answer(cloud.Config(BearerToken(request)), [](const FollowList& f) { return JsonReply(200, FollowJson(f)); });
}

std::expected<FollowList, base::Error> readFollow(const Request& request) {
  auto body = ReadBody(request, false);
  if (!body) return std::unexpected(body.error());
  FollowList follow;
  if (auto read = ObjectReader(*body).Field("follow_all", follow.all).Result(); !read) {
    return std::unexpected(InvalidRequest(read.error().Message()));
  }
  // The list is read apart from follow_all, and neither overrides the other here: a body with both
  // reaches Cloud with both.
  auto ids = ReadTextList(*body, "follow");
  if (!ids) return std::unexpected(ids.error());
  // Repeated ids count towards the limit, since nothing removes duplicates before this check.
  if (ids->size() > kMaxFollow) return std::unexpected(InvalidRequest("\"follow\" admite hasta 1000 teléfonos."));
  follow.ids = std::move(*ids);
  return follow;
}

Reply setConfig(Cloud& cloud, const Request& request) {
  auto follow = readFollow(request);
  if (!follow) return ErrorReply(follow.error());
  return Answer(cloud.SetConfig(BearerToken(request), std::move(*follow)),
                [](const FollowList& f) { return JsonReply(200, FollowJson(f)); });
}

Reply revoke(Cloud& cloud, const Request& request) {
  // Success carries no value, so Answer calls this lambda without arguments.
  return Answer(cloud.RevokeSelf(BearerToken(request)), [] { return NoContent(); });
}

Reply linkCode(Cloud& cloud, const Request& request) {
  return Answer(cloud.LinkCode(BearerToken(request)),
                [](const IssuedCode& c) { return JsonReply(200, LinkCodeJson(c)); });
}

// Answers a request for the stream's path that arrives as plain HTTP; it needs neither the token
// nor Cloud.
Reply streamWithoutUpgrade(Cloud&, const Request&) {
  return ErrorReply(426, "upgrade_required", "El flujo en vivo se abre como WebSocket.");
}

}  // namespace

std::vector<Route> RestRoutes(Cloud& cloud) {
  const auto bind = [&cloud](Reply (*fn)(Cloud&, const Request&)) {
    // The handler copies fn, a parameter that is gone once bind returns, but refers to the
    // caller's Cloud, which must therefore outlive the routes.
    return [&cloud, fn](const Request& request) { return fn(cloud, request); };
  };
  return {
      {"POST", "/v1/devices/pair", bind(pair)},
      {"POST", "/v1/devices/login", bind(login)},
      {"GET", "/v1/devices/me", bind(me)},
      {"GET", "/v1/devices/me/peers", bind(peers)},
      {"GET", "/v1/devices/me/config", bind(config)},
      {"PUT", "/v1/devices/me/config", bind(setConfig)},
      {"POST", "/v1/devices/me/revoke", bind(revoke)},
      {"POST", "/v1/devices/me/link-codes", bind(linkCode)},
      {"GET", "/v1/agent/stream", bind(streamWithoutUpgrade)},
  };
}

}  // namespace velotrand::devcloud
