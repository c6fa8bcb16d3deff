// Delivery with the breaks inside a value, the pause before the suffix, and a typer that throws.

#include <gtest/gtest.h>

#include <stdexcept>

#include "agent/agent.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velotrand::agent {
namespace {

// The tests put one of these in the foreground and move to the other to play a change of focus.
// The calculator's title comes back in the message about the cut.
const window::Foreground kNotepad{0x100, 4242, 0, "Sin título: Bloc de notas"};
const window::Foreground kCalculator{0x200, 4343, 0, "Calculadora"};

cloud::Scan scanOf(std::string value) {
  cloud::Scan scan;
  scan.Value = std::move(value);
  scan.SessionName = "Inventario";
  return scan;
}

// Throws from Send while `throws` is set, else types on the desktop; keeps whether the
// last keys were planned for the layout.
class throwingTyper final : public typer::Typer {
 public:
  // Shares the typer it wraps and passes the keys on, so what is typed still shows up on the fake
  // desktop.
  explicit throwingTyper(std::shared_ptr<typer::Typer> inner) : inner_(std::move(inner)) {}
  std::expected<void, base::Error> Send(const std::vector<typer::Key>& keys, std::chrono::milliseconds delay,
                                        const typer::Check& check) override {
    // Reading and clearing the flag is one atomic step, so arming it fails a single Send and the
    // next one types as usual.
    if (throws.exchange(false)) throw std::runtime_error("mapa de teclas roto");
    // Looks at the first key alone, and an empty list counts as not planned for the layout. Each
    // Send overwrites the answer of the one before.
    viaLayout = !keys.empty() && keys.front().ViaLayout;
    return inner_->Send(keys, delay, check);
  }
  std::atomic<bool> throws = false;
  std::atomic<bool> viaLayout = false;

 private:
  std::shared_ptr<typer::Typer> inner_;
};

// Gives every test its own folder, store, desktop and agent. Members are destroyed in reverse
// order, so the agent goes first and the store, the clock, the desktop and the folder are still
// there while it ends. Keep the agent last and the folder first when adding members.
class DeliveryTyping : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    desktop.Focus(kNotepad);
    // The wrapper sits between the agent and the desktop, so a test can arm a failure or read
    // viaLayout and still check the typed text.
    typer = std::make_shared<throwingTyper>(desktop.Typer());
    agent = Agent::New(store, typer, desktop.Probe(), clock);
  }
  // ASSERT returns from this helper only; the test that called it records the failure and goes on.
  void settings(const std::function<void(config::Settings&)>& change) {
    ASSERT_FALSE(store->UpdateSettings(change).Error);
  }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeDesktop desktop;
  std::shared_ptr<throwingTyper> typer;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<Agent> agent;
};

TEST_F(DeliveryTyping, BreaksInsideTheValueFollowTheSetting) {
  // By default the breaks inside a value are left out and only the Enter suffix remains, which
  // gives "JuanPérez42⏎".
  EXPECT_EQ(agent->Handle(scanOf("Juan\tPérez\r\n42")).Outcome, kTyped);
  settings([](config::Settings& s) { s.ValueBreaks = config::kBreaksKeys; });
  // With breaks sent as keys, the tab is typed and "\r\n" counts as one Enter, not two.
  EXPECT_EQ(agent->Handle(scanOf("Juan\tPérez\r\n42")).Outcome, kTyped);
  EXPECT_EQ(desktop.Values(), (std::vector<std::string>{"JuanPérez42⏎", "Juan⇥Pérez⏎42⏎"}));
}

TEST_F(DeliveryTyping, TheSuffixComesAloneAfterItsPause) {
  struct Case {
    std::string suffix;
    std::int64_t keyDelayMs;
    // One entry for each call to Send: the value alone, then the suffix alone, or just the value
    // when there is no suffix.
    std::vector<std::string> sends;
  } cases[] = {
      {"enter", 0, {"A1", "⏎"}},
      {"tab", 5, {"A1", "⇥"}},
      {"none", 0, {"A1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    settings([&](config::Settings& s) {
      s.Suffix = c.suffix;
      s.KeyDelayMs = c.keyDelayMs;
      // A pause above zero is what splits the delivery. Without it the value and its suffix go out
      // in one Send, as the test above expects.
      s.SuffixDelayMs = 20;
    });
    // The desktop keeps the values of earlier rows, so the comparison starts at the count taken
    // here.
    const auto before = desktop.Values().size();
    EXPECT_EQ(agent->Handle(scanOf("A1")).Outcome, kTyped);
    const auto values = desktop.Values();
    EXPECT_EQ(std::vector<std::string>(values.begin() + static_cast<std::ptrdiff_t>(before), values.end()), c.sends);
  }
}

TEST_F(DeliveryTyping, MovingTheFocusDuringTheSuffixPauseCutsBeforeTheSuffix) {
  settings([](config::Settings& s) { s.SuffixDelayMs = 30; });
  // Keys are counted from 0, so index 1 is the "2" of "12". The focus moves when the whole value
  // is typed and only the Enter is pending.
  desktop.AfterEachKey([&](std::size_t i) {
    if (i == 1) desktop.Focus(kCalculator);
  });
  const Event event = agent->Handle(scanOf("12"));
  EXPECT_EQ(event.Outcome, kFailed);
  EXPECT_EQ(event.Detail,
            "La ventana activa cambió a «Calculadora» mientras se escribía: se cortó sin enviar el Enter.");
  EXPECT_EQ(desktop.Typed(), "12") << "the value stays typed, the Enter is not sent";
}

