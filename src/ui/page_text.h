#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velotrand::ui {

// One file of the control page (page/), built into the program.
struct PageFile {
  std::string_view name;  // "index.html", "main.js", ...
  std::string_view text;
};

// Every file of page/.
std::span<const PageFile> PageFiles();
// The file of page/ with that exact name.
std::optional<std::string_view> FindPageFile(std::string_view name);

// The control page's template (page/index.html): "{{Token}}" where the page
// token goes, "{{Key}}" in the addresses of its stylesheet and modules.
std::string_view PageText();

}  // namespace velotrand::ui
