#pragma once

#include <memory>

namespace velotrand::sound {

enum class Cue {
  kTyped,     // a soft sound: the scan was typed
  kNotTyped,  // the error sound: the scan was held or failed
};

// Short system sounds on the PC. Play never waits for the sound and never fails:
// without a way to play, nothing is heard.
class Player {
 public:
  virtual ~Player() = default;
  virtual void Play(Cue cue) = 0;
};

// The system's sounds: MessageBeep on Windows; on Linux the desktop's sound theme
// through libcanberra when it is installed, else the X bell.
std::unique_ptr<Player> NewSystemPlayer();

}  // namespace velotrand::sound
