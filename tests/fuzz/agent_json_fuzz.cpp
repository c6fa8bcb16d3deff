// agent.json as the store reads it: what decodes writes back as a file that
// decodes the same, normalised settings are in range, and a sealed token that
// the fuzzer made up never unseals.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "config/file_format.h"
#include "fuzz_check.h"
#include "secret/sealing.h"

namespace config = velotrand::config;
using velotrand::fuzz::Check;

// The sealing key of a user of its own, in a fresh folder, so that Unprotect
// reaches the cipher.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/velotrand-fuzz-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  ::setenv("XDG_DATA_HOME", folder, 1);
  Check(velotrand::secret::Protect({}).has_value(), "a key for the fuzzing user");
  return 0;
}

namespace {

void checkNormalized(config::Settings settings) {
  config::Normalize(settings);
  Check(settings.Suffix == config::kSuffixEnter || settings.Suffix == config::kSuffixTab ||
            settings.Suffix == config::kSuffixNone,
        "a normalised suffix is one of the three");
  Check(settings.KeyDelayMs >= 0 && settings.KeyDelayMs <= config::kMaxKeyDelayMs,
        "a normalised key delay is within range");
  config::Settings twice = settings;
  config::Normalize(twice);
  Check(twice == settings, "normalising is idempotent");
}

void checkToken(const std::string& sealedText) {
  auto sealed = velotrand::base::Base64Decode(sealedText);
  if (!sealed) return;
  Check(!velotrand::secret::Unprotect(*sealed).has_value(), "made-up sealed bytes never unseal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = config::DecodeFile(velotrand::fuzz::Text(data, size));
  if (!file) return 0;

  const std::string written = config::EncodeFile(*file);
  auto reread = config::DecodeFile(written);
  Check(reread.has_value(), "a written agent.json decodes");
  Check(config::EncodeFile(*reread) == written, "a written agent.json decodes to the same content");

  checkNormalized(file->Settings);
  if (file->Pairing) checkToken(file->Pairing->TokenSealed);
  return 0;
}
