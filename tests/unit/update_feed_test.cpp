/*
 * Signs small update feeds with test keys and checks which ones are accepted, with which refusal
 * text, and whether a downloaded installer fits the accepted feed. FeedFields starts as a valid
 * feed, feedText turns it into JSON, and SignForTest signs exactly those bytes before VerifyFeed
 * sees them. The feed an accepted check returns is then what CheckDownload measures the installer
 * against. Version order and the strict DER reader are tested on their own at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/time_text.h"
#include "support/test_signer.h"
#include "update/der_signature.h"
#include "update/feed.h"
#include "update/hex.h"
#include "update/version.h"

namespace velotrand::update {
namespace {

using testing::kKeyA;
using testing::kKeyB;
using testing::kStrangerKey;
using testing::PublicKeyOf;
using testing::SignForTest;

constexpr char kInstaller[] = "MZ installer bytes for the tests\n";
// SHA-256 of kInstaller.
const std::string kInstallerSha = [] {
  const std::string bytes = kInstaller;
  const auto digest = Sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return EncodeHex(*digest);
}();

// A fixed clock keeps the expiry cases stable: the default feed is good for another month, and the
// expired one ended one second before this time.
base::TimePoint now() { return *base::ParseRFC3339("2026-12-16T12:00:00Z"); }

// The defaults make a feed that passes, so a case changes one field and a refusal can be traced to
// it.
struct FeedFields {
  std::string version = "0.4.0";
  std::string expires = "2027-01-15T00:00:00Z";
  std::string url = "https://descargas.velotrand.com/agente/windows/VelotrandSetup-0.4.0.exe";
  // sizeof also counts the closing zero, hence the minus one: 33 bytes. The number is kept as text
  // because it goes into the JSON without quotes.
  std::string size = std::to_string(sizeof kInstaller - 1);
  std::string sha256 = kInstallerSha;
  std::string notes = "Arregla la escritura con pausas.";
  std::string extra;  // appended inside the object
};

// The fields are joined without escaping, so a value must already be valid inside a JSON string,
// and extra has to bring its own leading comma.
std::string feedText(const FeedFields& f) {
  return "{\"version\":\"" + f.version + "\",\"published\":\"2026-12-15T10:00:00Z\",\"expires\":\"" + f.expires +
         "\",\"url\":\"" + f.url + "\",\"size\":" + f.size + ",\"sha256\":\"" + f.sha256 + "\",\"notes\":\"" + f.notes +
         "\"" + f.extra + "}";
}

// The span only points into the string. A temporary argument lives to the end of the full
// expression, long enough for a call that uses the span at once, but not for a stored span.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UpdateFeed, AcceptsOnlyWhatTheRulesAllowAndSaysWhy) {
  const std::vector<PublicKey> keys = {PublicKeyOf(kKeyA), PublicKeyOf(kKeyB)};
  struct Case {
    const char* name;
    FeedFields fields;
    const testing::TestKey* signer;
    std::string running;
    // Compared as a prefix, so a case can leave out the part that varies, such as the expiry date
    // or the rest of an address.
    std::string refusal;  // empty: accepted
    bool newer = true;
    bool alterAfterSigning = false;
  };
  FeedFields big;
  // The padding alone is as long as the limit, so the feed exceeds it whatever the other fields
  // add.
  big.extra = ",\"padding\":\"" + std::string(kMaxFeedBytes, 'x') + "\"";
  FeedFields http;
  http.url = "http://descargas.velotrand.com/VelotrandSetup-0.4.0.exe";
  FeedFields loopback;
  loopback.url = "http://127.0.0.1:8080/VelotrandSetup-0.4.0.exe";
  FeedFields expired;
  expired.expires = "2026-12-16T11:59:59Z";
  FeedFields longNotes;
  longNotes.notes = std::string(501, 'a');
  FeedFields notesAtLimit;
  notesAtLimit.notes = std::string(250, 'a');
  // Each ñ takes two bytes in UTF-8, so 250 + 125 characters make 250 + 250 bytes.
  for (int i = 0; i < 125; ++i) notesAtLimit.notes += "ñ";  // 375 characters, 500 bytes
  FeedFields badSha;
  // Two characters replace two, so the length stays right and only the non-hex digits can cause
  // the refusal.
  badSha.sha256 = "zz" + kInstallerSha.substr(2);
  FeedFields noSize;
  noSize.size = "0";
  const std::vector<Case> cases = {
      {"good", {}, &kKeyA, "0.3.0", ""},
      {"signed by the second key", {}, &kKeyB, "0.3.0", ""},
      {"http to this PC", loopback, &kKeyA, "0.3.0", ""},
      {"notes of 375 characters in 500 bytes", notesAtLimit, &kKeyA, "0.3.0", ""},
      {"same version", {}, &kKeyA, "0.4.0", "", false},
      {"newer by a fourth part", {}, &kKeyA, "0.3.9.9", ""},
      {"older version", {}, &kKeyA, "0.4.1", "la lista ofrece la versión 0.4.0, más antigua que la instalada (0.4.1)"},
      {"altered byte", {}, &kKeyA, "0.3.0", "la firma de la lista de versiones no es válida", true, true},
      {"another key", {}, &kStrangerKey, "0.3.0", "la firma de la lista de versiones no es válida"},
      {"expired", expired, &kKeyA, "0.3.0", "la lista de versiones venció el "},
      {"http elsewhere", http, &kKeyA, "0.3.0", "la dirección del instalador no es https: http://descargas"},
      {"over 64 KiB", big, &kKeyA, "0.3.0", "la lista de versiones pasa de 64 KiB"},
      {"notes over 500 characters", longNotes, &kKeyA, "0.3.0", "las notas de la versión pasan de 500 caracteres"},
      {"bad sha256", badSha, &kKeyA, "0.3.0", "a la lista de versiones le falta un dato o tiene uno no válido"},
      {"size zero", noSize, &kKeyA, "0.3.0", "a la lista de versiones le falta un dato o tiene uno no válido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string feed = feedText(c.fields);
    const std::string signature = SignForTest(*c.signer, feed);
    // The first match is the version field, which becomes 1.4.0. The feed is still well-formed and
    // newer than the running version, so only the signature can give the change away.
    if (c.alterAfterSigning) feed[feed.find("0.4.0")] = '1';
    const auto checked = VerifyFeed(feed, bytes(signature), keys, now(), c.running);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked) << checked.error().Message();
      // An equal version is accepted with Newer false, while an older one is refused outright.
      EXPECT_EQ(checked->Newer, c.newer);
      EXPECT_EQ(checked->Feed.Version, "0.4.0");
      EXPECT_EQ(checked->Feed.Notes, c.fields.notes);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_TRUE(checked.error().Message().starts_with(c.refusal)) << checked.error().Message();
    }
  }
}

TEST(UpdateFeed, RefusesGarbageAndMissingOrBrokenSignatures) {
  const std::vector<PublicKey> keys = {PublicKeyOf(kKeyA)};
  const std::string feed = feedText({});
  const std::string good = SignForTest(kKeyA, feed);
  std::string flipped = good;
  // Changes a single bit, so this signature keeps its length and nearly all of its content.
  flipped[flipped.size() - 1] ^= 1;
  // Empty, malformed, altered and cut signatures all end in the same message.
  for (const std::string& signature : {std::string(), std::string("not a signature"), flipped, good.substr(0, 20)}) {
    const auto checked = VerifyFeed(feed, bytes(signature), keys, now(), "0.3.0");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().Message(), "la firma de la lista de versiones no es válida");
  }
  for (const std::string& garbage :
       {std::string("<html>no</html>"), std::string("[1,2]"), std::string("{\"version\":4}")}) {
    // The garbage is signed with a listed key, so it passes the signature check and the refusal
    // has to come from reading the content.
    const auto checked = VerifyFeed(garbage, bytes(SignForTest(kKeyA, garbage)), keys, now(), "0.3.0");
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().Message().starts_with("la lista de versiones no")) << checked.error().Message();
  }
  EXPECT_FALSE(VerifyFeed(feed, bytes(good), {}, now(), "0.3.0")) << "no trusted key trusts nothing";
}

TEST(UpdateFeed, ChecksTheDownloadAgainstSizeAndHash) {
  const auto checked = VerifyFeed(feedText({}), bytes(SignForTest(kKeyA, feedText({}))),
                                  std::vector{PublicKeyOf(kKeyA)}, now(), "0.3.0");
  ASSERT_TRUE(checked);
  const std::string installer = kInstaller;
  EXPECT_TRUE(CheckDownload(checked->Feed, bytes(installer)));
  // Same length with one bit changed: the size matches and only the hash can tell.
  std::string other = installer;
  other[3] ^= 1;
  EXPECT_EQ(CheckDownload(checked->Feed, bytes(other)).error().Message(),
            "el instalador descargado no coincide con el SHA-256 de la lista");
  // One byte too many, 34 against 33, gets the size message and not the one about the hash.
  EXPECT_TRUE(CheckDownload(checked->Feed, bytes(installer + "x"))
                  .error()
                  .Message()
                  .starts_with("el instalador descargado pasa de los 33 bytes"));
  EXPECT_FALSE(CheckDownload(checked->Feed, bytes(installer.substr(1))));
}

TEST(UpdateFeed, ComparesVersionsByNumber) {
  const auto v = [](const char* text) { return *Version::Parse(text); };
  EXPECT_LT(v("0.3.0"), v("0.4.0"));
  EXPECT_LT(v("0.9.0"), v("0.10.0"));
  // Missing parts count as zero, and parts compare as numbers, which puts 0.9.0 before 0.10.0.
  EXPECT_EQ(v("0.4"), v("0.4.0"));
  EXPECT_GT(v("1.0.0.1"), v("1.0.0"));
  // Besides empty parts and stray characters, a fifth part, a part of ten digits and a trailing
  // space are refused.
  for (const char* bad : {"", "0.4.", ".4", "0..4", "0.4.0-beta", "v0.4", "1.2.3.4.5", "1234567890.0", "0.4.0 "}) {
    EXPECT_FALSE(Version::Parse(bad)) << bad;
  }
}

TEST(UpdateFeed, ReadsStrictDerSignaturesOnly) {
  // The first 32 bytes are r, starting 00 ff, and the next 32 are s, starting 80. DER drops
  // needless leading zeros but needs one before a high bit, so r keeps its zero, s gains one, and
  // reading back must undo both.
  const auto r = testing::FromHex("00ff" + std::string(60, '1') + "80" + std::string(60, '2') + "0000");
  std::vector<std::uint8_t> raw(64);
  // The hex text gives 65 bytes; only the first 64, two numbers of 32, are used.
  std::copy(r.begin(), r.begin() + 64, raw.begin());
  const std::string der = testing::DerFromRaw(raw);
  const auto back = RawFromDer(bytes(der));
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), back->begin()));
  std::string trailing = der + '\0';
  std::string longForm = der;
  // Byte 1 is the length of the outer sequence; 0x81 announces a length held in a further byte,
  // which DER forbids for lengths below 128.
  longForm[1] = static_cast<char>(0x81);
  std::string negative = der;
  negative[4] = static_cast<char>(0x80);  // r's first byte after the tag and length
  // The last entry is an empty sequence, given with its length because it contains a zero byte
  // that would end a plain literal.
  for (const std::string& bad :
       {trailing, longForm, negative, der.substr(0, der.size() - 1), std::string("\x30\x00", 2)}) {
    EXPECT_FALSE(RawFromDer(bytes(bad)));
  }
}

}  // namespace
}  // namespace velotrand::update
