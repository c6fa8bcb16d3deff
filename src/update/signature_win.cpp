/*
 * Checks feed signatures and computes digests with Windows CNG. `VerifySignature` turns the DER
 * signature into raw form, hashes the data with `Sha256`, imports the key and verifies the digest,
 * since CNG's verify call takes a hash and not the message. Two small owner classes hold the
 * provider and key handles and release them on each return path.
 */
#include "update/signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "update/der_signature.h"

namespace velotrand::update {

namespace {

constexpr NTSTATUS kSuccess = 0;
constexpr ULONG kPointHalf = 32;

// Owns a provider handle and closes it only if the open succeeded, so callers must test `ok`
// before using `get`. Copying is barred because two owners would close the same handle twice.
class algorithm {
 public:
  explicit algorithm(const wchar_t* name) {
    ok_ = ::BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0) == kSuccess;
  }
  ~algorithm() {
    if (ok_) ::BCryptCloseAlgorithmProvider(handle_, 0);
  }
  algorithm(const algorithm&) = delete;
  algorithm& operator=(const algorithm&) = delete;
  bool ok() const { return ok_; }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
  bool ok_ = false;
};

class keyHandle {
 public:
  // The leading 0x04 is tested before the import, so a point in another form leaves `ok_` false
  // and no handle to destroy.
  keyHandle(const algorithm& ecdsa, const PublicKey& key) {
    // The public blob: its header, then X and Y without the leading 0x04.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kPointHalf);
    BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kPointHalf};
    std::memcpy(blob.data(), &head, sizeof head);
    std::memcpy(blob.data() + sizeof head, key.data() + 1, 2 * kPointHalf);
    ok_ = key[0] == 0x04 && ::BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle_, blob.data(),
                                                  static_cast<ULONG>(blob.size()), 0) == kSuccess;
  }
  ~keyHandle() {
    if (ok_) ::BCryptDestroyKey(handle_);
  }
  keyHandle(const keyHandle&) = delete;
  keyHandle& operator=(const keyHandle&) = delete;
  bool ok() const { return ok_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
  bool ok_ = false;
};

}  // namespace

std::expected<Digest, base::Error> Sha256(std::span<const std::uint8_t> data) {
  const algorithm sha(BCRYPT_SHA256_ALGORITHM);
  if (!sha.ok()) return std::unexpected(base::Error("SHA-256 no disponible"));
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (::BCryptCreateHash(sha.get(), &hash, nullptr, 0, nullptr, 0, 0) != kSuccess) {
    return std::unexpected(base::Error("SHA-256 no disponible"));
  }
  Digest digest{};
  // BCryptHashData takes at most 4 GiB a call.
  constexpr std::size_t kChunk = 1u << 30;
  bool ok = true;
  // 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB. Empty data skips the loop, and the finish call
  // then gives the digest of an empty message.
  for (std::size_t at = 0; ok && at < data.size(); at += kChunk) {
    const auto piece = data.subspan(at, std::min(kChunk, data.size() - at));
    ok = ::BCryptHashData(hash, const_cast<PUCHAR>(piece.data()), static_cast<ULONG>(piece.size()), 0) == kSuccess;
  }
  // A failed piece skips the finish, but the hash object is destroyed either way, before `sha`
  // closes its provider.
  ok = ok && ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == kSuccess;
  ::BCryptDestroyHash(hash);
  if (!ok) return std::unexpected(base::Error("no se pudo calcular el SHA-256"));
  return digest;
}

std::expected<bool, base::Error> VerifySignature(const PublicKey& key, std::span<const std::uint8_t> data,
                                                 std::span<const std::uint8_t> signature) {
  const auto raw = RawFromDer(signature);
  if (!raw) return false;
  const auto digest = Sha256(data);
  if (!digest) return std::unexpected(digest.error());
  const algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.ok()) return std::unexpected(base::Error("ECDSA P-256 no disponible"));
  // Declared after `ecdsa`, so the key is destroyed before its provider closes.
  const keyHandle handle(ecdsa, key);
  if (!handle.ok()) return false;  // not a point of the curve: nothing it could have signed
  // Copies, because the CNG call takes non-const pointers.
  Digest hashed = *digest;
  RawSignature rs = *raw;
  return ::BCryptVerifySignature(handle.get(), nullptr, hashed.data(), static_cast<ULONG>(hashed.size()), rs.data(),
                                 static_cast<ULONG>(rs.size()), 0) == kSuccess;
}

}  // namespace velotrand::update
