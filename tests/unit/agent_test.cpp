/*
 * Exercises the agent's path from a scan to a recorded event, against a fake desktop, a fake clock
 * and a settings store in a temporary folder. Some tests call Handle directly and check the event
 * it returns. The queue tests go through enqueue, whose worker types on its own: they hold that
 * worker, arrange the queue, release it and wait for the events. Events come newest first, so
 * later ones sit at lower indices. The last test fixes the exact text of an event line.
 */
#include <gtest/gtest.h>

#include "agent/agent.h"
#include "base/time_text.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;

const window::Foreground kNotepad{0x100, 4242, 0, "Sin título: Bloc de notas"};
const window::Foreground kCalculator{0x200, 4343, 0, "Calculadora"};

cloud::Scan scanOf(std::string value, std::string device = "") {
  cloud::Scan scan;
  scan.Value = std::move(value);
  scan.DeviceID = std::move(device);
  scan.SessionName = "Inventario";
  scan.SessionID = "s-1";
  return scan;
}

// Gives each test a fresh agent with Notepad in focus. The agent is declared last so that its
// pointer is released first, while the clock and desktop it was built with still exist.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    desktop.Focus(kNotepad);
    agent = Agent::New(store, desktop.Typer(), desktop.Probe(), clock);
  }
  void settings(const std::function<void(config::Settings&)>& change) {
    ASSERT_FALSE(store->UpdateSettings(change).Error);
  }
  // Waits until `count` events are recorded.
  std::vector<Event> eventsOnceThere(std::size_t count) {
    // The outcome of the wait is not checked here, so callers assert the size before they index.
    testing::Eventually([&] { return agent->Events().size() >= count; });
    return agent->Events();
  }
  // Starts typing a first value and keeps the worker inside it until Release.
  void occupyWorker() {
    // The hold must be set before the scan goes in, or the worker could finish typing it first.
    // Once held, the worker has taken this scan, so the queue behind it is empty.
    desktop.HoldNextSend();
    agent->enqueue(agent->generation(), scanOf("primero"));
    desktop.WaitUntilHeld();
  }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeDesktop desktop;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<Agent> agent;
};

TEST_F(AgentTest, DecidesWhetherToTypeInOrder) {
  // The agent's own windows are told in three ways: by process id, by the owner's process id for a
  // dialog that runs in another process, and by the title for the page in a browser.
  const window::Foreground own{0x300, window::CurrentProcessID(), 0, "Velotrand"};
  const window::Foreground ownDialog{0x301, 77, window::CurrentProcessID(), "Guardar como"};
  const window::Foreground browserPage{0x302, 88, 0, "Velotrand · esta PC - Chromium"};
  struct Case {
    std::string name;
    bool paused;
    std::string filter;
    window::Foreground fg;
    std::string outcome, detail, window, typed;
  } cases[] = {
      {"paused beats no window", true, "", {}, kPaused, "", "", ""},
      {"no window",
       false,
       "",
       {},
       kHeld,
       "No había ninguna ventana activa (escritorio bloqueado o cambiando de ventana).",
       "",
       ""},
      {"own window", false, "", own, kHeld,
       "La ventana de Velotrand tenía el foco: ponga el cursor en el programa de destino.", "", ""},
      {"own dialog", false, "", ownDialog, kHeld,
       "La ventana de Velotrand tenía el foco: ponga el cursor en el programa de destino.", "", ""},
      {"page in a browser", false, "", browserPage, kHeld,
       "La ventana de Velotrand tenía el foco: ponga el cursor en el programa de destino.", "", ""},
      {"filter mismatch", false, "excel", kNotepad, kHeld, "Ventana activa: «Sin título: Bloc de notas»", "", ""},
      {"filter match", false, "  BLOC ", kNotepad, kTyped, "", kNotepad.Title, "A1⏎"},
      {"no filter", false, "", kNotepad, kTyped, "", kNotepad.Title, "A1⏎"},
  };
  // The cases also fix the order of the checks: with paused set and no window, the outcome is
  // paused, not held. The filter "  BLOC " matches "Sin título: Bloc de notas", so outer spaces
  // and case do not count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings([&](config::Settings& s) {
      s.Paused = c.paused;
      s.WindowFilter = c.filter;
    });
    desktop.Focus(c.fg);
    // Typed() accumulates over the cases, so only what follows this text belongs to the current
    // one.
    const std::string before = desktop.Typed();
    const Event event = agent->Handle(scanOf("A1"));
    EXPECT_EQ(event.Outcome, c.outcome);
    EXPECT_EQ(event.Detail, c.detail);
    EXPECT_EQ(event.Window, c.window);
    EXPECT_EQ(desktop.Typed().substr(before.size()), c.typed);
    // The window key is left out of the JSON when empty, not written as an empty string.
    EXPECT_EQ(ToJSON(event).contains("window"), !c.window.empty());
    EXPECT_EQ(agent->Events().front(), event);
  }
}

