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

}  // namespace

bool askToShow(const std::string& baseURL, const std::string& key, const std::string& connectLink) {
  auto http = net::NewHttpClient({.timeout = kHandOffLimit});
  net::HttpRequest request{"POST", baseURL + "show", {{"X-Velotrand-Key", key}}, ""};
  if (!connectLink.empty()) request.body = json::Encode(json::Value{{"connect", connectLink}});
  auto answer = http->Do(base::Context(), request);
  return answer && answer->HeaderValue("X-Velotrand") == "1";
}

std::expected<std::string, base::Error> loadOrNewKey(const std::filesystem::path& dataDir) {
  if (auto text = base::ReadFile(dataDir / "ui.json")) {
    if (auto value = json::DecodeDocument(*text)) {
      std::string key;
      if (json::ObjectReader(*value).Field("key", key).Result() && key.size() >= kMinKeyLength) return key;
    }
  }
  return ui::NewToken();
}

void writeUIInfo(const std::filesystem::path& dataDir, int port, const std::string& key) {
  const json::Value info = {{"key", key}, {"pid", window::CurrentProcessID()}, {"port", port}};
  auto written = base::CreateDirectories(dataDir);
  if (written) written = base::WriteFileAtomic(dataDir / "ui.json", json::Encode(info));
  if (!written) base::Logf("ui.json: %v", written.error());
}

}  // namespace velotrand::app
