/*
 * Builds cloud clients from the saved pairing. client() keeps three outcomes apart: a failed read,
 * no pairing, and a pairing with its client. pairedClient() turns the first two into replies that
 * a handler can return as they are.
 */
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

inline constexpr char kPairFirst[] = "Conecte esta PC primero.";

std::expected<std::optional<Server::Paired>, base::Error> Server::client() const {
  auto saved = Store->Pairing();
  if (!saved) return std::unexpected(saved.error());
  if (!*saved) return std::nullopt;
  const config::UnsealedPairing& unsealed = **saved;
  return Paired{cloud::Client::ForDevice(unsealed.Pairing.BaseURL, unsealed.Token), unsealed.Pairing};
}

std::expected<Server::Paired, Reply> Server::pairedClient() const {
  auto access = client();
  if (!access) return std::unexpected(fail(access.error()));
  if (!*access) return std::unexpected(fail(base::Error(kPairFirst)));
  return std::move(**access);
}

}  // namespace velotrand::ui
