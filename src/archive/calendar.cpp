/*
 * Converts between moments, calendar dates, months and their fixed-width text. Moments go through
 * the PC's local time, while day arithmetic and validity checks use the chrono calendar, which
 * knows month lengths and leap years. The parsers check length and separators first, then hand the
 * number fields to a digit reader that accepts no sign or space.
 */
#include "archive/calendar.h"

#include <chrono>

#include "base/local_time.h"

namespace velotrand::archive {

namespace {

namespace chrono = std::chrono;

// Exactly `width` decimal digits.
std::optional<int> digits(std::string_view text, std::size_t width) {
  // substr shortens its result at the text's end, so the length is checked here too.
  if (text.size() != width) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

chrono::year_month_day ymd(Date d) {
  return chrono::year(d.year) / chrono::month(static_cast<unsigned>(d.month)) /
         chrono::day(static_cast<unsigned>(d.day));
}

std::string padded(int value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

}  // namespace

Date LocalDate(base::TimePoint t) {
  const std::tm tm = base::ToLocalTime(std::chrono::system_clock::to_time_t(t)).tm;
  // tm counts years from 1900 and months from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

Month LocalMonth(base::TimePoint t) { return MonthOf(LocalDate(t)); }

std::optional<Date> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = digits(text.substr(0, 4), 4);
  const auto month = digits(text.substr(5, 2), 2);
  const auto day = digits(text.substr(8, 2), 2);
  if (!year || !month || !day || *year < 1) return std::nullopt;
  const Date d{*year, *month, *day};
  // Rejects days the month lacks, such as 2023-02-29.
  if (!ymd(d).ok()) return std::nullopt;
  return d;
}

std::string DateText(Date d) { return padded(d.year, 4) + "-" + padded(d.month, 2) + "-" + padded(d.day, 2); }

Date AddDays(Date d, int days) {
  // Going through a day count carries over month ends: 2024-02-28 plus 2 days is 2024-03-01.
  const chrono::year_month_day moved{chrono::sys_days(ymd(d)) + chrono::days(days)};
  return {static_cast<int>(moved.year()), static_cast<int>(static_cast<unsigned>(moved.month())),
          static_cast<int>(static_cast<unsigned>(moved.day()))};
}

Month MonthOf(Date d) { return {d.year, d.month}; }

Month AddMonths(Month m, int months) {
  // Counts months from year 0 with January as 0, so years carry over. 2024-01 minus 1 gives 24287,
  // which is year 2023 with remainder 11, so 2023-12. The division truncates, so the sum must not
  // be negative.
  const int index = m.year * 12 + (m.month - 1) + months;
  return {index / 12, index % 12 + 1};
}

std::string MonthText(Month m) { return padded(m.year, 4) + "-" + padded(m.month, 2); }

std::optional<Month> ParseMonth(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  const auto year = digits(text.substr(0, 4), 4);
  const auto month = digits(text.substr(5, 2), 2);
  if (!year || !month || *year < 1 || *month < 1 || *month > 12) return std::nullopt;
  return Month{*year, *month};
}

}  // namespace velotrand::archive
