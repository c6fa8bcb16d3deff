#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace velotrand::devcloud {

// One HTTP request as the routes see it, free of the network library's types.
struct Request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target up to "?"
  std::string query;   // after "?", undecoded
  std::string authorization;
  std::string body;
};

struct Reply {
  int status = 200;
  std::string contentType;  // empty: no body
  std::string body;
};

Reply JsonReply(int status, const base::json::Value& value);
Reply ErrorReply(int status, std::string_view code, std::string_view message);
// The error body of a Rejection with its status; any other error is a 500.
Reply ErrorReply(const base::Error& error);
Reply NoContent();
Reply HtmlReply(int status, std::string html);

// The token of "Authorization: Bearer <token>"; empty when there is none.
std::string BearerToken(const Request& request);

// The percent-decoded value of `name` in a query such as "a=1&b=x%20y"; empty when missing.
std::string QueryValue(std::string_view query, std::string_view name);

}  // namespace velotrand::devcloud