TEST_F(AgentTest, InAWaylandSessionAScanWithoutAnX11WindowIsHeldWithTheReason) {
  // The fixture's agent goes before a second one is built on the same store and desktop.
  agent.reset();
  agent = Agent::New(store, desktop.Typer(), desktop.Probe(), clock, {}, true);
  desktop.Focus({});
  const Event held = agent->Handle(scanOf("A1"));
  EXPECT_EQ(held.Outcome, kHeld);
  EXPECT_NE(held.Detail.find("en una sesión Wayland, Velotrand solo escribe en ventanas X11 (XWayland)"),
            std::string::npos)
      << held.Detail;
  // The session alone does not hold scans: with a window in focus the same agent types.
  desktop.Focus(kNotepad);
  EXPECT_EQ(agent->Handle(scanOf("A2")).Outcome, kTyped);
  EXPECT_EQ(desktop.Typed(), "A2⏎");
}

TEST_F(AgentTest, TypesTheValueOnceWithTheChosenSuffix) {
  auto scan = scanOf("Ñandú-7");
  // A quantity of 3 must not repeat the value; the text typed holds it once.
  scan.Quantity = 3;
  settings([](config::Settings& s) { s.Suffix = "tab"; });
  EXPECT_EQ(agent->Handle(scan).Outcome, kTyped);
  settings([](config::Settings& s) { s.Suffix = "none"; });
  EXPECT_EQ(agent->Handle(scanOf("x")).Outcome, kTyped);
  EXPECT_EQ(desktop.Typed(), "Ñandú-7⇥x");
}

TEST_F(AgentTest, TyperFailureBecomesTheDetail) {
  desktop.FailWith("Windows aceptó 0 de 6 pulsaciones: Access is denied.");
  const Event event = agent->Handle(scanOf("AB"));
  EXPECT_EQ(event.Outcome, kFailed);
  EXPECT_EQ(event.Detail, "Windows aceptó 0 de 6 pulsaciones: Access is denied.");
  EXPECT_EQ(event.Window, kNotepad.Title);
}

TEST_F(AgentTest, FocusMovingDuringADelayedTypingCutsIt) {
  settings([](config::Settings& s) { s.KeyDelayMs = 20; });
  // Keys are counted from 0, so focus moves after the second one and "12" is what stays typed.
  desktop.AfterEachKey([&](std::size_t i) {
    if (i == 1) desktop.Focus(kCalculator);
  });
  const Event event = agent->Handle(scanOf("12345"));
  EXPECT_EQ(event.Outcome, kFailed);
  EXPECT_EQ(event.Detail,
            "La ventana activa cambió a «Calculadora» mientras se escribía: se cortó sin enviar el Enter.");
  EXPECT_EQ(desktop.Typed(), "12") << "the keys before the move stay typed, the rest and Enter are not sent";

  desktop.Focus({});
  // Here no window at all has the focus after the first key. That cuts the typing too, and the
  // title between the quotes is empty.
  desktop.AfterEachKey([&](std::size_t i) {
    if (i == 0) desktop.Focus({});
  });
  desktop.Focus(kNotepad);
  EXPECT_EQ(agent->Handle(scanOf("9")).Detail,
            "La ventana activa cambió a «» mientras se escribía: se cortó sin enviar el Enter.");
}

TEST_F(AgentTest, FocusMovingWithoutDelayDoesNotStopTyping) {
  // With no key delay set, a focus change after the first key does not interrupt the value or its
  // Enter.
  desktop.AfterEachKey([&](std::size_t) { desktop.Focus(kCalculator); });
  EXPECT_EQ(agent->Handle(scanOf("123")).Outcome, kTyped);
  EXPECT_EQ(desktop.Typed(), "123⏎");
}

TEST_F(AgentTest, PausingDuringADelayedTypingCutsIt) {
  settings([](config::Settings& s) { s.KeyDelayMs = 5; });
  desktop.AfterEachKey([&](std::size_t i) {
    // The pause arrives through the store after the first key, so the agent has to notice it while
    // typing, not just before.
    if (i == 0) store->UpdateSettings([](config::Settings& s) { s.Paused = true; });
  });
  const Event event = agent->Handle(scanOf("ABC"));
  EXPECT_EQ(event.Outcome, kFailed);
  EXPECT_EQ(event.Detail, "Se pausó mientras se escribía: se cortó sin enviar el Enter.");
  EXPECT_EQ(desktop.Typed(), "A");
}

