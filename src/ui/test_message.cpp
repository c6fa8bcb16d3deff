/*
 * Words the result of a test typing for the user, picking the sentence by the event's outcome and,
 * for a held one, by how its detail begins.
 */
#include "ui/test_message.h"

#include <string_view>

#include "config/file_format.h"

namespace velotrand::ui {

namespace {

constexpr std::string_view kWindowDetail = "Ventana activa: ";

std::string suffixPart(const std::string& suffix) {
  if (suffix == config::kSuffixEnter) return " + Enter";
  if (suffix == config::kSuffixTab) return " + Tab";
  return "";
}

}  // namespace

std::string testMessage(const std::string& suffix, const agent::Event& event) {
  if (event.Outcome == agent::kTyped) {
    // An event without a typed text shows the scanned value instead.
    const std::string& typed = event.Typed.empty() ? event.Value : event.Typed;
    return "Se escribió «" + typed + "»" + suffixPart(suffix) + " en la ventana activa: revise que llegó completo.";
  }
  if (event.Outcome == agent::kPaused) {
    return "No se escribió: la escritura está en pausa. Pulse «Reanudar» arriba, junto al estado.";
  }
  if (event.Outcome == agent::kHeld && event.Detail.starts_with(kWindowDetail)) {
    // Drops the prefix to leave the window's title: "Ventana activa: Caja" gives "Caja". Text held
    // for another reason falls through to the general sentence with its whole detail.
    return "No se escribió: la ventana activa era " + event.Detail.substr(kWindowDetail.size()) +
           " y no coincide con «Escribir solo en esta ventana».";
  }
  return "No se escribió. " + event.Detail;
}

}  // namespace velotrand::ui
