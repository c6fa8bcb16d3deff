/*
 * Signs test data with Windows CNG. The key goes in as a raw blob, the SHA-256 digest is signed,
 * and the raw 64-byte result is turned into DER so that callers get the same form as on Linux.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <stdexcept>

#include "support/test_signer.h"

namespace velotrand::testing {

std::string SignForTest(const TestKey& key, std::string_view data) {
  const auto point = FromHex(key.publicHex);
  const auto d = FromHex(key.privateHex);
  // After the header come X, Y and d, 32 bytes each: 96 in all.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 96);
  const BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
  std::memcpy(blob.data(), &head, sizeof head);
  // Skips the leading 04 of the public point, which the blob does not hold.
  std::memcpy(blob.data() + sizeof head, point.data() + 1, 64);
  std::memcpy(blob.data() + sizeof head + 64, d.data(), 32);

  BCRYPT_ALG_HANDLE ecdsa = nullptr;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (::BCryptOpenAlgorithmProvider(&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != 0) {
    throw std::runtime_error("no ECDSA P-256");
  }
  const bool imported = ::BCryptImportKeyPair(ecdsa, nullptr, BCRYPT_ECCPRIVATE_BLOB, &handle, blob.data(),
                                              static_cast<ULONG>(blob.size()), 0) == 0;
  auto digest = update::Sha256({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  std::vector<std::uint8_t> raw(64);
  ULONG written = 0;
  const bool signedIt = imported && digest &&
                        ::BCryptSignHash(handle, nullptr, digest->data(), static_cast<ULONG>(digest->size()),
                                         raw.data(), static_cast<ULONG>(raw.size()), &written, 0) == 0 &&
                        written == raw.size();
  // Failures are only thrown after this point, so that the key and then its provider are released
  // first.
  if (imported) ::BCryptDestroyKey(handle);
  ::BCryptCloseAlgorithmProvider(ecdsa, 0);
  if (!signedIt) throw std::runtime_error("test signing failed");
  return DerFromRaw(raw);
}

}  // namespace velotrand::testing
