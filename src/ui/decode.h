#pragma once

#include <cstddef>
#include <expected>
#include <functional>

#include "base/error.h"
#include "base/json.h"
#include "ui/http_types.h"

namespace velotrand::ui {

inline constexpr std::size_t kBodyLimit = 65536;
inline constexpr char kUnreadable[] = "La ventana mandó datos que no se entienden. Recárguela con F5.";

// Names the request record's fields for the reader, e.g.
//   [&](base::json::ObjectReader& r) { r.Field("code", body.code); }
using FieldReader = std::function<void(base::json::ObjectReader&)>;

// Reads the first JSON value of the body (at most kBodyLimit bytes) into the
// fields. Any failure is logged and returned as kUnreadable.
std::expected<void, base::Error> decode(const Request& request, const FieldReader& fields);

}  // namespace velotrand::ui
