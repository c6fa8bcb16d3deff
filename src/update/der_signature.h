#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velotrand::update {

// An ECDSA P-256 signature as r and s, 32 bytes each, big-endian.
using RawSignature = std::array<std::uint8_t, 64>;

// The r‖s form of a DER ECDSA-Sig-Value; nothing unless the bytes are exactly
// one strict DER SEQUENCE of two positive INTEGERs of at most 32 bytes each.
std::optional<RawSignature> RawFromDer(std::span<const std::uint8_t> der);

}  // namespace velotrand::update
