#pragma once

#include "agent/agent.h"
#include "config/store.h"
#include "tray/state.h"

namespace velotrand::app {

// The tray's view of the agent, with its one-line summary.
tray::State trayState(const config::Store& store, const agent::Agent& agent);

// Pauses typing, or resumes it; a failed save keeps the setting as it was.
void togglePause(config::Store& store);

}  // namespace velotrand::app
