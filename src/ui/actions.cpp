// The small actions of the page: start with the system, close the window,
// clear the history, open a web page or the data folder.

#include <array>
#include <string_view>

#include "autostart/autostart.h"
#include "build_settings.h"
#include "ui/decode.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

// The names the page may ask for; another name is refused before the Open callback sees it.
constexpr std::array<std::string_view, 5> kOpenTargets = {"logs", "panel", "terms", "forgot", "privacy"};

}  // namespace

Reply Server::setAutostart(const Request& request, const base::Context&) {
  bool enabled = false;
  if (auto read = decode(request, [&](base::json::ObjectReader& r) { r.Field("enabled", enabled); }); !read) {
    return fail(read.error());
  }
  // Without the program's own path there is nothing to register for the start of the session.
  if (Exe.empty()) {
    return fail(base::Error(
        build::ForSystem("Arrancar con Windows solo está disponible en Windows.",
                         "Iniciar con la sesión no está disponible: no se conoce la ruta de este programa.")));
  }
  auto set = autostart::Set(Exe, enabled);
  // Forgotten before the result is looked at, so that after a failed Set, which may have gone part
  // of the way, no earlier value is reused.
  autostartEnabled_.Forget();
  if (!set) {
    return failLocal(
        build::ForSystem("No se pudo cambiar «Iniciar con Windows»", "No se pudo cambiar «Iniciar con la sesión»"),
        set.error());
  }
  // Replies with what the system reports after the change, not with the value that was asked for.
  return writeJSON(200, base::json::Value{{"enabled", autostart::Enabled(Exe)}});
}

Reply Server::closeWindow(const Request&, const base::Context&) {
  // OnClose may be unset. The page then gets "closed": false with status 200, not an error.
  const bool closed = OnClose ? OnClose() : false;
  return writeJSON(200, base::json::Value{{"closed", closed}});
}

Reply Server::clearHistory(const Request&, const base::Context&) {
  if (auto cleared = Agent->ClearHistory(); !cleared) {
    return failLocal("No se pudo borrar el historial (¿está abierto en otro programa?)", cleared.error());
  }
  return done();
}

Reply Server::open(const Request& request, const base::Context&) {
  std::string what;
  if (auto read = decode(request, [&](base::json::ObjectReader& r) { r.Field("what", what); }); !read) {
    return fail(read.error());
  }
  // The match is exact, case included. An unset Open callback gives the same refusal as an unknown
  // name.
  if (std::find(kOpenTargets.begin(), kOpenTargets.end(), what) == kOpenTargets.end() || !Open) {
    return fail(base::Error("No se puede abrir eso."));
  }
  if (auto opened = Open(what); !opened) return failLocal("No se pudo abrir", opened.error());
  return done();
}

}  // namespace velotrand::ui
