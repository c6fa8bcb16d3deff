/*
 * Builds the small text and JSON replies of the endpoints: done and fail go through writeJSON, and
 * failLocal goes through fail, so they share its content type and closing line feed.
 */
#include "ui/replies.h"

#include "base/log.h"

namespace velotrand::ui {

Reply plainText(int status, std::string_view message) {
  Reply reply;
  reply.status = status;
  reply.SetHeader("Content-Type", "text/plain; charset=utf-8");
  reply.SetHeader("X-Content-Type-Options", "nosniff");
  reply.body = std::string(message) + "\n";
  return reply;
}

Reply writeJSON(int status, const base::json::Value& value) {
  Reply reply;
  reply.status = status;
  reply.SetHeader("Content-Type", "application/json");
  reply.body = base::json::Encode(value) + "\n";
  return reply;
}

Reply done() { return writeJSON(200, base::json::Value{{"ok", true}}); }

Reply fail(const base::Error& err) {
  base::json::Value body = base::json::Value::object();
  body["error"] = err.Message();
  return writeJSON(400, body);
}

// The text of `err` goes only to the log; the reply carries `message` and the hint where to look.
Reply failLocal(std::string_view message, const base::Error& err) {
  base::Logf("%s: %v", message, err);
  return fail(base::Error(std::string(message) + kLocalDetail));
}

}  // namespace velotrand::ui
