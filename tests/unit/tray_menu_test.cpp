/*
 * Drives the tray's refresh with a view that records calls instead of drawing, and the click box
 * with real threads. A refresh pass compares the state with the last one shown and either sets
 * icon, tooltip, status line and pause title, in that order, or does nothing. The click box hands
 * a click to a task blocked in Wait and drops a click that finds no task waiting, so the thread
 * tests depend on who arrives first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tray/menu.h"

namespace velotrand::tray {
namespace {

using namespace std::chrono_literals;

// Writes down every change the refresh makes.
class RecordingView : public TrayView {
 public:
  // One list for the four setters, so comparing it checks the order of the calls as well as their
  // texts.
  std::vector<std::string> changes;
  void SetIcon(bool active) override { changes.push_back(active ? "icon violeta" : "icon gris"); }
  void SetTooltip(const std::string& text) override { changes.push_back("tooltip " + text); }
  void SetStatusLine(const std::string& text) override { changes.push_back("estado " + text); }
  void SetPauseTitle(const std::string& text) override { changes.push_back("pausa " + text); }
};

// Paired is set for every state built here; a case that needs an unpaired one builds the State
// itself or clears the field.
State state(bool connected, bool writing, bool paused, std::string text) {
  State s;
  s.Paired = true;
  s.Connected = connected;
  s.Writing = writing;
  s.Paused = paused;
  s.Text = std::move(text);
  return s;
}

TEST(TrayRefresh, ShowsIconTooltipStatusAndPauseLabelForTheState) {
  struct Case {
    State now;
    std::vector<std::string> shown;
  };
  // The icon is violet only when connected, writing and not paused all hold, while the pause title
  // follows Paused alone: the last case is offline with a grey icon and still offers to pause.
  const Case cases[] = {
      {State{false, false, false, false, "Sin conectar"},
       {"icon gris", "tooltip Velotrand · Sin conectar", "estado Sin conectar", "pausa Pausar escritura"}},
      {state(true, true, false, "Conectado · todos los teléfonos"),
       {"icon violeta", "tooltip Velotrand · Conectado · todos los teléfonos", "estado Conectado · todos los teléfonos",
        "pausa Pausar escritura"}},
      {state(true, true, true, "En pausa"),
       {"icon gris", "tooltip Velotrand · En pausa", "estado En pausa", "pausa Reanudar escritura"}},
      {state(true, false, false, "Conectado · vincule un teléfono"),
       {"icon gris", "tooltip Velotrand · Conectado · vincule un teléfono", "estado Conectado · vincule un teléfono",
        "pausa Pausar escritura"}},
      {state(false, true, false, "Sin conexión con la nube"),
       {"icon gris", "tooltip Velotrand · Sin conexión con la nube", "estado Sin conexión con la nube",
        "pausa Pausar escritura"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now.Text);
    RecordingView view;
    trayRefresh refresh(view);
    refresh.Pass(c.now);
    EXPECT_EQ(view.changes, c.shown);
  }
}

TEST(TrayRefresh, ChangesNothingWhileTheStateStaysTheSame) {
  RecordingView view;
  trayRefresh refresh(view);
  const State connected = state(true, true, false, "Conectado · Caja 1");
  refresh.Pass(connected);
  // The first pass has nothing to compare with and shows everything; clearing its record leaves
  // only what the repeated passes add.
  view.changes.clear();
  for (int pass = 0; pass < 100; ++pass) refresh.Pass(connected);
  EXPECT_TRUE(view.changes.empty());

  // Any difference, also one the user cannot see in the icon, shows everything again.
  State renamed = connected;
  renamed.Text = "Conectado · Caja 2";
  State unpaired = renamed;
  // Each step differs from the state passed just before in one field: first the text, then Paired,
  // which no setter receives.
  unpaired.Paired = false;
  for (const State& next : {renamed, unpaired}) {
    view.changes.clear();
    refresh.Pass(next);
    EXPECT_EQ(view.changes.size(), 4u);
  }
}

TEST(TrayRefresh, WithoutAStateCallbackTheTrayShowsItsName) {
  const State shown = trayStateOf({});
  EXPECT_EQ(shown, (State{false, false, false, false, "Velotrand"}));

  const auto source = [] { return state(true, true, false, "Conectado · 2 teléfonos"); };
  EXPECT_EQ(trayStateOf(source).Text, "Conectado · 2 teléfonos");
}

TEST(ClickBox, DeliversOnlyClicksMadeWhileTheTaskWaits) {
  clickBox clicks;
  clicks.Offer(TrayItem::Pause);  // nobody waits yet: dropped

  // Nothing signals that the task has reached Wait, so the loop offers Quit again and again until
  // one offer is taken.
  auto first = std::async(std::launch::async, [&] { return clicks.Wait(); });
  // The waiting task takes the first click; the ones after it find it busy.
  while (first.wait_for(5ms) != std::future_status::ready) clicks.Offer(TrayItem::Quit);
  EXPECT_EQ(first.get(), TrayItem::Quit);
  clicks.Offer(TrayItem::Open);  // made while the task acts on the quit: dropped

  auto second = std::async(std::launch::async, [&] { return clicks.Wait(); });
  // The 100 ms do two jobs: they show that no earlier Quit or Open was stored, and they give the
  // second task time to reach Wait, which the single Pause offer below needs.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout) << "an earlier click was kept";
  clicks.Offer(TrayItem::Pause);
  EXPECT_EQ(second.get(), TrayItem::Pause);
}

TEST(ClickBox, ClosingEndsTheWaitNowAndLater) {
  clickBox clicks;
  auto waiting = std::async(std::launch::async, [&] { return clicks.Wait(); });
  // Close may run before or after the task reaches Wait; both orders must give nullopt, or the get
  // below would block.
  clicks.Close();
  EXPECT_EQ(waiting.get(), std::nullopt);
  clicks.Offer(TrayItem::Quit);
  EXPECT_EQ(clicks.Wait(), std::nullopt) << "a closed box takes no more clicks";
}

}  // namespace
}  // namespace velotrand::tray
