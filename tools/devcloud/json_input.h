#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "http_types.h"

namespace velotrand::devcloud {

// The request's JSON body; an empty body reads as null when `emptyAllowed`.
// Anything that is not JSON is a 400 "invalid_json".
std::expected<base::json::Value, base::Error> ReadBody(const Request& request, bool emptyAllowed);

// The member `key` as a list of texts: missing or null gives an empty list.
std::expected<std::vector<std::string>, base::Error> ReadTextList(const base::json::Value& object,
                                                                  std::string_view key);

// A 400 "invalid_request" for a field of the wrong type or value.
base::Error InvalidRequest(std::string_view detail);

}  // namespace velotrand::devcloud
