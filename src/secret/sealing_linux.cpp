// Sealing with AES-256-GCM under a random key kept in the user's data folder
// (outside the agent's own folder, readable by the user alone). Sealed bytes:
// a version byte, the 12-byte nonce, the cipher text and the 16-byte tag.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "base/env.h"
#include "base/file_io.h"
#include "base/random.h"
#include "base/system_error.h"
#include "secret/sealing.h"

namespace velotrand::secret {

namespace {

constexpr std::byte kVersion{1};
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One answer for a bad layout, a missing key and a failed tag check: GCM cannot tell damaged bytes
// from a wrong key.
base::Error notOurs() {
  return base::Error("No se pudieron abrir los datos protegidos: están dañados o pertenecen a otro usuario.");
}

// HOME matters only when XDG_DATA_HOME is empty.
std::expected<std::filesystem::path, base::Error> keyPath() {
  std::string folder = base::GetEnv("XDG_DATA_HOME");
  if (folder.empty()) {
    const std::string home = base::GetEnv("HOME");
    if (home.empty()) return std::unexpected(base::Error("no se encontró la carpeta del usuario (HOME vacío)"));
    folder = home + "/.local/share";
  }
  return base::PathFromUtf8(folder) / "velotrand" / "seal.key";
}

// ReadFile's error is passed on as it came, because userKey looks in it for a missing file.
std::expected<Key, base::Error> readKey(const std::filesystem::path& path) {
  auto data = base::ReadFile(path);
  if (!data) return std::unexpected(data.error());
  if (data->size() != kKeySize) return std::unexpected(base::Error("seal.key: tamaño incorrecto"));
  Key key;
  std::copy(data->begin(), data->end(), key.begin());
  return key;
}

// Writes a new key under a temporary name and links it into place, so two
// processes that start at once end up with the same key.
std::expected<Key, base::Error> createKey(const std::filesystem::path& path) {
  if (auto made = base::CreateDirectories(path.parent_path()); !made) return std::unexpected(made.error());
  Key key;
  if (auto r = base::RandomBytes(std::as_writable_bytes(std::span(key))); !r) return std::unexpected(r.error());
  std::filesystem::path temp = path;
  // The process id keeps two processes that start together from writing into the same temporary
  // file.
  temp += "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(base::SystemError("open " + temp.string(), errno));
  // The bytes must be on disk before the link below gives them their final name, or a crash could
  // leave a key file without its key.
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  // Saved at once, since close and unlink may overwrite errno.
  const int writeErr = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(base::SystemError("write " + temp.string(), writeErr));
  }
  // Unlike a rename, link fails when the name is taken, so an existing key is never replaced.
  const int linked = ::link(temp.c_str(), path.c_str());
  const int linkErr = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return key;
  // Another process linked its key first. That file was complete before it got its name, so it is
  // read and the key made here is dropped.
  if (linkErr == EEXIST) return readKey(path);
  return std::unexpected(base::SystemError("link " + path.string(), linkErr));
}

// Makes a key only when the file does not exist. Other read errors go back to the caller, because
// a new key could not open what was sealed under the old one.
std::expected<Key, base::Error> userKey(bool create) {
  auto path = keyPath();
  if (!path) return std::unexpected(path.error());
  auto key = readKey(*path);
  if (key || !create || !key.error().Is(base::ErrNotExist())) return key;
  return createKey(*path);
}

unsigned char* bytes(std::byte* p) { return reinterpret_cast<unsigned char*>(p); }
const unsigned char* bytes(const std::byte* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

// The output is 29 bytes longer than the input: 5 plain bytes give 1 + 12 + 5 + 16 = 34.
std::expected<Bytes, base::Error> Protect(std::span<const std::byte> plain) {
  auto key = userKey(true);
  if (!key) return std::unexpected(key.error());
  Bytes sealed(1 + kNonceSize + plain.size() + kTagSize);
  sealed[0] = kVersion;
  std::byte* nonce = sealed.data() + 1;
  std::byte* body = nonce + kNonceSize;
  // GCM must not see the same nonce twice under one key, so each call draws a new one, and equal
  // inputs seal to different bytes.
  if (auto r = base::RandomBytes(std::span(nonce, kNonceSize)); !r) return std::unexpected(r.error());

  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  // The cipher text is as long as the plain text, and the tag can be fetched only after the final
  // step.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), bytes(nonce)) == 1 &&
      EVP_EncryptUpdate(ctx.get(), bytes(body), &len, bytes(plain.data()), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), bytes(body) + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, bytes(body + plain.size())) == 1;
  if (!ok) return std::unexpected(base::Error("no se pudo proteger el dato (cifrado)"));
  return sealed;
}

std::expected<Bytes, base::Error> Unprotect(std::span<const std::byte> sealed) {
  // The size is checked first, so that reading the version byte and the subtraction for bodySize
  // stay in range. The shortest input let through, 29 bytes, holds an empty secret.
  if (sealed.size() < 1 + kNonceSize + kTagSize || sealed[0] != kVersion) return std::unexpected(notOurs());
  // No key is created here, as a new one could not open anything sealed earlier.
  auto key = userKey(false);
  if (!key) return std::unexpected(key.error().Is(base::ErrNotExist()) ? notOurs() : key.error());
  const std::byte* nonce = sealed.data() + 1;
  const std::byte* body = nonce + kNonceSize;
  const std::size_t bodySize = sealed.size() - 1 - kNonceSize - kTagSize;
  std::array<unsigned char, kTagSize> tag;
  std::copy_n(bytes(body + bodySize), kTagSize, tag.begin());

  Bytes plain(bodySize);
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  // The final step compares the tag, which therefore has to be set before it. Until it succeeds
  // the decrypted bytes are unverified, so plain is returned only when the whole chain holds.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), bytes(nonce)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), bytes(plain.data()), &len, bytes(body), static_cast<int>(bodySize)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), bytes(plain.data()) + len, &len) == 1;
  if (!ok) return std::unexpected(notOurs());
  return plain;
}

}  // namespace velotrand::secret
