#include "support/stand_in_cloud.h"

namespace velotrand::testing {

// The stand-in cloud runs natively beside Wine; its address comes from VELOTRAND_DEVCLOUD.
std::string StartStandInCloudHere() { return ""; }

}  // namespace velotrand::testing
