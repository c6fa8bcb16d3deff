/*
 * Connects this PC to the cloud with a code or an account, and disconnects it again. Both ways in
 * check the user's input first, ask the cloud within limits_.connect and pass its answer to save,
 * which stores the pairing and then starts the agent. Disconnect goes through the cloud, the agent
 * and the store, in that order, and needs the stored token for its first step. The store holds the
 * only copy of the pairing kept between calls: Current reads it anew each time.
 */
#include "agent/pairing_service.h"

#include "agent/connect_link.h"
#include "agent/pc_name.h"
#include "base/log.h"
#include "base/time_limit.h"
#include "base/utf.h"
#include "cloud/errors.h"

namespace velotrand::agent {

namespace {

constexpr char kSaveFailed[] = "No se pudo guardar la conexión en esta PC";
constexpr char kClearFailed[] = "No se pudo borrar la conexión guardada en esta PC";

base::Error localFailure(std::string message, base::Error cause) {
  return base::Error::WrapWithDetail(std::move(message), std::move(cause), LocalFailure{});
}

// The notice for a PC that was disconnected without the cloud knowing it.
std::string unrevokedNotice(const base::Error& err) {
  const auto* api = err.As<cloud::APIError>();
  // An error that is not an APIError has no answer to quote and reads as no connection.
  const std::string reason = api ? "la nube respondió: «" + api->Message + "»" : "sin conexión con la nube";
  return "Esta PC se desconectó, pero no se pudo avisar a la nube (" + reason +
         "). Para que no siga apareciendo activa, revóquela en el panel: Teléfonos y PCs › Revocar acceso.";
}

// True when the cloud no longer knows the device token: it is as good as revoked.
bool alreadyRevoked(const base::Error& err) {
  const auto* api = err.As<cloud::APIError>();
  // A 401 or 403 spares the user the notice; a 500, or an error without an answer, still gives it.
  return api && (api->Status == 401 || api->Status == 403);
}

}  // namespace

PairingService::PairingService(std::shared_ptr<config::Store> store, std::shared_ptr<agent::Agent> agent,
                               std::string defaultCloud, const base::Clock& clock, PairingLimits limits)
    : store_(std::move(store)),
      agent_(std::move(agent)),
      defaultCloud_(std::move(defaultCloud)),
      clock_(clock),
      limits_(limits) {}

std::string PairingService::BaseURL(std::string_view text) const {
  std::string url = cloud::TrimBaseURL(text);
  return url.empty() ? defaultCloud_ : url;
}

std::expected<void, base::Error> PairingService::Pair(const base::Context& ctx, const CodeRequest& request) {
  std::string code(base::TrimSpace(request.Code));
  if (IsConnectLink(code)) {
    auto link = ParseConnectLink(code, defaultCloud_);
    if (!link) {
      return std::unexpected(
          base::Error("Ese enlace no trae un código de conexión válido. Escriba el código que muestra el panel."));
    }
    code = link->Code;
  }
  code = CleanCode(code);
  // Tested after cleaning, so a text that CleanCode reduces to nothing is refused too, before the
  // cloud is asked.
  if (code.empty()) return std::unexpected(base::Error("Escriba el código de conexión del panel."));
  // Checked ahead of the request, so a name that is too long does not use up the code.
  auto name = pcName(request.Name);
  if (!name) return std::unexpected(name.error());
  const std::string url = BaseURL(request.BaseURL);
  base::TimeLimit limit(ctx, limits_.connect);
  auto paired = cloud::Pair(limit.Context(), url, code, *name, installID());
  if (!paired) return std::unexpected(paired.error());
  return save(url, *paired, *name);
}

std::expected<void, base::Error> PairingService::SignIn(const base::Context& ctx, const AccountRequest& request) {
  const std::string url = BaseURL(request.BaseURL);
  const std::string email(base::TrimSpace(request.Email));
  // The email is trimmed but the password goes as typed, since spaces can be part of it.
  if (email.empty() || request.Password.empty()) {
    return std::unexpected(base::Error("Escriba su correo y su contraseña."));
  }
  auto name = pcName(request.Name);
  if (!name) return std::unexpected(name.error());
  base::TimeLimit limit(ctx, limits_.connect);
  auto paired = cloud::Login(limit.Context(), url, email, request.Password, *name, installID());
  if (!paired) return std::unexpected(paired.error());
  return save(url, *paired, *name);
}

std::expected<void, base::Error> PairingService::save(const std::string& baseURL, const cloud::Paired& paired,
                                                      const std::string& name) {
  if (auto saved = store_->SetPairing(baseURL, paired.DeviceID, name, paired.OrgName, paired.Token); !saved) {
    return std::unexpected(localFailure(kSaveFailed, saved.error()));
  }
  // Reached only once the pairing is stored; a failed save returns above without starting the
  // agent.
  agent_->Start();
  return {};
}

std::expected<std::string, base::Error> PairingService::Disconnect(const base::Context& ctx) {
  std::string notice;
  // With no pairing, or one that cannot be read, there is no client to call, but the steps below
  // still run, so Disconnect can also clear an unreadable one.
  if (auto access = Current(); access && *access) {
    std::expected<void, base::Error> revoked;
    {
      base::TimeLimit limit(ctx, limits_.revoke);
      revoked = (*access)->Client.RevokeMe(limit.Context());
    }
    // A failed revocation does not stop the disconnecting: it only fills the notice, and the
    // pairing is still cleared below.
    if (!revoked && !alreadyRevoked(revoked.error())) {
      base::Logf("Desconectar: no se pudo avisar a la nube: %v", revoked.error());
      notice = unrevokedNotice(revoked.error());
    }
  }
  // Stopped before the pairing is cleared, so the agent does not keep running on one that is gone.
  agent_->Stop();
  if (auto cleared = store_->ClearPairing(); !cleared) {
    return std::unexpected(localFailure(kClearFailed, cleared.error()));
  }
  // Set even when empty, so the notice of an earlier disconnection does not stay.
  store_->SetNotice(notice);
  return notice;
}

// The outer expected tells whether the store could be read, the inner optional whether there is a
// pairing. Callers must test both, as Disconnect does.
std::expected<std::optional<PairedClient>, base::Error> PairingService::Current() const {
  auto saved = store_->Pairing();
  if (!saved) return std::unexpected(saved.error());
  if (!*saved) return std::nullopt;
  const config::UnsealedPairing& unsealed = **saved;
  return PairedClient{cloud::Client::ForDevice(unsealed.Pairing.BaseURL, unsealed.Token), unsealed.Pairing};
}

std::string PairingService::installID() {
  auto id = store_->InstallID();
  // Only logged: the ID that came with the error is still used, and connecting goes on.
  if (id.Error) base::Logf("Identificador de la instalación: %v", *id.Error);
  return id.ID;
}

}  // namespace velotrand::agent
