/*
 * Checks feed signatures and computes digests with OpenSSL. `VerifySignature` rebuilds a full key
 * structure around the raw point, then lets one digest-and-verify call hash the data and test the
 * signature. The calls share no state, and the OpenSSL objects live in smart pointers so that each
 * early return frees them.
 */
#include "update/signature.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace velotrand::update {

namespace {

// SubjectPublicKeyInfo of a P-256 key up to its point (id-ecPublicKey, prime256v1, BIT STRING).
constexpr std::uint8_t kP256InfoHead[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                          0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

struct pkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct mdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The 26 header bytes and the 65-byte point make a 91-byte structure that OpenSSL can parse; the
// result is null when it cannot.
std::unique_ptr<EVP_PKEY, pkeyFree> importKey(const PublicKey& key) {
  std::vector<std::uint8_t> info(std::begin(kP256InfoHead), std::end(kP256InfoHead));
  info.insert(info.end(), key.begin(), key.end());
  // d2i_PUBKEY moves the pointer it is given, so it gets a copy and not the vector's own.
  const unsigned char* cursor = info.data();
  return std::unique_ptr<EVP_PKEY, pkeyFree>(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(info.size())));
}

}  // namespace

std::expected<Digest, base::Error> Sha256(std::span<const std::uint8_t> data) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::unexpected(base::Error("SHA-256 no disponible"));
  }
  return digest;
}

std::expected<bool, base::Error> VerifySignature(const PublicKey& key, std::span<const std::uint8_t> data,
                                                 std::span<const std::uint8_t> signature) {
  const auto pkey = importKey(key);
  if (!pkey) return false;  // not a point of the curve: nothing it could have signed
  const std::unique_ptr<EVP_MD_CTX, mdContextFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1) {
    return std::unexpected(base::Error("no se pudo preparar la verificación de la firma"));
  }
  // Only 1 means verified; a malformed signature gives another value and so ends as false, not as
  // an error.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

}  // namespace velotrand::update
