/*
 * Reads the JSON body of a request into the fields a handler names. The exact cause of a failure
 * goes to the log, and the caller gets one fixed sentence.
 */
#include "ui/decode.h"

#include <string_view>

#include "base/log.h"

namespace velotrand::ui {

namespace {

std::expected<void, base::Error> read(const Request& request, const FieldReader& fields) {
  const std::string_view body = std::string_view(request.body).substr(0, kBodyLimit);
  const bool tooLarge = request.bodyTooLarge || request.body.size() > kBodyLimit;
  if (body.empty()) return std::unexpected(base::Error(tooLarge ? "http: request body too large" : "EOF"));
  // A body over the limit is cut and still parsed: if its first value ends within the limit, the
  // request is read. Otherwise the size is reported, since the cut itself can break the JSON.
  auto value = base::json::DecodeFirstValue(body);
  if (!value) {
    if (tooLarge) return std::unexpected(base::Error("http: request body too large"));
    return std::unexpected(value.error());
  }
  base::json::ObjectReader reader(*value);
  fields(reader);
  return reader.Result();
}

}  // namespace

std::expected<void, base::Error> decode(const Request& request, const FieldReader& fields) {
  auto result = read(request, fields);
  if (result) return {};
  base::Logf("Pedido de la ventana ilegible: %v", result.error());
  return std::unexpected(base::Error(kUnreadable));
}

}  // namespace velotrand::ui
