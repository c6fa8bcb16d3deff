#pragma once

#include <functional>
#include <optional>

#include "base/context.h"
#include "net/http_server.h"

namespace velotrand::ui {

using Request = net::ServerRequest;
using Reply = net::ServerReply;
// One route's work, or a whole handler built from routes and guards.
using Endpoint = std::function<Reply(const Request&, const base::Context&)>;
// Decides from a request's head alone (method, target, headers): a reply
// refuses it; nothing lets it through.
using Check = std::function<std::optional<Reply>(const Request& head)>;

}  // namespace velotrand::ui
