#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "update/signature.h"

namespace velotrand::update {

// Made by CMake (update_settings.cpp): the feed's address and the public keys
// this build trusts, each as the hex of its uncompressed point, comma-separated.
extern const char kDefaultFeed[];
extern const char kTrustedKeysHex[];

// A key from the hex of its uncompressed point (130 digits starting "04").
std::optional<PublicKey> KeyFromHex(std::string_view hex);

// The keys of kTrustedKeysHex.
std::vector<PublicKey> TrustedKeys();

}  // namespace velotrand::update
