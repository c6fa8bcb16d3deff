/*
 * Chooses the name to send for this PC and holds a typed name and the host name to the same limit.
 */
#include "agent/pc_name.h"

#include "base/utf.h"
#include "base/hostname.h"

namespace velotrand::agent {

std::expected<std::string, base::Error> pcName(std::string_view text) {
  std::string name(base::TrimSpace(text));
  if (name.empty()) name = base::Hostname();
  // 100 times ñ takes 200 bytes but counts as 100, so it passes.
  if (base::DecodeUtf8(name).size() > kMaxPcName) {
    return std::unexpected(base::Error("El nombre de esta PC puede tener hasta 100 caracteres."));
  }
  return name;
}

}  // namespace velotrand::agent
