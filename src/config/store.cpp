/*
 * Keeps the content of agent.json in memory and writes the whole file after a change. writeMu_
 * lines up the writers for a full change and save, while mu_ guards the fields briefly and is not
 * held during file output. Take writeMu_ before mu_, and call write without mu_, since it locks
 * that itself. UpdateSettings saves before it changes memory; the pairing, identity and install ID
 * change memory first and keep the change when the save fails.
 */
#include "config/store.h"

#include "base/base64.h"
#include "base/file_io.h"
#include "base/log.h"
#include "config/install_id.h"
#include "secret/sealing.h"

namespace velotrand::config {

namespace {

std::span<const std::byte> bytesOf(const std::string& text) { return std::as_bytes(std::span(text)); }

}  // namespace

std::expected<std::shared_ptr<Store>, base::Error> Store::Open(const std::filesystem::path& path) {
  std::shared_ptr<Store> store(new Store(path));
  auto text = base::ReadFile(path);
  if (!text) {
    // No file yet means a first start with defaults. Other read errors are returned, because
    // carrying on with defaults could later overwrite a file that exists.
    if (text.error().Is(base::ErrNotExist())) return store;
    return std::unexpected(text.error());
  }
  auto file = DecodeFile(*text);
  if (!file) {
    // The damaged file is moved aside as agent.json.danado, so that the next save does not replace
    // it. The store opens with defaults either way, and the notice tells whether the copy was
    // kept.
    std::filesystem::path damaged = path;
    damaged += ".danado";
    if (auto kept = base::RenameReplace(path, damaged); !kept) {
      base::Logf("No se pudo apartar la configuración dañada como %s: %v", base::PathToUtf8(damaged), kept.error());
      store->warning_ = kDamagedNoCopyNotice;
      return store;
    }
    store->warning_ = kDamagedNotice;
    return store;
  }
  store->data_ = std::move(*file);
  Normalize(store->data_.Settings);
  // A file with a pairing but no last name takes the name from the pairing.
  if (store->data_.LastName.empty() && store->data_.Pairing) store->data_.LastName = store->data_.Pairing->DeviceName;
  return store;
}

std::string Store::Notice() const {
  std::lock_guard lock(mu_);
  return warning_;
}

void Store::SetNotice(std::string text) {
  std::lock_guard lock(mu_);
  warning_ = std::move(text);
}

config::Settings Store::Settings() const {
  std::lock_guard lock(mu_);
  return data_.Settings;
}

SettingsUpdate Store::UpdateSettings(const std::function<void(config::Settings&)>& change) {
  std::lock_guard writing(writeMu_);
  File next;
  {
    std::lock_guard lock(mu_);
    next = data_;
    // Runs under mu_, so the callback must not call the store's methods, which take the same lock.
    change(next.Settings);
  }
  Normalize(next.Settings);
  // On failure memory is untouched, and the caller gets the settings still in force along with the
  // error.
  if (auto saved = write(next); !saved) return {Settings(), saved.error()};
  std::lock_guard lock(mu_);
  data_.Settings = next.Settings;
  return {next.Settings, std::nullopt};
}

std::expected<std::optional<UnsealedPairing>, base::Error> Store::Pairing() const {
  std::lock_guard lock(mu_);
  if (!data_.Pairing) return std::nullopt;
  // The unsealed token is cached under its sealed text, so a new pairing misses the cache without
  // anyone having to clear it.
  if (unsealed_ && unsealed_->first == data_.Pairing->TokenSealed)
    return UnsealedPairing{*data_.Pairing, unsealed_->second};
  auto sealed = base::Base64Decode(data_.Pairing->TokenSealed);
  if (!sealed) return std::unexpected(sealed.error());
  auto plain = secret::Unprotect(*sealed);
  if (!plain) return std::unexpected(plain.error());
  unsealed_.emplace(data_.Pairing->TokenSealed,
                    std::string(reinterpret_cast<const char*>(plain->data()), plain->size()));
  return UnsealedPairing{*data_.Pairing, unsealed_->second};
}

std::optional<config::Pairing> Store::PairingWithoutToken() const {
  std::lock_guard lock(mu_);
  if (!data_.Pairing) return std::nullopt;
  config::Pairing pairing = *data_.Pairing;
  // Needs no unsealing, so this works even when Pairing fails to recover the token.
  pairing.TokenSealed.clear();
  return pairing;
}

std::expected<void, base::Error> Store::SetPairing(const std::string& baseURL, const std::string& deviceID,
                                                   const std::string& deviceName, const std::string& orgName,
                                                   const std::string& token) {
  // Sealed before anything changes, so a failure here leaves the old pairing in place.
  auto sealed = secret::Protect(bytesOf(token));
  if (!sealed) return std::unexpected(sealed.error());
  std::lock_guard writing(writeMu_);
  File next;
  {
    std::lock_guard lock(mu_);
    warning_.clear();
    data_.Pairing = config::Pairing{baseURL, deviceID, deviceName, orgName, base::Base64Encode(*sealed)};
    data_.LastName = deviceName;
    next = data_;
  }
  return write(next);
}

std::expected<bool, base::Error> Store::UpdateIdentity(const std::string& deviceID, const std::string& name,
                                                       const std::string& orgName) {
  std::lock_guard writing(writeMu_);
  File file;
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    // An answer about another device, for example one replaced while the request ran, must not
    // rename the present pairing.
    if (!data_.Pairing || data_.Pairing->DeviceID != deviceID) return false;
    config::Pairing next = *data_.Pairing;
    // An empty name or organisation means "not given" and keeps the old value.
    if (!name.empty()) next.DeviceName = name;
    if (!orgName.empty()) next.OrgName = orgName;
    changed = next != *data_.Pairing;
    // After a failed save the file may lag behind memory, so it is written again even when nothing
    // changed; the result is then still false.
    if (!changed && !unsaved_) return false;
    data_.Pairing = next;
    data_.LastName = next.DeviceName;
    file = data_;
  }
  if (auto saved = write(file); !saved) return std::unexpected(saved.error());
  return changed;
}

