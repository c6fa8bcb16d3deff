#pragma once

#include <string_view>

namespace velotrand::ui {

// True when `text`, trimmed of white space and in lower case, begins with "velotrand:".
bool IsConnectLink(std::string_view text);

}  // namespace velotrand::ui
