// The tray's one-line summary of the agent, as the live state changes.

#include "app/tray_state.h"
#include "support/eventually.h"
#include "support/local_api.h"

namespace velotrand::testing {
namespace {

using TrayState = LocalApi;

// Takes one agent from unpaired to revoked and compares the tray summary after each change. The
// steps depend on each other: every one starts from the pairing, pause and phones left by those
// before it. They also fix which text wins: missing pairing, then a lost connection, then the
// pause, then the phones.
TEST_F(TrayState, TheSummaryFollowsConnectionPauseAndPhones) {
  ASSERT_TRUE(store->UpdateSettings([](config::Settings& s) { s.Paused = true; }).Settings.Paused);
  EXPECT_EQ(app::trayState(*store, *agent), (tray::State{.Text = "Sin conectar"})) << "paused, but not paired";

  const std::string pc = PairThroughApi();
  ASSERT_TRUE(WaitForStatus("connected"));
  agent->Stop();
  EXPECT_EQ(app::trayState(*store, *agent).Text, "Sin conexión con la nube") << "the connection comes before the pause";
  agent->Start();
  ASSERT_TRUE(WaitForStatus("connected"));

  auto linkPhone = [&](const std::string& name) {
    const std::string code = Post("/api/link-code").json["code"];
    cloud.Dev("POST", "/dev/phones/link", {{"code", code}, {"name", name}});
  };
  auto waitForText = [&](const std::string& text) {
    // The result is not checked here: after a timeout the current summary is returned, so the
    // caller's EXPECT shows the text that was really there.
    Eventually([&] { return app::trayState(*store, *agent).Text == text; });
    return app::trayState(*store, *agent);
  };

  EXPECT_EQ(waitForText("En pausa"), (tray::State{true, true, true, false, "En pausa"}));
  app::togglePause(*store);
  // Connected and not paused is not enough to be active; a phone is needed too.
  EXPECT_EQ(waitForText("Conectado · vincule un teléfono").Active(), false);
  linkPhone("Lector A");
  const tray::State one = waitForText("Conectado · Lector A");
  EXPECT_EQ(one, (tray::State{true, true, false, true, "Conectado · Lector A"}));
  EXPECT_TRUE(one.Active());
  linkPhone("Lector B");
  EXPECT_EQ(waitForText("Conectado · 2 teléfonos").Text, "Conectado · 2 teléfonos");
  ASSERT_EQ(Post("/api/follow", R"({"all":true})").status, 200);
  EXPECT_EQ(waitForText("Conectado · todos los teléfonos").Writing, true) << "follow-all with an empty list";
  app::togglePause(*store);
  // Pausing changes the text and the third flag, while the fourth stays true because all phones
  // are still followed.
  EXPECT_EQ(waitForText("En pausa"), (tray::State{true, true, true, true, "En pausa"}));

  cloud.Dev("POST", "/dev/pcs/revoke", {{"pc_id", pc}});
  EXPECT_EQ(waitForText("Acceso revocado en el panel").Connected, false);
}

}  // namespace
}  // namespace velotrand::testing
