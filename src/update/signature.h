#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "base/error.h"

// The system's own cryptography, for checking what the update feed names.
namespace velotrand::update {

// An uncompressed P-256 point: 0x04, then X and Y, 32 bytes each.
using PublicKey = std::array<std::uint8_t, 65>;
using Digest = std::array<std::uint8_t, 32>;

// SHA-256 of `data`.
std::expected<Digest, base::Error> Sha256(std::span<const std::uint8_t> data);

// True when `signature` (DER, as `openssl dgst -sha256 -sign` writes it) is an
// ECDSA P-256 signature of SHA-256(`data`) by `key`. False for any signature
// that does not verify, malformed ones included; an error only when the
// system could not check at all.
std::expected<bool, base::Error> VerifySignature(const PublicKey& key, std::span<const std::uint8_t> data,
                                                 std::span<const std::uint8_t> signature);

}  // namespace velotrand::update
