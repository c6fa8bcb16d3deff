/*
 * Keeps a small record of an installation across the restart it causes, and tidies up afterwards.
 * WriteInstallRecord notes the versions it goes from and to; FinishInstall, given the version now
 * running, tells from that note whether the update took, removes it and deletes installers no
 * longer needed. InstallerName and the clean-up share the same prefix and suffix, so files named
 * by the one are found by the other.
 */
#include "update/install_record.h"

#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "update/version.h"

namespace velotrand::update {

namespace {

constexpr std::string_view kInstallerPrefix = "VelotrandSetup-";
constexpr std::string_view kInstallerSuffix = ".exe";

// Installers of versions up to `running` are spent: installed, or older than what runs.
void removeSpentInstallers(const std::filesystem::path& folder, const Version& running) {
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = base::PathToUtf8(entry.path().filename());
    if (!name.starts_with(kInstallerPrefix) || !name.ends_with(kInstallerSuffix)) continue;
    // "VelotrandSetup-1.2.3.exe" has 24 characters; less 15 and 4, the middle is "1.2.3". A middle
    // that isn't a version doesn't spare the file: it is removed as well.
    const auto version = Version::Parse(std::string_view(name).substr(
        kInstallerPrefix.size(), name.size() - kInstallerPrefix.size() - kInstallerSuffix.size()));
    if (version && *version > running) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace

std::string InstallerName(const std::string& version) {
  return std::string(kInstallerPrefix) + version + std::string(kInstallerSuffix);
}

std::expected<void, base::Error> WriteInstallRecord(const std::filesystem::path& folder, const std::string& from,
                                                    const std::string& to) {
  const base::json::Value record = {{"from", from}, {"to", to}};
  return base::WriteFileAtomic(folder / kInstallRecordName, base::json::Encode(record) + "\n");
}

void RemoveInstallRecord(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove(folder / kInstallRecordName, ignored);
}

std::string FinishInstall(const std::filesystem::path& folder, const std::string& running) {
  std::string sentence;
  // No readable record means there is no installation to report, and the sentence stays empty.
  if (auto text = base::ReadFile(folder / kInstallRecordName)) {
    std::string from, to;
    auto record = base::json::DecodeDocument(*text);
    if (record && record->is_object())
      (void)base::json::ObjectReader(*record).Field("from", from).Field("to", to).Result();
    // A damaged record leaves `to` empty and so counts as an update that wasn't completed.
    if (!to.empty() && to == running) {
      sentence = "Se actualizó de " + from + " a " + to;
      base::Log(sentence);
    } else {
      base::Logf("La actualización a la versión %s no se completó: sigue la %s.", to, running);
    }
    // Removed whatever the outcome, so the next start doesn't report the same installation again.
    RemoveInstallRecord(folder);
  }
  // If the running version doesn't parse, no installer can be judged spent and all are kept.
  if (const auto version = Version::Parse(running)) removeSpentInstallers(folder, *version);
  return sentence;
}

}  // namespace velotrand::update