std::string Store::LastDeviceName() const {
  std::lock_guard lock(mu_);
  if (data_.Pairing && !data_.Pairing->DeviceName.empty()) return data_.Pairing->DeviceName;
  return data_.LastName;
}

InstallIDResult Store::InstallID() {
  std::lock_guard writing(writeMu_);
  File next;
  {
    std::lock_guard lock(mu_);
    // A missing or malformed ID is replaced; a well-formed one is kept without writing.
    if (IsWellFormedInstallID(data_.InstallID)) return {data_.InstallID, std::nullopt};
    auto id = newUUID();
    if (!id) return {"", id.error()};
    data_.InstallID = *id;
    next = data_;
  }
  auto saved = write(next);
  // The new ID is returned even when saving failed, and later calls give the same one from memory.
  return {next.InstallID, saved ? std::nullopt : std::optional(saved.error())};
}

std::expected<void, base::Error> Store::ClearPairing() {
  std::lock_guard writing(writeMu_);
  File next;
  {
    std::lock_guard lock(mu_);
    // Kept before the pairing goes, so LastDeviceName can still answer afterwards.
    if (data_.Pairing && !data_.Pairing->DeviceName.empty()) data_.LastName = data_.Pairing->DeviceName;
    data_.Pairing.reset();
    next = data_;
  }
  return write(next);
}

std::expected<void, base::Error> Store::write(const File& data) {
  auto written = base::CreateDirectories(path_.parent_path());
  if (written) written = base::WriteFileAtomic(path_, EncodeFile(data));
  std::lock_guard lock(mu_);
  // A success clears the mark for earlier failures too, since the callers pass the whole content
  // and not a part.
  unsaved_ = !written;
  return written;
}

}  // namespace velotrand::config
