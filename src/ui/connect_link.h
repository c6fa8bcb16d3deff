#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velotrand::ui {

// A connect link of the web panel, parsed.
struct ConnectLink {
  std::string Code;     // the connection code in normal form
  std::string BaseURL;  // only when the link named the default cloud
  std::string Warning;  // for the user, when the link named another cloud

  bool operator==(const ConnectLink&) const = default;
};
// "base_url" and "warning" are left out when empty.
base::json::Value ToJSON(const ConnectLink& link);

// The code without hyphens and spaces, in upper case, when it is 8 characters
// of the code alphabet; an empty text otherwise.
std::string NormalizeCode(std::string_view text);

// True when `text`, trimmed of white space and in lower case, begins with "velotrand:".
bool IsConnectLink(std::string_view text);

// Accepts velotrand://conectar?code=…, velotrand://conectar/?code=… and
// velotrand:conectar?code=… (any letter case in scheme and target) with a
// valid code; a "url" naming another cloud than the default one is not used
// and gives a warning instead.
std::optional<ConnectLink> ParseConnectLink(std::string_view text, std::string_view defaultCloud);

// Holds at most one link until the page collects it; a newer one replaces it.
class prefillBox {
 public:
  void set(std::string code, std::string baseURL, std::string warning) {
    std::lock_guard lock(mu);
    link = ConnectLink{std::move(code), std::move(baseURL), std::move(warning)};
  }
  std::optional<ConnectLink> take() {
    std::lock_guard lock(mu);
    return std::exchange(link, std::nullopt);
  }

 private:
  std::mutex mu;
  std::optional<ConnectLink> link;
};

}  // namespace velotrand::ui
