/*
 * Decides whether an address stays in the page window, goes to the browser or is refused. Both
 * addresses are reduced to scheme, host and port by originOf; TargetOf compares the two results
 * and FollowLink acts on the answer.
 */
#include "page_window/page_links.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "base/log.h"

namespace velotrand::page_window {

namespace {

struct webOrigin {
  std::string scheme;
  std::string host;
  std::uint32_t port = 0;
  friend bool operator==(const webOrigin&, const webOrigin&) = default;
};

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The origin of an http or https address with a host; none for anything else.
std::optional<webOrigin> originOf(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  webOrigin origin;
  origin.scheme = lowered(parsed->scheme());
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  origin.host = lowered(parsed->encoded_host());
  if (origin.host.empty()) return std::nullopt;
  if (parsed->has_port() && !parsed->port().empty()) {
    // port_number gives 0 for a port above 65535, so 70000 is refused just as 0 is. More than five
    // digits are refused too, leading zeros included.
    if (parsed->port().size() > 5 || parsed->port_number() == 0) return std::nullopt;
    origin.port = parsed->port_number();
  } else {
    // Filled in so that https without a port and https with :443 both hold 443 and compare equal.
    origin.port = origin.scheme == "https" ? 443 : 80;
  }
  return origin;
}

}  // namespace

LinkTarget TargetOf(std::string_view pageURL, std::string_view url) {
  const auto target = originOf(url);
  if (!target) return LinkTarget::Nowhere;
  // When pageURL has no web origin, for instance when it is empty, the comparison fails and the
  // web address goes to Browser.
  return target == originOf(pageURL) ? LinkTarget::Page : LinkTarget::Browser;
}

bool FollowLink(std::string_view engine, std::string_view pageURL, const std::string& url, bool newWindow,
                const std::function<void(const std::string& url)>& openInBrowser) {
  const LinkTarget target = TargetOf(pageURL, url);
  // The page's own origin asked for in a new window falls through to openInBrowser.
  if (target == LinkTarget::Page && !newWindow) return true;
  if (target == LinkTarget::Nowhere) {
    base::Logf("%v: no se abre %v: no es una dirección web", engine, base::Excerpt(url, 100));
  } else if (openInBrowser) {
    openInBrowser(url);
  }
  return false;
}

}  // namespace velotrand::page_window