TEST_F(DeliveryTyping, PausingDuringTheSuffixPauseCutsBeforeTheSuffix) {
  settings([](config::Settings& s) { s.SuffixDelayMs = 30; });
  desktop.AfterEachKey([&](std::size_t i) {
    // Changes the setting in the store after the only key of "9", in the middle of a delivery. The
    // delivery has to notice the new setting before it sends the suffix.
    if (i == 0) store->UpdateSettings([](config::Settings& s) { s.Paused = true; });
  });
  const Event event = agent->Handle(scanOf("9"));
  EXPECT_EQ(event.Detail, "Se pausó mientras se escribía: se cortó sin enviar el Enter.");
  EXPECT_EQ(desktop.Typed(), "9");
}

TEST_F(DeliveryTyping, TheModeDecidesWhetherKeysGoThroughTheLayout) {
  const window::Foreground remote{0x300, 77, 0, "Servidor - Conexión a Escritorio remoto", "TscShellContainerClass"};
  const window::Foreground viewer{0x301, 78, 0, "vm1 - Virt Viewer", "virt-viewer"};
  const window::Foreground vmconnect{0x302,
                                     79,
                                     0,
                                     "SRV en HOST: Conexión a máquina virtual",
                                     "WindowsForms10.Window.8.app.0.141b42a_r6_ad1",
                                     false,
                                     "VmConnect.exe"};
  // In "auto" the window decides: the remote desktop, the viewer and the virtual machine console
  // get keys through the layout, and Notepad does not. "unicode" and "keys" hold whatever the
  // window is, which the remote and Notepad rows show.
  struct Case {
    std::string mode;
    window::Foreground fg;
    bool viaLayout;
  } cases[] = {
      {"auto", kNotepad, false},  {"auto", remote, true},   {"auto", viewer, true}, {"auto", vmconnect, true},
      {"unicode", remote, false}, {"keys", kNotepad, true}, {"keys", remote, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " in " + c.fg.Title);
    settings([&](config::Settings& s) { s.TypingMode = c.mode; });
    desktop.Focus(c.fg);
    EXPECT_EQ(agent->Handle(scanOf("x")).Outcome, kTyped);
    EXPECT_EQ(typer->viaLayout, c.viaLayout);
  }
}

TEST_F(DeliveryTyping, AnElevatedWindowFailsWithCauseAndRemedyAndGetsNothing) {
  window::Foreground admin{0x400, 99, 0, "Administrador: Símbolo del sistema", "ConsoleWindowClass"};
  admin.Elevated = true;
  desktop.Focus(admin);
  const Event event = agent->Handle(scanOf("A1"));
  EXPECT_EQ(event.Outcome, kFailed);
  EXPECT_EQ(event.Detail,
            "No se escribió: el programa de destino se abrió como administrador y Windows no deja que Velotrand "
            "escriba en él. Ciérrelo y vuelva a abrirlo de la forma normal (sin «Ejecutar como administrador»).");
  EXPECT_EQ(desktop.Typed(), "");
  // The filter does not match this title, and the outcome changes from failed to held. The filter
  // therefore has to be checked before the elevation.
  settings([](config::Settings& s) { s.WindowFilter = "Excel"; });
  EXPECT_EQ(agent->Handle(scanOf("A1")).Outcome, kHeld) << "a window the filter leaves out is held, as before";
}

TEST_F(DeliveryTyping, AThrowingTyperFailsItsScanAndTheWorkerGoesOn) {
  // Set up before the scans are queued, so that what is logged during their delivery is captured.
  testing::LogCapture log;
  // Armed once: "SECRETO-1" uses up the exception and "B2" finds the typer working again.
  typer->throws = true;
  agent->enqueue(agent->generation(), scanOf("SECRETO-1"));
  agent->enqueue(agent->generation(), scanOf("B2"));
  // The queue is worked off apart from this thread. If the wait runs out, the size check below
  // stops the test before the events are indexed.
  testing::Eventually([&] { return agent->Events().size() >= 2; });
  const std::vector<Event> events = agent->Events();
  ASSERT_EQ(events.size(), 2u);
  // Events come newest first, so the scan queued first is at index 1.
  EXPECT_EQ(events[1].Value, "SECRETO-1");
  EXPECT_EQ(events[1].Outcome, kFailed);
  EXPECT_EQ(events[1].Detail,
            "No se escribió: falló algo dentro de Velotrand. Vuelva a escanear; si se repite, el detalle quedó en "
            "agent.log.");
  EXPECT_EQ(events[0].Value, "B2");
  EXPECT_EQ(events[0].Outcome, kTyped);
  EXPECT_EQ(desktop.Typed(), "B2⏎");
  const std::string logged = log.Text();
  EXPECT_NE(logged.find("Error interno al entregar un escaneo (se sigue con el siguiente): mapa de teclas roto"),
            std::string::npos)
      << logged;
  // The searched word is only the start of the value, so a shortened value in the log would fail
  // too.
  EXPECT_EQ(logged.find("SECRETO"), std::string::npos) << "the value never reaches the log";
}

}  // namespace
}  // namespace velotrand::agent
