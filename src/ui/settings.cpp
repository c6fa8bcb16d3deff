// POST /api/settings: a partial change of the typing settings.

#include <optional>

#include "base/utf.h"
#include "ui/decode.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

Reply Server::settings(const Request& request, const base::Context&) {
  std::optional<std::string> suffix, windowFilter;
  std::optional<std::int64_t> keyDelayMs;
  std::optional<bool> paused;
  if (auto read =
          decode(request,
                 [&](base::json::ObjectReader& r) {
                   r.Field("suffix", suffix).Field("key_delay_ms", keyDelayMs).Field("window_filter", windowFilter);
                   r.Field("paused", paused);
                 });
      !read) {
    return fail(read.error());
  }
  const config::SettingsUpdate update = Store->UpdateSettings([&](config::Settings& s) {
    if (suffix) s.Suffix = *suffix;
    if (keyDelayMs) s.KeyDelayMs = *keyDelayMs;
    if (windowFilter) s.WindowFilter = std::string(base::TrimSpace(*windowFilter));
    if (paused) s.Paused = *paused;
  });
  if (update.Error) return failLocal("No se pudo guardar el ajuste en esta PC", *update.Error);
  return writeJSON(200, config::ToJSON(update.Settings));
}

}  // namespace velotrand::ui
