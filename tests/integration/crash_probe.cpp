// Sets up the log in the folder given as its argument, logs one line, and then
// dies of an uncaught exception, as a crashing agent would.
#include <stdexcept>

#include "app/log_setup.h"
#include "app/process.h"
#include "base/file_io.h"
#include "base/log.h"

int main(int argc, char** argv) {
  const auto args = velotrand::app::commandLineArguments(argc, argv);
  if (args.empty()) return 2;
  velotrand::app::setupLog(velotrand::base::PathFromUtf8(args[0]));
  velotrand::base::Log("antes del fallo");
  throw std::runtime_error("fallo de prueba");
}
