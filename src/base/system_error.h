#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::base {

// The system's own message for an error code (errno on Linux, a Win32 error
// code on Windows), without a trailing line end; UnknownSystemError's when the
// system has none.
std::string SystemMessage(int code);

// "error del sistema <code>": the text of an error the system has no words for.
std::string UnknownSystemError(int code);

// The error of the calling thread's last failed system call.
int LastSystemErrorCode();

// An error whose text is "<operation>: <system message>", or the bare system
// message when `operation` is empty.
Error SystemError(std::string_view operation, int code);

}  // namespace velotrand::base
