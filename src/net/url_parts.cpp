/*
 * Breaks an absolute URL into the host, port and request target that a transport needs; the scheme
 * decides between TLS and plain and supplies a missing port.
 */
#include "net/url_parts.h"

#include <boost/url/parse.hpp>

namespace velotrand::net {

std::expected<UrlParts, base::Error> SplitUrl(std::string_view url) {
  // An absolute URI has no fragment in its grammar, so a URL with "#" is refused here.
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::unexpected(base::Error("URL no válida: " + std::string(url)));
  const std::string scheme = std::string(parsed->scheme());
  UrlParts parts;
  if (scheme == "https" || scheme == "wss") {
    parts.secure = true;
  } else if (scheme != "http" && scheme != "ws") {
    return std::unexpected(base::Error("esquema no admitido en " + std::string(url)));
  }
  parts.host = std::string(parsed->encoded_host_address());
  if (parts.host.starts_with('[') && parts.host.ends_with(']'))
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  if (parts.host.empty()) return std::unexpected(base::Error("URL sin servidor: " + std::string(url)));
  parts.port = parsed->has_port() ? std::string(parsed->port()) : (parts.secure ? "443" : "80");
  parts.target = std::string(parsed->encoded_path());
  if (parts.target.empty()) parts.target = "/";
  if (parsed->has_query()) parts.target += "?" + std::string(parsed->encoded_query());
  return parts;
}

}  // namespace velotrand::net
