/*
 * Turns request bodies into checked JSON values, reporting bad input as a 400 Rejection whose
 * message is ready to show.
 */
#include "json_input.h"

#include "base/utf.h"
#include "rejection.h"

namespace velotrand::devcloud {

base::Error InvalidRequest(std::string_view detail) {
  return Reject(400, "invalid_request", "Datos no válidos: " + std::string(detail));
}

// Success means an object or null, and callers must expect null even when `emptyAllowed` is false,
// because a body holding the literal null passes too. Arrays, numbers and texts are refused.
std::expected<base::json::Value, base::Error> ReadBody(const Request& request, bool emptyAllowed) {
  if (emptyAllowed && base::TrimSpace(request.body).empty()) return base::json::Value();
  auto value = base::json::DecodeFirstValue(request.body);
  if (!value) return std::unexpected(Reject(400, "invalid_json", "El cuerpo del pedido no es JSON válido."));
  if (!value->is_object() && !value->is_null()) return std::unexpected(InvalidRequest("se esperaba un objeto JSON."));
  return value;
}

std::expected<std::vector<std::string>, base::Error> ReadTextList(const base::json::Value& object,
                                                                  std::string_view key) {
  std::vector<std::string> out;
  const base::json::Value* list = base::json::FindKey(object, key);
  if (!list || list->is_null()) return out;
  if (!list->is_array()) return std::unexpected(InvalidRequest("\"" + std::string(key) + "\" debe ser una lista."));
  for (const auto& item : *list) {
    // One wrong item refuses the whole list: ["a", 1] gives an error, not ["a"]. Order and
    // duplicates are kept.
    if (!item.is_string()) {
      return std::unexpected(InvalidRequest("\"" + std::string(key) + "\" debe tener solo textos."));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace velotrand::devcloud
