/*
 * Serves the prepared page with its content policy, after checking the address's "k" value against
 * Key; an empty Key skips that check.
 */
#include "ui/assets.h"
#include "ui/guards.h"
#include "ui/query.h"
#include "ui/server.h"

namespace velotrand::ui {

Reply Server::index(const Request& request, const base::Context&) {
  if (!Key.empty() && !ConstantTimeEqual(FirstQueryValue(request.target, "k"), Key)) return pageRefusal();
  Reply reply;
  reply.SetHeader("Content-Type", "text/html; charset=utf-8");
  reply.SetHeader("Content-Security-Policy", kPagePolicy);
  reply.body = page_;
  return reply;
}

}  // namespace velotrand::ui
