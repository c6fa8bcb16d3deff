#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "ui/http_types.h"

namespace velotrand::ui {

// Appended to the message of a failure on this PC; the detail goes to the log.
inline constexpr char kLocalDetail[] =
    ". El detalle quedó en agent.log (Acerca de › Abrir carpeta, al pie de la ventana).";

// `message` and one line feed, as plain text that browsers must not sniff.
Reply plainText(int status, std::string_view message);
// The value as HTML-safe JSON and one line feed.
Reply writeJSON(int status, const base::json::Value& value);
// 200 with {"ok": true}: the action was done.
Reply done();
// 400 with {"error": the error's text}, shown to the user as it is.
Reply fail(const base::Error& err);
// Logs "message: detail" and fails with `message` followed by kLocalDetail.
Reply failLocal(std::string_view message, const base::Error& err);

}  // namespace velotrand::ui
