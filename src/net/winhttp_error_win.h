#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::net {

// The text of a WinHTTP or Windows error code: winhttp.dll's own message
// table first, then the system's, with the code in parentheses.
std::string WinHttpMessage(unsigned long code);

// An error whose text is "<what>: <message of code>".
base::Error WinHttpError(std::string_view what, unsigned long code);

}  // namespace velotrand::net
