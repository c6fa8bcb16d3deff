#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "ui/http_types.h"

namespace velotrand::ui {

inline constexpr char kOnlyThisPC[] = "Solo desde esta PC.";
inline constexpr char kOpenFromShortcut[] = "Abra el agente desde su acceso directo.";

// Equal lengths, then every byte compared whatever the first difference.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// "host:port" or "[v6]:port" into host (without brackets) and port; the port may be empty.
std::expected<std::pair<std::string, std::string>, base::Error> SplitHostPort(std::string_view hostport);

// The refusal of a request whose Host is not 127.0.0.1 or localhost (exactly).
std::optional<Reply> foreignHostRefusal(const Request& head);

// Marks a reply as not framable and not cacheable, unless it says otherwise.
void addPageSafety(Reply& reply);

// Lets through only requests whose Host names this PC (see foreignHostRefusal),
// and passes every reply through addPageSafety.
Endpoint hostCheck(Endpoint next);

// Lets through only requests whose X-Agent-Token equals `token`.
Check tokenCheck(std::string token);

}  // namespace velotrand::ui
