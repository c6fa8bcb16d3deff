#pragma once

#include <string>

namespace velotrand::gui {

inline constexpr unsigned kBoxWarning = 48;  // a warning icon and a single OK button

// The buttons a message box returns, numbered as the system numbers them.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Shows a message box without owner and returns the button chosen (the
// system's result code). Where there is no desktop shell the text is printed instead.
int messageBox(const std::string& title, const std::string& text, unsigned flags);

}  // namespace velotrand::gui
