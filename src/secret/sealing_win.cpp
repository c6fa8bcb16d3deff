#include <windows.h>
#include <wincrypt.h>

#include "base/system_error.h"
#include "secret/sealing.h"

namespace velotrand::secret {

namespace {

// An empty input still points at a valid byte: some implementations of the
// service refuse a blob without a pointer even when its count is 0.
DATA_BLOB blobOf(std::span<const std::byte> bytes) {
  static BYTE empty = 0;
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = bytes.empty() ? &empty : reinterpret_cast<BYTE*>(const_cast<std::byte*>(bytes.data()));
  return blob;
}

// Copies the system's output buffer into one the caller owns, then frees it.
Bytes take(const DATA_BLOB& blob) {
  Bytes out;
  if (blob.cbData > 0) {
    const auto* first = reinterpret_cast<const std::byte*>(blob.pbData);
    out.assign(first, first + blob.cbData);
  }
  ::LocalFree(blob.pbData);
  return out;
}

}  // namespace

std::expected<Bytes, base::Error> Protect(std::span<const std::byte> plain) {
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::unexpected(base::SystemError("", base::LastSystemErrorCode()));
  }
  return take(out);
}

std::expected<Bytes, base::Error> Unprotect(std::span<const std::byte> sealed) {
  DATA_BLOB in = blobOf(sealed);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::unexpected(base::SystemError("", base::LastSystemErrorCode()));
  }
  return take(out);
}

}  // namespace velotrand::secret
