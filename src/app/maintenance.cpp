#include "app/maintenance.h"

#include <chrono>

#include "app/console.h"
#include "app/hand_off.h"
#include "app/port.h"
#include "app/process.h"
#include "autostart/autostart.h"
#include "base/format.h"
#include "protocol/registration.h"

namespace velotrand::app {

namespace {

constexpr auto kQuitLimit = std::chrono::seconds(15);

}  // namespace

int quitRunningAgent(const std::filesystem::path& dataDir) {
  const auto info = readUIInfo(dataDir);
  // Without ui.json, or with a process of that number that serves no agent on
  // its port, no agent of this folder runs (process numbers are reused).
  if (!info || waitForProcessEnd(info->pid, {}) || !askToQuit(localURL(info->port), info->key)) {
    printToConsole("No hay ninguna Velotrand abierta.\n");
    return 0;
  }
  if (!waitForProcessEnd(info->pid, kQuitLimit)) {
    printToConsole("Velotrand no se cerró. Ciérrela desde el ícono junto al reloj (Salir de Velotrand).\n");
    return 1;
  }
  printToConsole("Velotrand se cerró.\n");
  return 0;
}

int unregisterProgram(const std::string& exe) {
  if (exe.empty()) {
    printToConsole("No se pudo saber la ruta de este programa.\n");
    return 1;
  }
  int code = 0;
  if (auto removed = protocol::Unregister(exe); !removed) {
    printToConsole(base::Fmt("No se pudo quitar el enlace velotrand: %v\n", removed.error()));
    code = 1;
  }
  if (autostart::Enabled(exe)) {
    if (auto off = autostart::Set(exe, false); !off) {
      printToConsole(base::Fmt("No se pudo quitar el inicio automático: %v\n", off.error()));
      code = 1;
    }
  }
  return code;
}

}  // namespace velotrand::app
