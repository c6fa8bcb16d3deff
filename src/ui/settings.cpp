// POST /api/settings: a partial change of the typing settings.

#include <optional>

#include "agent/scan_template.h"
#include "base/utf.h"
#include "ui/decode.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

namespace json = base::json;

// These sentences can say that nothing was saved because settings() tests every field that uses
// them before it calls UpdateSettings.
constexpr char kBadTypingMode[] = "El modo de escritura debe ser «auto», «unicode» o «keys». No se guardó nada.";
constexpr char kBadValueBreaks[] =
    "Los saltos de línea y tabulaciones del código deben ser «drop» (quitarlos) o «keys» (escribirlos como teclas). "
    "No se guardó nada.";
constexpr char kBadSuffixDelay[] =
    "La pausa antes de Enter o Tab debe ser un número entero de milisegundos, de 0 a 2000. No se guardó nada.";
constexpr char kBadTemplate[] = "La plantilla debe ser un texto con {valor}. No se guardó nada.";
constexpr char kBadGroupSeparator[] =
    "El separador de grupos (GS) debe ser «drop» (quitarlo), «text» (escribir un texto) o «keys» (Ctrl+]). "
    "No se guardó nada.";
constexpr char kBadSeparatorText[] =
    "El texto en lugar del separador de grupos admite hasta 10 caracteres, sin caracteres de control. "
    "No se guardó nada.";
constexpr char kBadRepeat[] =
    "El filtro de repetidos debe ser un número entero de milisegundos, de 0 (apagado) a 10000. No se guardó nada.";
constexpr char kBadSound[] = "El sonido debe ser «off», «errors» o «all». No se guardó nada.";
constexpr char kBadArchiveMonths[] =
    "Los meses de historial deben ser un número entero de 0 (ninguno) a 60. No se guardó nada.";

// The member's value as it came, for the settings that answer a bad value with their own sentence.
json::ObjectReader& raw(json::ObjectReader& r, std::string_view key, std::optional<json::Value>& out) {
  // The callback accepts a value of whatever JSON type it is given, so a wrong type does not fail
  // the whole read with the reader's own message. The copy in `out` is judged later by choice,
  // templateText or integer.
  return r.Nested(key, [&](const json::Value& v) -> std::expected<void, base::Error> {
    out = v;
    return {};
  });
}

// Has three outcomes: an empty optional when the field was not sent, the text when `valid` takes
// it, and an error with the sentence `wrong` otherwise. Callers must keep "not sent" apart from
// "refused".
std::expected<std::optional<std::string>, base::Error> choice(const std::optional<json::Value>& sent,
                                                              bool (*valid)(std::string_view), const char* wrong) {
  if (!sent) return std::nullopt;
  // The type test must come first, since get_ref needs the value to be a string.
  if (!sent->is_string() || !valid(sent->get_ref<const std::string&>())) return std::unexpected(base::Error(wrong));
  return sent->get<std::string>();
}

// The template's own fault names what is wrong with it.
std::expected<std::optional<std::string>, base::Error> templateText(const std::optional<json::Value>& sent) {
  if (!sent) return std::nullopt;
  // kBadTemplate covers only a value that is not text; a text with a fault gets the sentence from
  // TemplateFault instead.
  if (!sent->is_string()) return std::unexpected(base::Error(kBadTemplate));
  if (auto fault = agent::TemplateFault(sent->get_ref<const std::string&>())) {
    return std::unexpected(base::Error(*fault));
  }
  return sent->get<std::string>();
}

// Read with the integer rules of every other field; a range is brought in by the store.
std::expected<std::optional<std::int64_t>, base::Error> integer(const std::optional<json::Value>& sent,
                                                                const char* wrong) {
  if (!sent) return std::nullopt;
  std::int64_t value = 0;
  // ObjectReader reads members of an object, so the lone value is wrapped as one: 250 becomes
  // {"v": 250} and is read back through Field. The reader's own error is dropped for `wrong`,
  // which names the setting to the user.
  if (!json::ObjectReader(json::Value{{"v", *sent}}).Field("v", value).Result()) {
    return std::unexpected(base::Error(wrong));
  }
  return value;
}

}  // namespace

