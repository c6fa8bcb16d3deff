/*
 * Builds the errors of the cloud client and turns them back into the one sentence a user reads.
 * The sentinels are identities to compare with Is, while API and network errors carry a detail
 * type that As can find. Friendly uses both: revocation first, then the answer's own message, then
 * the no-connection sentence.
 */
#include "cloud/errors.h"

#include "base/format.h"
#include "build_settings.h"

namespace velotrand::cloud {

base::Error MakeAPIError(std::int64_t status, std::string code, std::string message) {
  // Copied first, because the next line moves the message into the detail.
  std::string text = message;
  return base::Error::WithDetail(std::move(text), APIError(status, std::move(code), std::move(message)));
}

base::Error MakeNetError(base::Error cause) {
  return base::Error::WrapWithDetail(kNoConnection, std::move(cause), NetError{});
}

const base::Error& ErrRevoked() {
  static const base::Error err = base::Error::Sentinel("dispositivo revocado");
  return err;
}

const base::Error& ErrBadBaseURL() {
  static const base::Error err = base::Error::Sentinel(
      std::string("La dirección de la nube debe empezar con https:// (por ejemplo, ") + build::kDefaultCloud + ").");
  return err;
}

std::string statusMessage(std::int64_t status) {
  // 404 gives the refusal sentence, 503 the one that asks to try again.
  if (status < 500) return base::Fmt("La nube rechazó el pedido (error %d).", status);
  return base::Fmt("La nube no está disponible en este momento (error %d). Inténtelo de nuevo en un minuto.", status);
}

std::string Friendly(const std::optional<base::Error>& err) {
  if (!err) return "";
  if (err->Is(ErrRevoked())) return kRevokedSentence;
  if (const auto* api = err->As<APIError>()) return api->Message;
  return kNoConnection;
}

}  // namespace velotrand::cloud
