#pragma once

#include <functional>

#include "base/context.h"
#include "net/http_server.h"

namespace velotrand::ui {

using Request = net::ServerRequest;
using Reply = net::ServerReply;
// One route's work, or a whole handler built from routes and guards.
using Endpoint = std::function<Reply(const Request&, const base::Context&)>;

}  // namespace velotrand::ui
