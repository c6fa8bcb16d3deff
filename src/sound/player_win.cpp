#include <windows.h>

#include "sound/player.h"

namespace velotrand::sound {

namespace {

// MessageBeep queues the sound and returns at once.
class messageBeepPlayer : public Player {
 public:
  void Play(Cue cue) override { ::MessageBeep(cue == Cue::kNotTyped ? MB_ICONHAND : MB_OK); }
};

}  // namespace

std::unique_ptr<Player> NewSystemPlayer() { return std::make_unique<messageBeepPlayer>(); }

}  // namespace velotrand::sound
