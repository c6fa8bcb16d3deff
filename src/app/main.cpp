/*
 * Hands the UTF-8 arguments to Run and returns its exit code.
 */
#include "app/process.h"
#include "app/startup.h"

int main(int argc, char** argv) { return velotrand::app::Run(velotrand::app::commandLineArguments(argc, argv)); }
