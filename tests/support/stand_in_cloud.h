#pragma once

#include <string>

#include "base/json.h"
#include "cloud/records.h"

namespace velotrand::testing {

// The stand-in cloud of the integration tests: the running program named by
// VELOTRAND_DEVCLOUD (how the Windows tests reach it), else one started inside
// this test program (Linux).
class StandInCloud {
 public:
  static StandInCloud& Shared();

  const std::string& BaseURL() const { return baseURL_; }

  // Calls a development endpoint and returns its JSON answer; fails the test on an error status.
  base::json::Value Dev(const std::string& method, const std::string& path,
                        const base::json::Value& body = base::json::Value::object());

  // A PC paired in an organisation of its own.
  struct Device {
    cloud::Paired paired;
    std::string orgID;
  };
  Device PairNewDevice(const std::string& name = "Caja de prueba");
  // Links a new phone to the device through a link code and returns the phone's id.
  std::string LinkPhone(const Device& device, const std::string& name);
  void Scan(const std::string& phoneID, const std::string& value);

 private:
  explicit StandInCloud(std::string baseURL) : baseURL_(std::move(baseURL)) {}
  std::string baseURL_;
};

// Starts a stand-in cloud inside this program; empty where that is not possible.
std::string StartStandInCloudHere();

}  // namespace velotrand::testing
