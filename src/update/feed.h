#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "update/signature.h"

// The update feed: a small signed JSON document naming the newest installer.
namespace velotrand::update {

inline constexpr std::size_t kMaxFeedBytes = 64 * 1024;
inline constexpr std::size_t kMaxNotes = 500;                    // characters
inline constexpr std::int64_t kMaxInstallerBytes = 512LL << 20;  // no installer of ours comes near

struct Feed {
  std::string Version;
  base::TimePoint Published{};
  base::TimePoint Expires{};
  std::string URL;  // of the installer (Windows) or the package (Linux)
  std::int64_t Size = 0;
  Digest Sha256{};
  std::string Notes;
};

// A feed whose signature and rules held.
struct CheckedFeed {
  update::Feed Feed;
  bool Newer = false;  // false: the same version as the running one
};

// Checks `bytes` against `signature` with each of `keys`, then its fields, its
// address (https; http only to this PC), its expiry and its version against
// `running`. The error's text completes «Actualización rechazada: …».
std::expected<CheckedFeed, base::Error> VerifyFeed(std::string_view bytes, std::span<const std::uint8_t> signature,
                                                   std::span<const PublicKey> keys, base::TimePoint now,
                                                   std::string_view running);

// Checks a downloaded installer against the feed that named it.
std::expected<void, base::Error> CheckDownload(const Feed& feed, std::span<const std::uint8_t> bytes);

// An http(s) address the agent may fetch update files from: https anywhere, http only to this PC.
bool AllowedAddress(std::string_view url);

}  // namespace velotrand::update
