#include "base/log.h"

#include <chrono>
#include <mutex>

#include "base/local_time.h"

namespace velotrand::base {

namespace {

std::mutex logMutex;
std::FILE* logOutput = nullptr;

}  // namespace

std::string FormatLogLine(const std::tm& local, std::string_view message) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = stamp;
  line += message;
  if (line.back() != '\n') line += '\n';
  return line;
}

void Log(std::string_view message) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::string line = FormatLogLine(ToLocalTime(now).tm, message);
  std::lock_guard lock(logMutex);
  std::FILE* out = logOutput ? logOutput : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void SetLogOutput(std::FILE* out) {
  std::lock_guard lock(logMutex);
  logOutput = out;
}

}  // namespace velotrand::base