TEST_F(AgentTest, StaleScansFailWithTheWholeSecondsWaited) {
  occupyWorker();
  agent->enqueue(agent->generation(), scanOf("viejo"));
  // "viejo" waits 1.7 s + 60 s = 61.7 s, told as 61; "justo" waits exactly 60 s and is still
  // typed.
  clock.Advance(1700ms);
  agent->enqueue(agent->generation(), scanOf("justo"));
  clock.Advance(60s);
  desktop.Release();
  const auto events = eventsOnceThere(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].Value, "viejo");
  EXPECT_EQ(events[1].Outcome, kFailed);
  EXPECT_EQ(events[1].Detail, "No se escribió: esperó 61 s en la cola.");
  EXPECT_EQ(events[0].Value, "justo");
  EXPECT_EQ(events[0].Outcome, kTyped) << "exactly 60 seconds is still in time";
}

TEST_F(AgentTest, FullQueueFailsAtOnceAndTheRestArriveInOrder) {
  occupyWorker();
  // The held scan is already out of the queue, so these 500 fill it and the next one is refused.
  for (int i = 0; i < 500; ++i) agent->enqueue(agent->generation(), scanOf(std::to_string(i)));
  agent->enqueue(agent->generation(), scanOf("de más"));
  const auto early = agent->Events();
  ASSERT_EQ(early.size(), 1u) << "recorded on the caller's task, before any typing";
  EXPECT_EQ(early[0].Value, "de más");
  EXPECT_EQ(early[0].Detail, "Cola llena: llegaron más escaneos de los que se alcanzan a escribir.");

  desktop.Release();
  // 502 events: the held scan, the 500 queued and the refused one. Only 501 of them were typed.
  eventsOnceThere(502);
  const auto values = desktop.Values();
  ASSERT_EQ(values.size(), 501u);
  EXPECT_EQ(values[0], "primero⏎");
  for (int i = 0; i < 500; ++i) ASSERT_EQ(values[i + 1], std::to_string(i) + "⏎");
}

TEST_F(AgentTest, ScansOfAStoppedConnectionFail) {
  occupyWorker();
  agent->enqueue(agent->generation(), scanOf("antes"));
  agent->Stop();
  // The generation is read again after Stop, so this scan belongs to the new one and is typed,
  // while "antes" carries the old one.
  agent->enqueue(agent->generation(), scanOf("después"));
  desktop.Release();
  const auto events = eventsOnceThere(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].Value, "antes");
  EXPECT_EQ(events[1].Detail, "No se escribió: la PC se desconectó antes.");
  EXPECT_EQ(events[0].Outcome, kTyped);
}

TEST_F(AgentTest, KeepsTheNewestThousandEvents) {
  // Paused scans are recorded without typing, which keeps the loop to the list itself.
  settings([](config::Settings& s) { s.Paused = true; });
  // 1001 scans, 0 to 1000: the oldest, "0", is dropped.
  for (int i = 0; i <= 1000; ++i) agent->Handle(scanOf(std::to_string(i)));
  const auto events = agent->Events();
  ASSERT_EQ(events.size(), 1000u);
  EXPECT_EQ(events.front().Value, "1000");
  EXPECT_EQ(events.back().Value, "1");
}

TEST_F(AgentTest, NamesThePhoneWhenKnown) {
  agent->SetPeers({{"ph-1", "Zebra de caja", "android", std::nullopt, ""}});
  EXPECT_EQ(agent->Handle(scanOf("1", "ph-1")).From, "Zebra de caja");
  // An unknown device leaves the name empty and does not fail the scan.
  EXPECT_EQ(agent->Handle(scanOf("2", "ph-2")).From, "");
}

TEST(EventText, IsByteExact) {
  Event e;
  e.At = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 12h + 250ms;
  e.Value = "<123>&";
  e.From = "";
  e.Session = "Prueba de escritura";
  e.Outcome = kTyped;
  e.Window = "Excel";
  e.Test = true;
  // The time text is taken from the formatter itself, so this test pins the rest of the line: key
  // order, escapes and omitted keys.
  const std::string at = base::FormatRFC3339(e.At);
  EXPECT_EQ(EncodeEventLine(e), "{\"at\":\"" + at +
                                    "\",\"value\":\"\\u003c123\\u003e\\u0026\",\"from\":\"\",\"session\":\"Prueba de "
                                    "escritura\",\"outcome\":\"typed\",\"window\":\"Excel\",\"test\":true}");
  e.DeviceID = "ph";
  e.SessionID = "s";
  e.Detail = "d";
  // A false "test" is omitted as well.
  e.Test = false;
  EXPECT_EQ(EncodeEventLine(e), "{\"at\":\"" + at +
                                    "\",\"value\":\"\\u003c123\\u003e\\u0026\",\"from\":\"\",\"device_id\":\"ph\","
                                    "\"session\":\"Prueba de escritura\",\"session_id\":\"s\",\"outcome\":\"typed\","
                                    "\"detail\":\"d\",\"window\":\"Excel\"}");
  auto back = DecodeEventLine(EncodeEventLine(e));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, e);
}

}  // namespace
}  // namespace velotrand::agent
