#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velotrand::agent {

// A connect link of the web panel, parsed.
struct ConnectLink {
  std::string Code;     // the connection code in normal form
  std::string BaseURL;  // only when the link named the default cloud
  std::string Warning;  // for the user, when the link named another cloud

  bool operator==(const ConnectLink&) const = default;
};

// A connection code as typed: trimmed, without hyphens and spaces, in upper case.
std::string CleanCode(std::string_view text);
// The cleaned code when it is 8 characters of the code alphabet; an empty text otherwise.
std::string NormalizeCode(std::string_view text);

// True when `text`, trimmed of white space and in lower case, begins with "velotrand:".
bool IsConnectLink(std::string_view text);

// Accepts velotrand://conectar?code=…, velotrand://conectar/?code=… and
// velotrand:conectar?code=… (any letter case in scheme and target) with a
// valid code; a "url" naming another cloud than the default one is not used
// and gives a warning instead.
std::optional<ConnectLink> ParseConnectLink(std::string_view text, std::string_view defaultCloud);

}  // namespace velotrand::agent
