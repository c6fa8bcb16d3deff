#pragma once

#include "base/error.h"

namespace velotrand::ui {

// A refusal of the device token (status 401 from the cloud) becomes the
// sentence that tells the user the PC's access was revoked; other errors pass unchanged.
base::Error deviceErr(const base::Error& err);

}  // namespace velotrand::ui
