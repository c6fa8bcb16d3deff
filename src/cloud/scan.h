#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velotrand::cloud {

// One scan as the cloud delivers it on the live stream.
struct Scan {
  std::string ID;
  std::string DeviceID;
  std::string SessionID;
  std::string SessionName;
  std::string Value;
  std::string Symbology;
  std::optional<std::int64_t> Quantity;  // absent when the phone sent none
  bool Test = false;                     // a local test typing; never read from or written to JSON
};

// The live connection's state.
inline constexpr char kStatusConnecting[] = "connecting";
inline constexpr char kStatusConnected[] = "connected";
inline constexpr char kStatusDisconnected[] = "disconnected";
inline constexpr char kStatusRevoked[] = "revoked";

}  // namespace velotrand::cloud
