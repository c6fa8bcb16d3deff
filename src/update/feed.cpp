/*
 * Decides whether an update list may be believed and whether a downloaded installer is the one it
 * names. VerifyFeed checks the size and signature of the raw bytes before parsing them, then the
 * fields, address, expiry and version, and stops at the first failure. CheckDownload later
 * compares the installer with the size and digest of the feed it is given, which should be one
 * that VerifyFeed accepted.
 */
#include "update/feed.h"

#include "base/format.h"
#include "base/json.h"
#include "base/time_text.h"
#include "base/utf.h"
#include "net/url_parts.h"
#include "update/hex.h"
#include "update/version.h"

namespace velotrand::update {

namespace {

// True at the first key that matches, false when none does or there are no keys. An error means a
// check could not be carried out; it ends the search without trying the remaining keys.
std::expected<bool, base::Error> signedByOneOf(std::string_view bytes, std::span<const std::uint8_t> signature,
                                               std::span<const PublicKey> keys) {
  const std::span data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  for (const PublicKey& key : keys) {
    auto good = VerifySignature(key, data, signature);
    if (!good) return std::unexpected(good.error());
    if (*good) return true;
  }
  return false;
}

base::Error refused(std::string text) { return base::Error(std::move(text)); }

// Reads and checks the fields; called once the signature has held. A feed returned from here has a
// version that parses, which VerifyFeed relies on when it dereferences the parsed result.
std::expected<Feed, base::Error> decode(std::string_view bytes) {
  auto doc = base::json::DecodeDocument(bytes);
  if (!doc || !doc->is_object()) return std::unexpected(refused("la lista de versiones no es un objeto JSON válido"));
  Feed feed;
  std::string published, expires, sha256;
  auto read = base::json::ObjectReader(*doc)
                  .Field("version", feed.Version)
                  .Field("published", published)
                  .Field("expires", expires)
                  .Field("url", feed.URL)
                  .Field("size", feed.Size)
                  .Field("sha256", sha256)
                  .Field("notes", feed.Notes)
                  .Result();
  if (!read) return std::unexpected(refused(base::Fmt("la lista de versiones no se puede leer: %v", read.error())));
  const auto publishedAt = base::ParseRFC3339(published);
  const auto expiresAt = base::ParseRFC3339(expires);
  Digest digest{};
  // Also checks the length: DecodeHex wants exactly two digits for each byte of the digest.
  const bool hexDigest = DecodeHex(sha256, digest);
  if (!Version::Parse(feed.Version) || !publishedAt || !expiresAt || !hexDigest || feed.Size <= 0 ||
      feed.Size > kMaxInstallerBytes || feed.URL.empty()) {
    return std::unexpected(refused("a la lista de versiones le falta un dato o tiene uno no válido"));
  }
  // Counts decoded characters, not bytes: an "ñ" takes two bytes in UTF-8 but counts once. Exactly
  // 500 pass.
  if (base::DecodeUtf8(feed.Notes).size() > kMaxNotes) {
    return std::unexpected(refused("las notas de la versión pasan de 500 caracteres"));
  }
  feed.Published = *publishedAt;
  feed.Expires = *expiresAt;
  feed.Sha256 = digest;
  return feed;
}

}  // namespace

bool AllowedAddress(std::string_view url) {
  const auto parts = net::SplitUrl(url);
  // Web socket addresses are turned away by their prefix before `secure` is looked at, so wss
  // doesn't pass for https.
  if (!parts || url.starts_with("ws")) return false;
  if (parts->secure) return true;
  // Whole host names are compared, so "localhost.example" over http is refused.
  return parts->host == "127.0.0.1" || parts->host == "localhost" || parts->host == "::1";
}

std::expected<CheckedFeed, base::Error> VerifyFeed(std::string_view bytes, std::span<const std::uint8_t> signature,
                                                   std::span<const PublicKey> keys, base::TimePoint now,
                                                   std::string_view running) {
  if (bytes.size() > kMaxFeedBytes) return std::unexpected(refused("la lista de versiones pasa de 64 KiB"));
  auto good = signedByOneOf(bytes, signature, keys);
  if (!good) return std::unexpected(good.error());
  if (!*good) return std::unexpected(refused("la firma de la lista de versiones no es válida"));
  auto feed = decode(bytes);
  if (!feed) return std::unexpected(feed.error());
  if (!AllowedAddress(feed->URL)) {
    return std::unexpected(refused(base::Fmt("la dirección del instalador no es https: %s", feed->URL)));
  }
  // A list expiring at this very instant already counts as expired.
  if (feed->Expires <= now) {
    return std::unexpected(
        refused(base::Fmt("la lista de versiones venció el %s", base::FormatRFC3339(feed->Expires))));
  }
  const auto offered = Version::Parse(feed->Version);
  const auto installed = Version::Parse(running);
  // With 1.4.0 running, 1.3.9 is refused, 1.4.0 passes with Newer false and 1.5.0 with Newer true.
  // If the running version doesn't parse, there is nothing to compare with and any offer counts as
  // newer.
  if (installed && *offered < *installed) {
    return std::unexpected(refused(base::Fmt("la lista ofrece la versión %s, más antigua que la instalada (%s)",
                                             feed->Version, std::string(running))));
  }
  return CheckedFeed{std::move(*feed), !installed || *offered > *installed};
}

std::expected<void, base::Error> CheckDownload(const Feed& feed, std::span<const std::uint8_t> bytes) {
  // An oversized download is refused before the work of hashing it. One that is too short gets the
  // mismatch message below.
  if (static_cast<std::int64_t>(bytes.size()) > feed.Size) {
    return std::unexpected(refused(base::Fmt("el instalador descargado pasa de los %d bytes que anuncia la lista",
                                             static_cast<long long>(feed.Size))));
  }
  const auto digest = Sha256(bytes);
  if (!digest) return std::unexpected(digest.error());
  if (static_cast<std::int64_t>(bytes.size()) != feed.Size || *digest != feed.Sha256) {
    return std::unexpected(refused("el instalador descargado no coincide con el SHA-256 de la lista"));
  }
  return {};
}

}  // namespace velotrand::update
