#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace velotrand::tray {

// Shows a note next to the clock, on the tray's own icon. On Windows the title is
// cut at 63 UTF-16 units and the text at 255; without the tray's icon the result is
// the system error 1400 (invalid window handle). Elsewhere the note goes to the
// desktop's notifications when `notify-send` is there, else to the log.
std::expected<void, base::Error> balloon(const std::string& title, const std::string& text);

}  // namespace velotrand::tray
