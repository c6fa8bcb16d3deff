// POST /api/settings: a partial change of the typing settings.

#include <optional>

#include "base/utf.h"
#include "ui/decode.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

namespace json = base::json;

constexpr char kBadTypingMode[] = "El modo de escritura debe ser «auto», «unicode» o «keys». No se guardó nada.";
constexpr char kBadValueBreaks[] =
    "Los saltos de línea y tabulaciones del código deben ser «drop» (quitarlos) o «keys» (escribirlos como teclas). "
    "No se guardó nada.";
constexpr char kBadSuffixDelay[] =
    "La pausa antes de Enter o Tab debe ser un número entero de milisegundos, de 0 a 2000. No se guardó nada.";

// The member's value as it came, for the settings that answer a bad value with their own sentence.
json::ObjectReader& raw(json::ObjectReader& r, std::string_view key, std::optional<json::Value>& out) {
  return r.Nested(key, [&](const json::Value& v) -> std::expected<void, base::Error> {
    out = v;
    return {};
  });
}

std::expected<std::optional<std::string>, base::Error> choice(const std::optional<json::Value>& sent,
                                                              bool (*valid)(std::string_view), const char* wrong) {
  if (!sent) return std::nullopt;
  if (!sent->is_string() || !valid(sent->get_ref<const std::string&>())) return std::unexpected(base::Error(wrong));
  return sent->get<std::string>();
}

// Read with the integer rules of every other field; a range is brought in by the store.
std::expected<std::optional<std::int64_t>, base::Error> milliseconds(const std::optional<json::Value>& sent,
                                                                     const char* wrong) {
  if (!sent) return std::nullopt;
  std::int64_t value = 0;
  if (!json::ObjectReader(json::Value{{"v", *sent}}).Field("v", value).Result()) {
    return std::unexpected(base::Error(wrong));
  }
  return value;
}

}  // namespace

Reply Server::settings(const Request& request, const base::Context&) {
  std::optional<std::string> suffix, windowFilter;
  std::optional<std::int64_t> keyDelayMs;
  std::optional<bool> paused;
  std::optional<json::Value> typingModeSent, valueBreaksSent, suffixDelaySent;
  if (auto read =
          decode(request,
                 [&](json::ObjectReader& r) {
                   r.Field("suffix", suffix).Field("key_delay_ms", keyDelayMs).Field("window_filter", windowFilter);
                   r.Field("paused", paused);
                   raw(r, "typing_mode", typingModeSent);
                   raw(r, "value_breaks", valueBreaksSent);
                   raw(r, "suffix_delay_ms", suffixDelaySent);
                 });
      !read) {
    return fail(read.error());
  }
  const auto typingMode = choice(typingModeSent, config::ValidTypingMode, kBadTypingMode);
  if (!typingMode) return fail(typingMode.error());
  const auto valueBreaks = choice(valueBreaksSent, config::ValidValueBreaks, kBadValueBreaks);
  if (!valueBreaks) return fail(valueBreaks.error());
  const auto suffixDelayMs = milliseconds(suffixDelaySent, kBadSuffixDelay);
  if (!suffixDelayMs) return fail(suffixDelayMs.error());

  const config::SettingsUpdate update = Store->UpdateSettings([&](config::Settings& s) {
    if (suffix) s.Suffix = *suffix;
    if (keyDelayMs) s.KeyDelayMs = *keyDelayMs;
    if (windowFilter) s.WindowFilter = std::string(base::TrimSpace(*windowFilter));
    if (paused) s.Paused = *paused;
    if (*typingMode) s.TypingMode = **typingMode;
    if (*valueBreaks) s.ValueBreaks = **valueBreaks;
    if (*suffixDelayMs) s.SuffixDelayMs = **suffixDelayMs;
  });
  if (update.Error) return failLocal("No se pudo guardar el ajuste en esta PC", *update.Error);
  return writeJSON(200, config::ToJSON(update.Settings));
}

}  // namespace velotrand::ui
