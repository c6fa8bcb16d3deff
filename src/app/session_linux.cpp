/*
 * Takes the session id from the environment, and only when the whole text is a number that fits.
 */
#include <charconv>
#include <string>

#include "app/port.h"
#include "base/env.h"

namespace velotrand::app {

std::uint32_t sessionID() {
  const std::string text = base::GetEnv("XDG_SESSION_ID");
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // `c2` does not parse and `3a` leaves a letter over, so both give 1.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 1;
  return id;
}

}  // namespace velotrand::app
