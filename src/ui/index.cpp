#include "ui/guards.h"
#include "ui/query.h"
#include "ui/server.h"

namespace velotrand::ui {

Reply Server::index(const Request& request, const base::Context&) {
  Reply reply;
  reply.SetHeader("Content-Type", "text/html; charset=utf-8");
  if (!Key.empty() && !ConstantTimeEqual(FirstQueryValue(request.target, "k"), Key)) {
    reply.status = 403;
    reply.body = kPageRefusal;
    return reply;
  }
  reply.SetHeader("Content-Security-Policy", kPagePolicy);
  reply.body = page_.Render({{"Token", token_}});
  return reply;
}

}  // namespace velotrand::ui
