/*
 * Header access for server requests and replies, kept as plain lists in order. Lookups scan from
 * the front, and names are compared without regard to case.
 */
#include <algorithm>
#include <cctype>

#include "net/http_server.h"

namespace velotrand::net {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  // Names of different length never match. The casts matter because tolower is undefined for
  // negative char values.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string firstValue(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

}  // namespace

std::string ServerRequest::HeaderValue(std::string_view name) const { return firstValue(headers, name); }

std::size_t ServerRequest::HeaderCount(std::string_view name) const {
  return std::ranges::count_if(headers, [&](const Header& h) { return sameName(h.first, name); });
}

void ServerReply::SetHeader(std::string_view name, std::string value) {
  // Erasing first leaves exactly one entry, placed at the end of the list whatever position the
  // old ones had.
  std::erase_if(headers, [&](const Header& h) { return sameName(h.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

std::string ServerReply::HeaderValue(std::string_view name) const { return firstValue(headers, name); }

}  // namespace velotrand::net
