#include "net/http_server_platform.h"

namespace velotrand::net {

bool ReuseListenAddress() { return true; }

}  // namespace velotrand::net
