/*
 * On Windows the system typer is a sendInputTyper with its defaults.
 */
#include "typer/send_input_win.h"

namespace velotrand::typer {

std::unique_ptr<Typer> NewSystemTyper() { return std::make_unique<sendInputTyper>(); }

}  // namespace velotrand::typer
