/*
 * Appends event lines to one file per local month and deletes the files that fall out of the kept
 * span. Append picks the file from the event's own time, not from the clock. Prune and
 * PruneIfNewDay share pruneLocked, which also notes the day it ran. What is known about the last
 * write and the last prune is guarded by mu_.
 */
#include "archive/archive.h"

#include <string>

#include "archive/month_files.h"
#include "base/file_io.h"
#include "base/log.h"

namespace velotrand::archive {

void Archive::Append(base::TimePoint at, std::string_view line) {
  if (months_() <= 0) return;
  const Month month = LocalMonth(at);
  const auto path = MonthFile(folder_, month);
  std::lock_guard lock(mu_);
  if (auto made = base::CreateDirectories(folder_); !made) return notSaved(path, made.error());
  std::string data;
  data.reserve(line.size() + 2);
  // An earlier write may have stopped mid-line. The extra line feed closes that fragment, so the
  // new line does not join it; one check per month is enough while writes succeed.
  if (endChecked_ != month && base::EndsWithoutLineFeed(path)) data += '\n';
  data += line;
  data += '\n';
  if (auto written = base::AppendFile(path, data); !written) {
    // A failed append may have left part of the line, so the next one looks at the file's end
    // again.
    endChecked_.reset();
    return notSaved(path, written.error());
  }
  endChecked_ = month;
  if (failing_) {
    failing_ = false;
    base::Logf("Archivo del historial: se guarda de nuevo en %s", base::PathToUtf8(path));
  }
}

void Archive::notSaved(const std::filesystem::path& path, const base::Error& err) {
  // Logs the first failure of a run; Append logs the recovery.
  if (failing_) return;
  failing_ = true;
  base::Logf("Archivo del historial: no se pudo guardar en %s: %v", base::PathToUtf8(path), err);
}

bool Archive::Failing() const {
  std::lock_guard lock(mu_);
  return failing_;
}

// The setting is read before `mu_` is taken: the store's lock is never taken under it.
void Archive::Prune() {
  const auto kept = months_();
  std::lock_guard lock(mu_);
  pruneLocked(kept);
}

void Archive::PruneIfNewDay() {
  const Date today = LocalDate(clock_.Now());
  const auto kept = months_();
  std::lock_guard lock(mu_);
  if (prunedOn_ == today) return;
  pruneLocked(kept);
}

void Archive::pruneLocked(std::int64_t kept) {
  const auto now = clock_.Now();
  prunedOn_ = LocalDate(now);
  // Keeping 3 months in 2024-02 gives 2023-12 as the oldest kept. Keeping 0 gives next month, so
  // the current file goes too.
  const Month oldestKept = AddMonths(LocalMonth(now), 1 - static_cast<int>(std::max<std::int64_t>(kept, 0)));
  for (const Month month : ArchivedMonths(folder_)) {
    // Relies on ArchivedMonths returning the oldest first.
    if (month >= oldestKept) break;
    std::error_code ec;
    if (std::filesystem::remove(MonthFile(folder_, month), ec)) {
      base::Logf("Archivo del historial: se borró %s (se guardan %v meses)", MonthText(month), kept);
    } else if (ec) {
      base::Logf("Archivo del historial: no se pudo borrar %s: %s", MonthText(month), ec.message());
    }
  }
}

std::expected<void, base::Error> Archive::Clear() {
  std::lock_guard lock(mu_);
  endChecked_.reset();
  std::optional<base::Error> failure;
  for (const Month month : ArchivedMonths(folder_)) {
    const auto path = MonthFile(folder_, month);
    std::error_code ec;
    // Goes on after a failure and reports the first one.
    if (!std::filesystem::remove(path, ec) && ec && !failure) {
      failure = base::Error("remove " + base::PathToUtf8(path) + ": " + ec.message());
    }
  }
  if (failure) return std::unexpected(*failure);
  return {};
}

}  // namespace velotrand::archive
