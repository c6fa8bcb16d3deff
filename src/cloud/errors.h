#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace velotrand::cloud {

inline constexpr char kNoConnection[] = "Sin conexión con la nube: revise internet.";
inline constexpr char kRevokedSentence[] = "En el panel le revocaron el acceso a esta PC: vuelva a conectarla.";
inline constexpr char kNotVelotrand[] =
    "La dirección de la nube respondió algo que no es Velotrand. Revise la dirección (Opciones avanzadas) o el "
    "internet de esta PC.";

// The cloud answered, but not with what was asked. The error's text is Message.
struct APIError : base::ErrorDetail {
  APIError(std::int64_t status, std::string code, std::string message)
      : Status(status), Code(std::move(code)), Message(std::move(message)) {}
  std::int64_t Status;
  std::string Code;     // from the error body; "bad_response" for an answer that is not the expected JSON
  std::string Message;  // the sentence for the user; never empty
};
base::Error MakeAPIError(std::int64_t status, std::string code, std::string message);

// The cloud could not be reached or the exchange broke off; wraps the cause.
struct NetError : base::ErrorDetail {};
base::Error MakeNetError(base::Error cause);

// The cloud refused this device ("dispositivo revocado").
const base::Error& ErrRevoked();
// A cloud address that cannot be used; the text names the default address.
const base::Error& ErrBadBaseURL();

// "La nube rechazó el pedido (error %d)." below 500, else the "no está disponible" sentence.
std::string statusMessage(std::int64_t status);

// The sentence the user sees for any cloud failure; empty for none.
std::string Friendly(const std::optional<base::Error>& err);

}  // namespace velotrand::cloud
