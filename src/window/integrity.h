#pragma once

#include <cstdint>
#include <expected>
#include <functional>

namespace velotrand::window {

// Why the integrity level of a process could not be read.
enum class IntegrityUnknown {
  Denied,  // the process or its token refused us: it runs above the agent
  Other,   // gone, or any other reason
};

// The mandatory integrity level of a process (Windows numbers them: 0x2000 medium,
// 0x3000 high, ...).
using IntegrityReader = std::function<std::expected<std::uint32_t, IntegrityUnknown>(std::uint32_t pid)>;

// The system's reader: the process token's label on Windows; on Linux every process has
// the same level, so no window is ever above the agent.
IntegrityReader SystemIntegrity();

// True when Windows would refuse keys sent to a window of `targetPID`: its level is above
// that of `selfPID`, or reading it was refused. An unknown own level, or a target that
// cannot be read for another reason, is not taken as above.
bool AboveOwnLevel(const IntegrityReader& read, std::uint32_t targetPID, std::uint32_t selfPID);

}  // namespace velotrand::window
