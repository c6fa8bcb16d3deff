#pragma once

#include <string>

#include "agent/event.h"

namespace velotrand::ui {

// The user's words for what became of a test typing, given the suffix setting.
std::string testMessage(const std::string& suffix, const agent::Event& event);

}  // namespace velotrand::ui
