/*
 * Reports level 0 for any process, so none compares as higher.
 */
#include "window/integrity.h"

namespace velotrand::window {

IntegrityReader SystemIntegrity() {
  return [](std::uint32_t) -> std::expected<std::uint32_t, IntegrityUnknown> { return 0; };
}

}  // namespace velotrand::window