// Works in three steps: read the body, test the fields kept raw, then store all the changes in one
// update. A failure in the first two returns before the store is touched, so one bad field also
// holds back the good ones sent with it.
Reply Server::settings(const Request& request, const base::Context&) {
  // An empty optional means that the field was not sent and its setting stays as it is.
  std::optional<std::string> suffix, windowFilter;
  std::optional<std::int64_t> keyDelayMs;
  std::optional<bool> paused, autoUpdate;
  std::optional<json::Value> typingModeSent, valueBreaksSent, suffixDelaySent;
  std::optional<json::Value> templateSent, separatorSent, separatorTextSent, repeatSent, soundSent;
  std::optional<json::Value> archiveMonthsSent;
  if (auto read =
          decode(request,
                 [&](json::ObjectReader& r) {
                   // These five are read straight into their types, so a wrong type is answered
                   // with the reader's error rather than a sentence from above.
                   r.Field("suffix", suffix).Field("key_delay_ms", keyDelayMs).Field("window_filter", windowFilter);
                   r.Field("paused", paused).Field("auto_update", autoUpdate);
                   raw(r, "typing_mode", typingModeSent);
                   raw(r, "value_breaks", valueBreaksSent);
                   raw(r, "suffix_delay_ms", suffixDelaySent);
                   raw(r, "template", templateSent);
                   raw(r, "group_separator", separatorSent);
                   raw(r, "group_separator_text", separatorTextSent);
                   raw(r, "repeat_ms", repeatSent);
                   raw(r, "sound", soundSent);
                   raw(r, "archive_months", archiveMonthsSent);
                 });
      !read) {
    return fail(read.error());
  }
  // The results nest: the outer level tells whether the value was accepted, the inner one whether
  // it was sent. With {"sound": "all"}, `*sound` is filled and `**sound` is "all"; with {} `sound`
  // still counts as accepted, but `*sound` is empty. When several fields are bad, the first in
  // this order gives the reply.
  const auto typingMode = choice(typingModeSent, config::ValidTypingMode, kBadTypingMode);
  if (!typingMode) return fail(typingMode.error());
  const auto valueBreaks = choice(valueBreaksSent, config::ValidValueBreaks, kBadValueBreaks);
  if (!valueBreaks) return fail(valueBreaks.error());
  const auto suffixDelayMs = integer(suffixDelaySent, kBadSuffixDelay);
  if (!suffixDelayMs) return fail(suffixDelayMs.error());
  const auto scanTemplate = templateText(templateSent);
  if (!scanTemplate) return fail(scanTemplate.error());
  const auto separator = choice(separatorSent, config::ValidGroupSeparator, kBadGroupSeparator);
  if (!separator) return fail(separator.error());
  const auto separatorText = choice(separatorTextSent, config::ValidSeparatorText, kBadSeparatorText);
  if (!separatorText) return fail(separatorText.error());
  const auto repeatMs = integer(repeatSent, kBadRepeat);
  if (!repeatMs) return fail(repeatMs.error());
  const auto sound = choice(soundSent, config::ValidSound, kBadSound);
  if (!sound) return fail(sound.error());
  // Refused rather than brought in: a smaller number deletes months of scans.
  const auto archiveMonths = integer(archiveMonthsSent, kBadArchiveMonths);
  if (!archiveMonths) return fail(archiveMonths.error());
  // `integer` tests only the type, so -1 gets past it and the range needs this test of its own.
  // The inner optional is looked at first because `**archiveMonths` may be read only when the
  // field was sent.
  if (*archiveMonths && !config::ValidArchiveMonths(**archiveMonths)) return fail(base::Error(kBadArchiveMonths));

  // Fields read directly take one star and the tested ones two, after the nesting of their
  // optionals. Each `if` asks whether the field was sent, not what it holds.
  const config::SettingsUpdate update = Store->UpdateSettings([&](config::Settings& s) {
    if (suffix) s.Suffix = *suffix;
    if (keyDelayMs) s.KeyDelayMs = *keyDelayMs;
    // A filter of spaces alone is stored as an empty one.
    if (windowFilter) s.WindowFilter = std::string(base::TrimSpace(*windowFilter));
    // Sending false still fills the optional, so {"paused": false} ends a pause instead of being
    // skipped.
    if (paused) s.Paused = *paused;
    if (*typingMode) s.TypingMode = **typingMode;
    if (*valueBreaks) s.ValueBreaks = **valueBreaks;
    if (*suffixDelayMs) s.SuffixDelayMs = **suffixDelayMs;
    if (*scanTemplate) s.Template = **scanTemplate;
    if (*separator) s.GroupSeparator = **separator;
    if (*separatorText) s.GroupSeparatorText = **separatorText;
    if (*repeatMs) s.RepeatMs = **repeatMs;
    if (*sound) s.Sound = **sound;
    if (*archiveMonths) s.ArchiveMonths = **archiveMonths;
    if (autoUpdate) s.AutoUpdate = *autoUpdate;
  });
  if (update.Error) return failLocal("No se pudo guardar el ajuste en esta PC", *update.Error);
  // Answers with the settings that the store handed back, not with the request's values, so the
  // page sees any number the store brought into range.
  return writeJSON(200, config::ToJSON(update.Settings));
}

}  // namespace velotrand::ui
