#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "config/file_format.h"

namespace velotrand::config {

// The damaged-file notice shown to the user after agent.json was reset.
inline constexpr char kDamagedNotice[] =
    "La configuración de esta PC estaba dañada y se reinició (se guardó una copia como agent.json.danado). "
    "Vuelva a conectar la PC.";
// The same notice when the damaged file could not be moved aside.
inline constexpr char kDamagedNoCopyNotice[] =
    "La configuración de esta PC estaba dañada y se reinició (no se pudo guardar una copia). "
    "Vuelva a conectar la PC.";

// The saved pairing together with its device token, unsealed.
struct UnsealedPairing {
  config::Pairing Pairing;
  std::string Token;
};

// The settings are meaningful beside an error: after a failed save they are
// the previous settings, restored.
struct SettingsUpdate {
  config::Settings Settings;  // the stored settings after the call
  std::optional<base::Error> Error;
};

// The id is meaningful beside an error: a new id whose save failed is used
// all the same and saved with the next change.
struct InstallIDResult {
  std::string ID;
  std::optional<base::Error> Error;
};

// The user's folder for agent.json: "<configuration folder>/Velotrand/agent.json".
std::expected<std::filesystem::path, base::Error> DefaultPath();

// agent.json: the typing settings, the saved pairing, the last device name and
// the install identifier. Every change is written through at once. Changes take
// turns, each with its disk write; readers never wait for the disk.
class Store {
 public:
  // Never writes. A missing file is a first run; a damaged one is moved aside
  // to "<path>.danado" and replaced by defaults with a notice for the user
  // that tells whether the copy was kept.
  static std::expected<std::shared_ptr<Store>, base::Error> Open(const std::filesystem::path& path);

  std::string Notice() const;
  void SetNotice(std::string text);

  config::Settings Settings() const;
  // `change` runs under the store's lock and must not call the store. A failed
  // save restores the previous settings.
  SettingsUpdate UpdateSettings(const std::function<void(config::Settings&)>& change);

  // None when not paired; an error when the token cannot be decoded or unsealed.
  std::expected<std::optional<UnsealedPairing>, base::Error> Pairing() const;
  // A failed save keeps the new pairing in memory.
  std::expected<void, base::Error> SetPairing(const std::string& baseURL, const std::string& deviceID,
                                              const std::string& deviceName, const std::string& orgName,
                                              const std::string& token);
  // True when the name or organisation changed. A failed save keeps the
  // change in memory and tries again at the next call.
  std::expected<bool, base::Error> UpdateIdentity(const std::string& deviceID, const std::string& name,
                                                  const std::string& orgName);
  // The saved pairing with its token left out (TokenSealed empty); none when not paired.
  std::optional<config::Pairing> PairingWithoutToken() const;
  std::string LastDeviceName() const;
  InstallIDResult InstallID();
  // A failed save leaves the store unpaired in memory.
  std::expected<void, base::Error> ClearPairing();

 private:
  explicit Store(std::filesystem::path path) : path_(std::move(path)) {}
  // Writes `data` as the file; called by a change, without mu_. Remembers a
  // failure for UpdateIdentity to retry.
  std::expected<void, base::Error> write(const File& data);

  std::mutex writeMu_;     // held by each change from start to end of its write
  mutable std::mutex mu_;  // guards the members below, never held during a write
  // The sealed token last unsealed and its text, so that reading the pairing unseals it once.
  mutable std::optional<std::pair<std::string, std::string>> unsealed_;
  const std::filesystem::path path_;
  File data_;
  std::string warning_;
  bool unsaved_ = false;
};

}  // namespace velotrand::config
