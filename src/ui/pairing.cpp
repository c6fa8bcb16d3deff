// Connecting this PC to the cloud (with a code or an account) and disconnecting it.

#include "base/log.h"
#include "base/utf.h"
#include "cloud/errors.h"
#include "ui/decode.h"
#include "ui/pc_name.h"
#include "ui/replies.h"
#include "ui/server.h"
#include "ui/time_limit.h"

namespace velotrand::ui {

namespace {

// Without hyphens and spaces, in upper case.
std::string cleanCode(std::string_view code) {
  std::string clean;
  for (const char c : code) {
    if (c != '-' && c != ' ') clean += c;
  }
  return base::AsciiUpper(clean);
}

// The notice for a PC that was disconnected without the cloud knowing it.
std::string unrevokedNotice(const base::Error& err) {
  const auto* api = err.As<cloud::APIError>();
  const std::string reason = api ? "la nube respondió: «" + api->Message + "»" : "sin conexión con la nube";
  return "Esta PC se desconectó, pero no se pudo avisar a la nube (" + reason +
         "). Para que no siga apareciendo activa, revóquela en el panel: Teléfonos y PCs › Revocar acceso.";
}

}  // namespace

std::string Server::base(std::string_view text) const {
  std::string_view url = base::TrimSpace(text);
  while (url.ends_with('/')) url.remove_suffix(1);
  return url.empty() ? DefaultCloud : std::string(url);
}

std::string Server::installID() {
  auto id = Store->InstallID();
  if (id.Error) base::Logf("Identificador de la instalación: %v", *id.Error);
  return id.ID;
}

Reply Server::savePairing(const std::string& baseURL, const cloud::Paired& paired, const std::string& name) {
  if (auto saved = Store->SetPairing(baseURL, paired.DeviceID, name, paired.OrgName, paired.Token); !saved) {
    return failLocal("No se pudo guardar la conexión en esta PC", saved.error());
  }
  Agent->Start();
  return done();
}

Reply Server::pair(const Request& request, const base::Context& ctx) {
  std::string baseURL, code, name;
  if (auto read = decode(
          request,
          [&](base::json::ObjectReader& r) { r.Field("BaseURL", baseURL).Field("Code", code).Field("Name", name); });
      !read) {
    return fail(read.error());
  }
  code = std::string(base::TrimSpace(code));
  if (IsConnectLink(code)) {
    auto link = ParseConnectLink(code, DefaultCloud);
    if (!link) {
      return fail(
          base::Error("Ese enlace no trae un código de conexión válido. Escriba el código que muestra el panel."));
    }
    code = link->Code;
  }
  code = cleanCode(code);
  if (code.empty()) return fail(base::Error("Escriba el código de conexión del panel."));
  auto pcname = pcName(name);
  if (!pcname) return fail(pcname.error());
  const std::string url = base(baseURL);
  TimeLimit limit(ctx, Limits.connect);
  auto paired = cloud::Pair(limit.Context(), url, code, *pcname, installID());
  if (!paired) return fail(paired.error());
  return savePairing(url, *paired, *pcname);
}

Reply Server::login(const Request& request, const base::Context& ctx) {
  std::string email, password, name, baseURL;
  if (auto read =
          decode(request,
                 [&](base::json::ObjectReader& r) {
                   r.Field("email", email).Field("password", password).Field("name", name).Field("base_url", baseURL);
                 });
      !read) {
    return fail(read.error());
  }
  const std::string url = base(baseURL);
  email = std::string(base::TrimSpace(email));
  if (email.empty() || password.empty()) return fail(base::Error("Escriba su correo y su contraseña."));
  auto pcname = pcName(name);
  if (!pcname) return fail(pcname.error());
  TimeLimit limit(ctx, Limits.connect);
  auto paired = cloud::Login(limit.Context(), url, email, password, *pcname, installID());
  if (!paired) return fail(paired.error());
  return savePairing(url, *paired, *pcname);
}

Reply Server::unpair(const Request&, const base::Context& ctx) {
  std::string notice;
  if (auto access = client(); access && *access) {
    std::expected<void, base::Error> revoked;
    {
      TimeLimit limit(ctx, Limits.revoke);
      revoked = (*access)->Client.RevokeMe(limit.Context());
    }
    const auto* api = revoked ? nullptr : revoked.error().As<cloud::APIError>();
    if (!revoked && !(api && (api->Status == 401 || api->Status == 403))) {
      base::Logf("Desconectar: no se pudo avisar a la nube: %v", revoked.error());
      notice = unrevokedNotice(revoked.error());
    }
  }
  Agent->Stop();
  if (auto cleared = Store->ClearPairing(); !cleared) {
    return failLocal("No se pudo borrar la conexión guardada en esta PC", cleared.error());
  }
  Store->SetNotice(notice);
  return writeJSON(200, base::json::Value{{"notice", notice}, {"ok", true}});
}

}  // namespace velotrand::ui
