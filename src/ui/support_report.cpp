// POST /api/report: the support report, saved in the user's Downloads folder
// and shown there in the file manager.

#include <algorithm>
#include <string>

#include "base/file_io.h"
#include "base/log.h"
#include "report/support_report.h"
#include "ui/decode.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

Reply notSaved(const base::Error& err) {
  base::Logf("No se pudo guardar el informe para soporte: %v", err);
  return fail(base::Error(report::NotSavedSentence(err)));
}

}  // namespace

Reply Server::supportReport(const Request& request, const base::Context&) {
  bool fullCodes = false;
  if (auto read = decode(request, [&](base::json::ObjectReader& r) { r.Field("full_codes", fullCodes); }); !read) {
    return fail(read.error());
  }
  // Gathered first, each part under its own short lock; the files are read and written after.
  report::ReportSources sources;
  sources.Version = Version;
  sources.MadeAt = Clock->Now();
  sources.Settings = Store->Settings();
  sources.Pairing = Store->PairingWithoutToken();
  sources.State = stateWithoutEvents();
  sources.Events = Agent->Events();
  std::reverse(sources.Events.begin(), sources.Events.end());
  sources.DataDir = DataDir;
  sources.FullCodes = fullCodes;

  auto folder = ReportFolder();
  if (!folder) return notSaved(folder.error());
  auto saved = report::SaveReportIn(*folder, sources);
  if (!saved) return notSaved(saved.error());
  const std::string path = base::PathToUtf8(*saved);
  base::Logf("Se guardó el informe para soporte: %s", path);
  if (Reveal) {
    if (auto shown = Reveal(path); !shown) base::Logf("No se pudo mostrar el informe en su carpeta: %v", shown.error());
  }
  return writeJSON(200, base::json::Value{{"path", path}});
}

}  // namespace velotrand::ui
