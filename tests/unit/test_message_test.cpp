/*
 * Checks how the outcome and detail of an agent event become the message shown after a test that
 * wrote nothing.
 */
#include <gtest/gtest.h>

#include "ui/test_message.h"

namespace velotrand::ui {
namespace {

TEST(TestMessage, OtherFailuresGiveTheAgentsDetail) {
  struct Case {
    std::string outcome;
    std::string detail;
    std::string message;
  };
  // A held outcome has two wordings: a detail naming the active window, even with nothing between
  // « and », is reworded as a filter mismatch, while other details follow the opening words
  // unchanged.
  const Case cases[] = {
      {"failed", "Windows aceptó 3 de 10 pulsaciones: acceso denegado",
       "No se escribió. Windows aceptó 3 de 10 pulsaciones: acceso denegado"},
      {"held", "No hay ninguna ventana activa.", "No se escribió. No hay ninguna ventana activa."},
      {"held", "Ventana activa: «»",
       "No se escribió: la ventana activa era «» y no coincide con «Escribir solo en esta ventana»."},
  };
  for (const Case& c : cases) {
    agent::Event event;
    event.Outcome = c.outcome;
    event.Detail = c.detail;
    EXPECT_EQ(testMessage("enter", event), c.message);
  }
}

}  // namespace
}  // namespace velotrand::ui
