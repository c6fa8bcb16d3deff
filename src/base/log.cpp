#include "base/log.h"

#include <chrono>
#include <mutex>

#include "base/file_io.h"
#include "base/local_time.h"

#include <optional>
#include <system_error>
#include <utility>

namespace velotrand::base {

namespace {

// The file the log writes to, and when to start a new one.
struct LogFile {
  std::filesystem::path path;
  std::uint64_t limit = 0;
  std::uint64_t written = 0;
  std::function<void(std::FILE*)> opened;
};

std::mutex logMutex;
std::FILE* logOutput = nullptr;
std::optional<LogFile> logFile;

// Under logMutex. On failure the log goes on in the file it has.
void rotate() {
  LogFile& file = *logFile;
  file.written = 0;  // a failed attempt is retried only after another limit's worth
  std::filesystem::path older = file.path;
  older += ".1";
  if (!RenameReplace(file.path, older)) return;
  auto fresh = OpenForAppend(file.path);
  if (!fresh) return;
  if (file.opened) file.opened(*fresh);
  std::FILE* previous = std::exchange(logOutput, *fresh);
  if (previous) std::fclose(previous);
}

// Under logMutex. When the file, or its whole folder, was deleted under the running
// program, a new one takes the lines: they would otherwise go into a file nobody sees.
void reopenIfGone() {
  LogFile& file = *logFile;
  std::error_code ec;
  if (std::filesystem::exists(file.path, ec) || ec) return;
  if (!CreateDirectories(file.path.parent_path())) return;
  auto fresh = OpenForAppend(file.path);
  if (!fresh) return;
  if (file.opened) file.opened(*fresh);
  file.written = 0;
  std::FILE* previous = std::exchange(logOutput, *fresh);
  if (previous) std::fclose(previous);
}

// The longest prefix of `text` of at most `size` bytes that ends between characters.
std::string_view wholeCharacters(std::string_view text, std::size_t size) {
  if (size >= text.size()) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace

std::string FormatLogLine(const std::tm& local, std::string_view message) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = stamp;
  if (message.size() > kLogLineLimit) {
    line += wholeCharacters(message, kLogLineLimit);
    line += "… (" + std::to_string(message.size()) + " bytes)";
  } else {
    line += message;
  }
  if (line.back() != '\n') line += '\n';
  return line;
}

void Log(std::string_view message) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::string line = FormatLogLine(ToLocalTime(now).tm, message);
  std::lock_guard lock(logMutex);
  if (logFile && logOutput) reopenIfGone();
  if (logFile && logOutput && logFile->written + line.size() > logFile->limit) rotate();
  std::FILE* out = logOutput ? logOutput : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
  if (logFile) logFile->written += line.size();
}

void SetLogOutput(std::FILE* out) {
  std::lock_guard lock(logMutex);
  if (logFile && logOutput) std::fclose(logOutput);  // a file of SetLogFile's own
  logOutput = out;
  logFile.reset();
}

std::expected<void, Error> SetLogFile(const std::filesystem::path& path, std::uint64_t limit,
                                      std::function<void(std::FILE*)> opened) {
  auto out = OpenForAppend(path);
  if (!out) return std::unexpected(out.error());
  if (opened) opened(*out);
  std::lock_guard lock(logMutex);
  if (logFile && logOutput) std::fclose(logOutput);
  logOutput = *out;
  logFile = LogFile{path, limit, FileSize(path).value_or(0), std::move(opened)};
  return {};
}

std::string Excerpt(std::string_view text, std::size_t keep) {
  if (text.size() <= keep) return "«" + std::string(text) + "»";
  return "«" + std::string(wholeCharacters(text, keep)) + "…» (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace velotrand::base
