/*
 * Checks the two questions asked about the foreground window: whether it belongs to the agent
 * itself, and whether its title passes the user's window filter. Both work on plain values, so no
 * real window is needed.
 */
#include <gtest/gtest.h>

#include "window/foreground.h"

namespace velotrand::window {
namespace {

// A window is the agent's if its process or its owner's process is self, or if its title contains
// "Velotrand · esta PC" exactly as written. The browser case has a foreign process id and counts
// through its title alone.
TEST(WindowOwn, KnowsTheAgentsWindows) {
  constexpr std::uint32_t self = 4242;
  struct Case {
    const char* name;
    Foreground fg;
    bool own;
  } cases[] = {
      {"the agent's own window", {1, self, 0, "Cualquier título"}, true},
      {"a dialog owned by the agent's window", {2, 77, self, "Guardar como"}, true},
      {"a browser showing the control page", {3, 77, 0, "Velotrand · esta PC - Chromium"}, true},
      {"the marker in lower case", {4, 77, 0, "velotrand · esta pc - Chromium"}, false},
      {"the marker without its middle dot", {5, 77, 0, "Velotrand - esta PC"}, false},
      {"another program", {6, 77, 78, "Libro1 - Excel"}, false},
      {"unknown process ids are not the agent's", {7, 0, 0, "Bloc de notas"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Own(c.fg, self), c.own) << c.name;
  // Zero stands for an unknown process id, so two zeros must not count as a match.
  EXPECT_FALSE(Own(Foreground{1, 0, 0, ""}, 0)) << "no pid matches an unknown self";
}

TEST(WindowOwn, UsesThisProcess) {
  EXPECT_NE(CurrentProcessID(), 0u);
  // Without a second argument, Own compares with the current process.
  EXPECT_TRUE(Own(Foreground{1, CurrentProcessID(), 0, "x"}));
  EXPECT_FALSE(Own(Foreground{1, CurrentProcessID() + 1, 0, "x"}));
}

// The filter is trimmed and then looked for anywhere in the title; an empty one allows every
// window. Case is ignored beyond ASCII too, in Greek and Cyrillic, but accents count, and inner
// spaces must match exactly: two spaces do not match one, nor does a space match a tab.
TEST(WindowAllowed, MatchesTheFilterInAnyCase) {
  struct Case {
    const char* title;
    const char* filter;
    bool allowed;
  } cases[] = {
      {"Libro1 - Excel", "", true},
      {"Libro1 - Excel", "   \t ", true},
      {"", "", true},
      {"", "excel", false},
      {"Libro1 - EXCEL", "excel", true},
      {"libro1 - excel", "EXCEL", true},
      {"Libro1 - Excel", "  excel  ", true},
      {"Libro1 - Excel", "word", false},
      {"Inventario ÑANDÚ", "ñandú", true},
      {"inventario ñandú", "ÑANDÚ", true},
      {"ΑΠΟΘΉΚΗ Αθήνα", "αποθήκη", true},
      {"Склад Москва", "СКЛАД", true},
      {"ÉCOLE", "école", true},
      {"ÉCOLE", "ecole", false},
      {"Caja 1 - Ventas", "caja 1", true},
      {"Caja 1 - Ventas", "caja  1", false},
      {"Caja\t1", "caja 1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Allowed(c.title, c.filter), c.allowed) << c.title << " / " << c.filter;
}

}  // namespace
}  // namespace velotrand::window
