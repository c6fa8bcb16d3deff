/*
 * Looks up a response header by linear scan; an empty header and an absent one give the same
 * result.
 */
#include "net/http_client.h"

#include "base/utf.h"

namespace velotrand::net {

std::string HttpResponse::HeaderValue(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::EqualFoldAscii(key, name)) return value;
  }
  return "";
}

}  // namespace velotrand::net
