#pragma once

#include <string_view>

namespace velotrand::ui {

// The control page's template (page/index.html): one HTML file with "{{Token}}" where the page token goes.
std::string_view PageText();

}  // namespace velotrand::ui
