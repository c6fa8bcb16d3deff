#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "base/error.h"

// Sealing of secrets under a key that belongs to the current user, so that
// sealed bytes copied to another account cannot be opened there.
namespace velotrand::secret {

using Bytes = std::vector<std::byte>;

std::expected<Bytes, base::Error> Protect(std::span<const std::byte> plain);
std::expected<Bytes, base::Error> Unprotect(std::span<const std::byte> sealed);

}  // namespace velotrand::secret
