#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

// Dates and months of this PC's calendar, as the archive names its files and
// as searches name their days.
namespace velotrand::archive {

struct Date {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the month's last
  auto operator<=>(const Date&) const = default;
};

struct Month {
  int year = 0;
  int month = 0;  // 1 to 12
  auto operator<=>(const Month&) const = default;
};

// The local date and month of a moment.
Date LocalDate(base::TimePoint t);
Month LocalMonth(base::TimePoint t);

// "AAAA-MM-DD", a real day of a year from 1 to 9999; nothing otherwise.
std::optional<Date> ParseDate(std::string_view text);
std::string DateText(Date d);
// `d` moved by `days` (either way) along the calendar.
Date AddDays(Date d, int days);

Month MonthOf(Date d);
Month AddMonths(Month m, int months);
// "AAAA-MM".
std::string MonthText(Month m);
std::optional<Month> ParseMonth(std::string_view text);

}  // namespace velotrand::archive
