/*
 * Talks JSON over HTTP to the cloud service. The device calls and both pairing calls go through
 * Client::Do, which builds the URL, sends the request, turns failures into errors and passes a
 * successful body to a reader that fills the caller's record. Pairing starts from a base URL
 * alone: the address is checked, then a client without a token posts the body.
 */
#include "cloud/client.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/log.h"
#include "base/utf.h"
#include "cloud/errors.h"

namespace velotrand::cloud {

namespace json = base::json;

namespace {

// 1u << 20 is 1048576 bytes, or 1 MiB.
constexpr std::size_t kMaxAnswerBytes = 1u << 20;

std::shared_ptr<net::HttpClient> newHTTP() {
  return net::NewHttpClient({.timeout = kRequestLimit, .maxBodyBytes = kMaxAnswerBytes});
}

// The reader keeps a reference to `record`, so the record must outlive the call to Do. Here both
// live in the same function.
template <class Record>
ResultReader into(Record& record) {
  return [&record](const json::Value& v) { return Read(v, record); };
}

base::Error failureOf(std::int64_t status, const std::string& body) {
  std::string code, message;
  // A body that isn't JSON leaves both strings empty, and read errors are ignored on purpose: the
  // HTTP status already decides that the call failed.
  if (auto value = json::DecodeDocument(body)) {
    (void)json::ObjectReader(*value)
        .Nested("error",
                [&](const json::Value& e) {
                  return json::ObjectReader(e).Field("code", code).Field("message", message).Result();
                })
        .Result();
  }
  // Covers error answers without a usable message, such as an HTML page from a proxy.
  if (message.empty()) message = statusMessage(status);
  return MakeAPIError(status, std::move(code), std::move(message));
}

}  // namespace

// Paths begin with a slash, so trailing ones are removed here to avoid a double slash when Do
// joins the two.
std::string TrimBaseURL(std::string_view text) {
  text = base::TrimSpace(text);
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

// The address isn't checked here; a malformed one shows up as ErrBadBaseURL on the first request.
Client Client::ForDevice(std::string_view baseURL, std::string token) {
  return Client{TrimBaseURL(baseURL), std::move(token), newHTTP()};
}

std::expected<void, base::Error> Client::Do(const base::Context& ctx, std::string_view method, std::string_view path,
                                            const std::optional<json::Value>& body, const ResultReader& result) const {
  const std::string url = BaseURL + std::string(path);
  // Checks the joined text, so a bad base or a bad path both stop before anything is sent.
  if (!boost::urls::parse_absolute_uri(url)) {
    base::Logf("Nube %s %s%s: %v", method, BaseURL, path, "URL no válida");
    return std::unexpected(ErrBadBaseURL());
  }
  net::HttpRequest request{std::string(method), url, {{"Content-Type", "application/json"}}, ""};
  if (body) request.body = json::Encode(*body);
  // An empty token means no Authorization header at all, which is how the pairing calls go out.
  if (!Token.empty()) request.headers.emplace_back("Authorization", "Bearer " + Token);

  auto answer = HTTP->Do(ctx, request);
  if (!answer) {
    base::Logf("Nube %s %s%s: %v", method, BaseURL, path, answer.error());
    // No HTTP answer arrived, so this is a network error. Answers with a failing status become API
    // errors below.
    return std::unexpected(MakeNetError(answer.error()));
  }
  // Redirect statuses that reach this point count as failures too.
  if (answer->status >= 300) return std::unexpected(failureOf(answer->status, answer->body));
  // An empty successful body skips the reader, so the caller's record keeps its initial values and
  // the call still succeeds.
  if (!result || answer->body.empty()) return {};
  auto value = json::DecodeDocument(answer->body);
  // Invalid JSON and JSON that the reader rejects end in the same bad_response error; only the log
  // keeps the detail.
  auto read = value ? result(*value) : std::unexpected(value.error());
  if (!read) {
    base::Logf("Nube %s %s%s: respuesta que no es JSON: %v", method, BaseURL, path, read.error());
    return std::unexpected(MakeAPIError(answer->status, "bad_response", kNotVelotrand));
  }
  return {};
}

std::expected<void, base::Error> Client::RevokeMe(const base::Context& ctx) const {
  // The null reader makes Do ignore whatever body a successful answer carries.
  return Do(ctx, "POST", "/v1/devices/me/revoke", std::nullopt, nullptr);
}

std::expected<Me, base::Error> Client::GetMe(const base::Context& ctx) const {
  Me me;
  // `me` is returned only after Do succeeds, so a partly read record never gets out.
  if (auto r = Do(ctx, "GET", "/v1/devices/me", std::nullopt, into(me)); !r) return std::unexpected(r.error());
  return me;
}

std::expected<std::vector<Peer>, base::Error> Client::Peers(const base::Context& ctx) const {
  std::vector<Peer> peers;
  if (auto r = Do(ctx, "GET", "/v1/devices/me/peers", std::nullopt, into(peers)); !r) {
    return std::unexpected(r.error());
  }
  return peers;
}

std::expected<AgentConfig, base::Error> Client::Config(const base::Context& ctx) const {
  AgentConfig config;
  if (auto r = Do(ctx, "GET", "/v1/devices/me/config", std::nullopt, into(config)); !r) {
    return std::unexpected(r.error());
  }
  return config;
}

std::expected<void, base::Error> Client::SetConfig(const base::Context& ctx, const AgentConfig& config) const {
  return Do(ctx, "PUT", "/v1/devices/me/config", ToJSON(config), nullptr);
}

std::expected<LinkCode, base::Error> Client::NewLinkCode(const base::Context& ctx) const {
  LinkCode code;
  if (auto r = Do(ctx, "POST", "/v1/devices/me/link-codes", std::nullopt, into(code)); !r) {
    return std::unexpected(r.error());
  }
  return code;
}

// Accepts https for any host but plain http only for a loopback host, because pairing sends a code
// or password. Surrounding white space is tolerated; a missing scheme or host is an error.
std::expected<Client, base::Error> anonymous(std::string_view baseURL) {
  auto parsed = boost::urls::parse_uri_reference(base::TrimSpace(baseURL));
  if (!parsed || !parsed->has_scheme() || parsed->encoded_host().empty()) return std::unexpected(ErrBadBaseURL());
  boost::urls::url url(*parsed);
  url.normalize_scheme();
  const std::string scheme(url.scheme());
  std::string host(url.encoded_host_address());
  // The IPv6 parser takes an address without brackets: "[::1]" is tested as "::1".
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  if (scheme != "https" && !(scheme == "http" && loopback(host))) return std::unexpected(ErrBadBaseURL());
  return Client{TrimBaseURL(url.buffer()), "", newHTTP()};
}

// Judges the text alone, without a name lookup, so another name that resolves to this machine
// doesn't count.
bool loopback(std::string_view host) {
  if (host == "localhost") return true;
  if (auto v4 = boost::urls::parse_ipv4_address(host)) return (v4->to_uint() >> 24) == 127;
  if (auto v6 = boost::urls::parse_ipv6_address(host)) {
    if (v6->is_loopback()) return true;
    const auto bytes = v6->to_bytes();  // ::ffff:a.b.c.d keeps a in byte 12
    return v6->is_v4_mapped() && bytes[12] == 127;
  }
  return false;
}

namespace {

// Makes a client for this one exchange. A rejected address returns before any request, so the body
// isn't sent to it.
std::expected<Paired, base::Error> postPairing(const base::Context& ctx, std::string_view baseURL,
                                               std::string_view path, json::Value body) {
  auto client = anonymous(baseURL);
  if (!client) return std::unexpected(client.error());
  Paired paired;
  if (auto r = client->Do(ctx, "POST", path, body, into(paired)); !r) return std::unexpected(r.error());
  return paired;
}

}  // namespace

std::expected<Paired, base::Error> Pair(const base::Context& ctx, std::string_view baseURL, const std::string& code,
                                        const std::string& name, const std::string& installID) {
  json::Value body = {{"code", code}};
  // The key is left out when there is no ID, instead of being sent as an empty string.
  if (!installID.empty()) body["install_id"] = installID;
  body["name"] = name;
  body["platform"] = "windows";
  return postPairing(ctx, baseURL, "/v1/devices/pair", std::move(body));
}

// Differs from Pair in proving the user by email and password instead of a code; the answer is
// read into the same record type.
std::expected<Paired, base::Error> Login(const base::Context& ctx, std::string_view baseURL, const std::string& email,
                                         const std::string& password, const std::string& name,
                                         const std::string& installID) {
  json::Value body = {{"email", email}};
  if (!installID.empty()) body["install_id"] = installID;
  body["name"] = name;
  body["password"] = password;
  body["platform"] = "windows";
  return postPairing(ctx, baseURL, "/v1/devices/login", std::move(body));
}

}  // namespace velotrand::cloud
