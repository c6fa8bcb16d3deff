#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qr/qr_code.h"

namespace velotrand::qr {

// Bytes that fit in byte mode in this version and level.
int ByteCapacity(int version, ErrorCorrection level);

// The final codeword sequence of a symbol: mode, count, data, terminator and pad codewords, split into
// blocks, each with its error-correction codewords, interleaved. `data` must fit (see ByteCapacity).
std::vector<std::uint8_t> BuildCodewords(std::span<const std::uint8_t> data, int version, ErrorCorrection level);

}  // namespace velotrand::qr
