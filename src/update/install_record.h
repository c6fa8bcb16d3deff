#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"

// The note an update leaves in its folder while the installer runs, so that the
// program it starts can tell what happened.
namespace velotrand::update {

inline constexpr char kInstallRecordName[] = "instalando.json";

// The downloaded installer's file name for `version`.
std::string InstallerName(const std::string& version);

std::expected<void, base::Error> WriteInstallRecord(const std::filesystem::path& folder, const std::string& from,
                                                    const std::string& to);
void RemoveInstallRecord(const std::filesystem::path& folder);

// At start: «Se actualizó de X a Y» when the previous run started the installer
// of `running` (logged once), else empty. Removes the note and the installers in
// `folder` that are not newer than `running`.
std::string FinishInstall(const std::filesystem::path& folder, const std::string& running);

}  // namespace velotrand::update
