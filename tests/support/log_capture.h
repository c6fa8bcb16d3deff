#pragma once

#include <cstdio>
#include <string>

#include "base/file_io.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace velotrand::testing {

// Sends the log into a file of its own while it lives; Text() reads what was logged.
class LogCapture {
 public:
  LogCapture() : file_(*base::OpenForAppend(dir_ / "agent.log")) { base::SetLogOutput(file_); }
  ~LogCapture() {
    base::SetLogOutput(nullptr);
    std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() {
    std::fflush(file_);
    return ReadText(dir_ / "agent.log");
  }

 private:
  TempDir dir_;
  std::FILE* file_;
};

}  // namespace velotrand::testing
