/*
 * Signs test data with OpenSSL. The hex key is first packed into a DER private key, which OpenSSL
 * parses; the data is then hashed with SHA-256 and signed in one call, whose output is already
 * DER. Any failed step throws.
 */
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "support/test_signer.h"

namespace velotrand::testing {

namespace {

// An RFC 5915 ECPrivateKey of P-256 from d and the point.
std::vector<std::uint8_t> ecPrivateKey(const TestKey& key) {
  // SEQUENCE of 0x77 = 119 bytes: version 3, d with its header 34, curve 12, point 70. The lengths
  // are fixed, so d must be exactly 32 bytes and the point 65.
  std::vector<std::uint8_t> der = {0x30, 0x77, 0x02, 0x01, 0x01, 0x04, 0x20};
  const auto d = FromHex(key.privateHex);
  der.insert(der.end(), d.begin(), d.end());
  const std::uint8_t curve[] = {0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                0x03, 0x01, 0x07, 0xa1, 0x44, 0x03, 0x42, 0x00};
  der.insert(der.end(), std::begin(curve), std::end(curve));
  const auto point = FromHex(key.publicHex);
  der.insert(der.end(), point.begin(), point.end());
  return der;
}

}  // namespace

std::string SignForTest(const TestKey& key, std::string_view data) {
  const auto der = ecPrivateKey(key);
  const unsigned char* cursor = der.data();
  // d2i_PrivateKey moves the pointer it is given, hence the separate cursor.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      d2i_PrivateKey(EVP_PKEY_EC, nullptr, &cursor, static_cast<long>(der.size())), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t length = 0;
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size()) !=
          1) {
    throw std::runtime_error("test signing failed");
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    throw std::runtime_error("test signing failed");
  }
  // The first call gave only an upper bound; DER signatures vary in length, so the unused tail is
  // cut.
  signature.resize(length);
  return signature;
}

}  // namespace velotrand::testing
