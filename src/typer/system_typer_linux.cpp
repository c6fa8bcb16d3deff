/*
 * On Linux the system typer is a default-constructed x11Typer.
 */
#include "typer/x11_typer_linux.h"

namespace velotrand::typer {

std::unique_ptr<Typer> NewSystemTyper() { return std::make_unique<x11Typer>(); }

}  // namespace velotrand::typer
