// The updater as the page sees it: the state report's "update" member, and
// POST /api/update/check and /api/update/install.

#include <algorithm>

#include "base/time_text.h"
#include "build_settings.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

// The package's file name from its address, for the command that installs it.
std::string packageFileName(const std::string& url, const std::string& version) {
  // Cuts the query and fragment first, since either may hold a slash: "/pkg/a_2.0.deb?x=/b" gives
  // "a_2.0.deb". With no mark or no slash, the searches' npos leaves the text whole.
  const std::string_view path = std::string_view(url).substr(0, url.find_first_of("?#"));
  const std::string name(path.substr(path.rfind('/') + 1));
  // The name ends up in a command line the user runs, so anything but these plain characters, such
  // as a space or a semicolon, rejects it and the name is built from the version instead.
  const bool plain = !name.empty() && name.ends_with(".deb") && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '+';
  });
  return plain ? name : "velotrand_" + version + "_amd64.deb";
}

}  // namespace

// Needs an Updater: each caller tests for one first. All the updater's fields come from one
// snapshot, so stage, version and percent belong together.
base::json::Value Server::updateJSON() const {
  const update::Status status = Updater->Snapshot();
  base::json::Value v = {{"platform", build::kPlatform},
                         {"state", update::StageName(status.Stage)},
                         {"running", Version},
                         {"version", status.Version},
                         {"notes", status.Notes},
                         {"percent", status.Percent},
                         {"checked_at", status.CheckedAt ? base::FormatRFC3339(*status.CheckedAt) : ""},
                         {"error", status.Error},
                         {"updated", Updated}};
  if (status.Stage == update::Stage::Available) {
    v["url"] = status.URL;
    // The leading ./ makes apt take a local file instead of looking up a package by that name, so
    // the command has to be run in the folder holding the download.
    v["install_command"] = "sudo apt install ./" + packageFileName(status.URL, status.Version);
  }
  return v;
}

Reply Server::updateCheck(const Request&, const base::Context&) {
  if (!Updater) return fail(base::Error("Esta Velotrand no busca actualizaciones."));
  Updater->CheckNow();
  // Reads the status anew after CheckNow, so the page gets the stage as it stands at that moment.
  return writeJSON(200, {{"update", updateJSON()}});
}

Reply Server::updateInstall(const Request&, const base::Context&) {
  if (!Updater) return fail(base::Error("No hay ninguna actualización lista para instalar."));
  // A refusal to start is sent as an error; otherwise the reply carries the status after the
  // start.
  if (auto started = Updater->InstallNow(); !started) return fail(started.error());
  return writeJSON(200, {{"update", updateJSON()}});
}

}  // namespace velotrand::ui
