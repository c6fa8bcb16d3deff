/*
 * Trims the given name, falls back to hostname() when nothing is left, and limits the length in
 * code points, so "ñ" counts once.
 */
#include "ui/pc_name.h"

#include "base/utf.h"
#include "ui/hostname.h"

namespace velotrand::ui {

std::expected<std::string, base::Error> pcName(std::string_view text) {
  std::string name(base::TrimSpace(text));
  if (name.empty()) name = hostname();
  if (base::DecodeUtf8(name).size() > kMaxPcName) {
    return std::unexpected(base::Error("El nombre de esta PC puede tener hasta 100 caracteres."));
  }
  return name;
}

}  // namespace velotrand::ui
