/*
 * Replaces a cloud API error of status 401 with the fixed sentence on revoked access and returns a
 * copy of other errors.
 */
#include "ui/device_error.h"

#include "cloud/errors.h"

namespace velotrand::ui {

base::Error deviceErr(const base::Error& err) {
  if (const auto* api = err.As<cloud::APIError>(); api != nullptr && api->Status == 401) {
    return base::Error(cloud::kRevokedSentence);
  }
  return err;
}

}  // namespace velotrand::ui
