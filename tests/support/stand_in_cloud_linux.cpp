/*
 * Starts the cloud once inside this process and returns its address, empty on failure.
 */
#include "devcloud/devcloud.h"
#include "support/stand_in_cloud.h"

namespace velotrand::testing {

std::string StartStandInCloudHere() {
  static auto cloud = devcloud::DevCloud::Start();
  return cloud ? (*cloud)->BaseURL() : "";
}

}  // namespace velotrand::testing
