/*
 * Reaches an agent that is already running and keeps the file that tells how to. askToShow and
 * askToQuit post to it with its key and report whether it answered. The key, process ID and port
 * are shared through ui.json in the data folder: writeUIInfo writes it, readUIInfo needs all three
 * to be valid, and loadOrNewKey needs only the key.
 */
#include "app/hand_off.h"

#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "net/http_client.h"
#include "ui/token.h"
#include "window/foreground.h"

namespace velotrand::app {

namespace json = base::json;

namespace {

constexpr auto kHandOffLimit = std::chrono::seconds(3);
constexpr std::size_t kMinKeyLength = 32;

// True when the agent at `baseURL` answered `request` as a Velotrand agent.
bool answeredByAgent(const net::HttpRequest& request) {
  auto http = net::NewHttpClient({.timeout = kHandOffLimit});
  auto answer = http->Do(base::Context(), request);
  // The status is not looked at: a reply with this header counts, while one from some other
  // program on the port does not.
  return answer && answer->HeaderValue("X-Velotrand") == "1";
}

// ui.json in the data folder as JSON; nothing when it is missing or not JSON.
std::optional<json::Value> readUIFile(const std::filesystem::path& dataDir) {
  auto text = base::ReadFile(dataDir / "ui.json");
  if (!text) return std::nullopt;
  auto value = json::DecodeDocument(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

bool askToShow(const std::string& baseURL, const std::string& key, const std::string& connectLink) {
  // baseURL must end in a slash, since the path is appended as it stands.
  net::HttpRequest request{"POST", baseURL + "show", {{"X-Velotrand-Key", key}}, ""};
  if (!connectLink.empty()) request.body = json::Encode(json::Value{{"connect", connectLink}});
  return answeredByAgent(request);
}

bool askToQuit(const std::string& baseURL, const std::string& key) {
  return answeredByAgent({"POST", baseURL + "quit", {{"X-Velotrand-Key", key}}, ""});
}

std::optional<UIInfo> readUIInfo(const std::filesystem::path& dataDir) {
  const auto value = readUIFile(dataDir);
  if (!value) return std::nullopt;
  UIInfo info;
  std::int64_t pid = 0;
  std::int64_t port = 0;
  json::ObjectReader reader(*value);
  reader.Field("key", info.key).Field("pid", pid).Field("port", port);
  // Checked while still 64 bits wide, before the casts below could cut a value: port 65536 is
  // refused, not turned into another number.
  if (!reader.Result() || pid < 1 || pid > UINT32_MAX || port < 1 || port > 65535) return std::nullopt;
  info.pid = static_cast<std::uint32_t>(pid);
  info.port = static_cast<int>(port);
  return info;
}

std::expected<std::string, base::Error> loadOrNewKey(const std::filesystem::path& dataDir) {
  if (const auto value = readUIFile(dataDir)) {
    std::string key;
    // A key of 31 characters is replaced; a long enough one is kept even when pid or port is
    // unusable.
    if (json::ObjectReader(*value).Field("key", key).Result() && key.size() >= kMinKeyLength) return key;
  }
  return ui::NewToken();
}

void writeUIInfo(const std::filesystem::path& dataDir, int port, const std::string& key) {
  const json::Value info = {{"key", key}, {"pid", window::CurrentProcessID()}, {"port", port}};
  auto written = base::CreateDirectories(dataDir);
  // Skipped when the folder could not be made, so written then still holds that first error for
  // the log.
  if (written) written = base::WriteFileAtomic(dataDir / "ui.json", json::Encode(info));
  if (!written) base::Logf("ui.json: %v", written.error());
}

}  // namespace velotrand::app
