#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/signature.h"

// Signs update feeds in tests, as the release script does, with keys made for tests alone.
namespace velotrand::testing {

struct TestKey {
  const char* privateHex;  // d, 32 bytes
  const char* publicHex;   // 04 X Y
};

// Three unrelated P-256 keys: the one in use, the next one (rotation), and a stranger's.
inline constexpr TestKey kKeyA{"e2927084ef7e2a61998e3579abb0e035d121e63f1a15fc38ff60cd3e88fb5128",
                               "04fec1be583a9883bd084e15c716e59d8f83119fe68ca9e7aed273cd44a89e8817"
                               "37b51e40b88e41c32c4e825836d7da0f9c29ed49eb733d6fb9aeba549c55fa87"};
inline constexpr TestKey kKeyB{"e98aa7a55055476d64e41243b04cd8000e131b1dec19e032635a1fd8e6929eb7",
                               "041a7023594a5368846190873b46301fe77445809d7de4ae73c83e10926e4447ee"
                               "eefe8cf685b2449175ee4bd9d4c8ce2446233f864f53bd46295f7faf5c60563f"};
inline constexpr TestKey kStrangerKey{"d1cc6530f817081d1d30dbf089d1e086c38dfc6d15be0494c063d61e3bfd86c2",
                                      "04006c42a0c642c228fa8c66ba41d592c0cd42229184189f7155ae9b32186041ed"
                                      "7fb84698566a3f69fb174757e99c586221422948066e9370a999aa94f68e21fb"};

update::PublicKey PublicKeyOf(const TestKey& key);

// The DER ECDSA P-256 / SHA-256 signature of `data` by `key`, as `openssl dgst -sign` writes it.
std::string SignForTest(const TestKey& key, std::string_view data);

// Bytes from hex digits.
std::vector<std::uint8_t> FromHex(std::string_view hex);

// The DER form of r‖s (64 bytes), as a signer's raw output is turned into a .sig file.
std::string DerFromRaw(const std::vector<std::uint8_t>& raw);

}  // namespace velotrand::testing
