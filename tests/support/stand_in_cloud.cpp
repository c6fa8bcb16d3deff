#include "support/stand_in_cloud.h"

#include <gtest/gtest.h>

#include "base/env.h"
#include "cloud/client.h"
#include "net/http_client.h"

namespace velotrand::testing {

// The address is chosen once, on first use, and the object is left alive until the process ends. A
// missing address records a failure on each call, not just the first.
StandInCloud& StandInCloud::Shared() {
  static StandInCloud* cloud = [] {
    std::string url = base::GetEnv("VELOTRAND_DEVCLOUD");
    if (url.empty()) url = StartStandInCloudHere();
    return new StandInCloud(url);
  }();
  if (cloud->baseURL_.empty()) ADD_FAILURE() << "no stand-in cloud: set VELOTRAND_DEVCLOUD to its address";
  return *cloud;
}

base::json::Value StandInCloud::Dev(const std::string& method, const std::string& path, const base::json::Value& body) {
  static const auto http = net::NewHttpClient({.timeout = std::chrono::seconds(10)});
  net::HttpRequest request{method, baseURL_ + path, {{"Content-Type", "application/json"}}, base::json::Encode(body)};
  auto answer = http->Do(base::Context(), request);
  // No answer at all gives null. An error status is recorded as a failure too, but its body is
  // still decoded below.
  if (!answer) {
    ADD_FAILURE() << path << ": " << answer.error().Message();
    return nullptr;
  }
  EXPECT_LT(answer->status, 300) << path << ": " << answer->body;
  auto value = base::json::DecodeDocument(answer->body);
  return value ? *value : base::json::Value(nullptr);
}

StandInCloud::Device StandInCloud::PairNewDevice(const std::string& name) {
  const auto code = Dev("POST", "/dev/connection-codes", {{"new_org", true}});
  auto paired = cloud::Pair(base::Context(), baseURL_, code.value("code", ""), name, "");
  EXPECT_TRUE(paired) << (paired ? "" : paired.error().Message());
  return {paired ? *paired : cloud::Paired{}, code.value("org_id", "")};
}

// The device side asks for a code with its token; the phone side then redeems that code.
std::string StandInCloud::LinkPhone(const Device& device, const std::string& name) {
  const auto client = cloud::Client::ForDevice(baseURL_, device.paired.Token);
  auto code = client.NewLinkCode(base::Context());
  EXPECT_TRUE(code) << (code ? "" : code.error().Message());
  const auto phone = Dev("POST", "/dev/phones/link", {{"code", code ? code->Code : ""}, {"name", name}});
  return phone.value("phone_id", phone.value("id", ""));
}

void StandInCloud::Scan(const std::string& phoneID, const std::string& value) {
  Dev("POST", "/dev/scans", {{"phone_id", phoneID}, {"value", value}, {"session_name", "Inventario"}});
}

}  // namespace velotrand::testing
