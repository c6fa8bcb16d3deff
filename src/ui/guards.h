#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/http_types.h"

namespace velotrand::ui {

inline constexpr char kOnlyThisPC[] = "Solo desde esta PC.";
inline constexpr char kOpenFromShortcut[] = "Abra el agente desde su acceso directo.";

// Equal lengths, then every byte compared whatever the first difference.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// Whether a Host header names this PC at `port`, the server's own: exactly
// 127.0.0.1 or localhost, a colon and the port as the server writes it.
bool NamesThisPC(std::string_view host, std::uint16_t port);

// The refusal of a request whose Host does not name this PC at `port`.
std::optional<Reply> foreignHostRefusal(const Request& head, std::uint16_t port);

// Marks a reply as not framable and not cacheable, unless it says otherwise.
void addPageSafety(Reply& reply);

// Lets through only requests whose Host names this PC at `port` (see
// foreignHostRefusal), and passes every reply through addPageSafety.
Endpoint hostCheck(Endpoint next, std::uint16_t port);

// Lets through only requests whose X-Agent-Token equals `token`.
Check tokenCheck(std::string token);

}  // namespace velotrand::ui
