/*
 * Builds what the tray shows from the saved pairing, the saved settings and one snapshot of the
 * agent. Flags and text come from that same snapshot, so they agree with each other.
 */
#include "app/tray_state.h"

#include "base/format.h"
#include "cloud/scan.h"

namespace velotrand::app {

namespace {

// The first match wins: a lost connection hides a pause, and a pause hides the phones.
std::string summary(const agent::Snapshot& live, bool paused) {
  if (live.Status == cloud::kStatusRevoked) return "Acceso revocado en el panel";
  if (live.Status != cloud::kStatusConnected) return "Sin conexión con la nube";
  if (paused) return "En pausa";
  if (live.FollowAll) return "Conectado · todos los teléfonos";
  if (live.Linked.empty()) return "Conectado · vincule un teléfono";
  if (live.Linked.size() == 1) return "Conectado · " + live.Linked.front().Name;
  return base::Fmt("Conectado · %d teléfonos", live.Linked.size());
}

}  // namespace

tray::State trayState(const config::Store& store, const agent::Agent& agent) {
  auto saved = store.Pairing();
  // With no saved pairing the agent is not asked, and the remaining fields keep their defaults.
  if (!saved || !*saved) return tray::State{.Text = "Sin conectar"};
  const agent::Snapshot live = agent.Snapshot();
  const bool paused = store.Settings().Paused;
  // Writing looks at the phones alone, so it stays true while paused.
  return tray::State{
      .Paired = true,
      .Connected = live.Status == cloud::kStatusConnected,
      .Paused = paused,
      .Writing = live.FollowAll || !live.Linked.empty(),
      .Text = summary(live, paused),
  };
}

void togglePause(config::Store& store) {
  store.UpdateSettings([](config::Settings& settings) { settings.Paused = !settings.Paused; });
}

}  // namespace velotrand::app
