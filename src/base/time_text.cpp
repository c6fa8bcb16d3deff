/*
 * Converts between time points and RFC 3339 text. Formatting shifts the instant by the offset and
 * prints the resulting calendar fields; parsing checks fixed character positions first, then the
 * variable fraction and zone, and subtracts the offset to get back to UTC. Fractions travel as
 * whole nanoseconds in both directions.
 */
#include "base/time_text.h"

#include <charconv>
#include <cstdio>

#include "base/local_time.h"

namespace velotrand::base {

namespace {

using namespace std::chrono;

std::string twoDigits(long n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02ld", n);
  return buf;
}

// The years in which every instant fits a TimePoint (nanoseconds since 1970 in 64 bits).
constexpr int kFirstYear = 1678;
// The 64-bit range starts during 1677 and ends during 2262, so those two partial years are left
// out.
constexpr int kLastYear = 2261;

// Reads exactly `width` digits at `pos`.
bool readNumber(std::string_view text, std::size_t pos, std::size_t width, int& out) {
  if (pos + width > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string FormatRFC3339(TimePoint t, long offsetSeconds) {
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch());
  // Rounding down keeps the fraction non-negative before 1970: -0.25 s becomes second -1 plus
  // 750000000 ns.
  auto secs = floor<seconds>(ns);
  long fraction = static_cast<long>((ns - secs).count());
  const sys_seconds local{secs + seconds(offsetSeconds)};
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};

  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  std::string out = buf;
  if (fraction != 0) {
    char frac[16];
    // Padding to nine digits keeps leading zeros: 50 ms gives "050000000", then "05" once the
    // trailing zeros go. The fraction is nonzero here, so a digit always remains.
    std::snprintf(frac, sizeof frac, "%09ld", fraction);
    std::string digits = frac;
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  if (offsetSeconds == 0) return out + "Z";
  const char sign = offsetSeconds < 0 ? '-' : '+';
  // Seconds within the offset are dropped. For -12600 this is 210 minutes, printed as -03:30.
  const long minutes = std::abs(offsetSeconds) / 60;
  return out + sign + twoDigits(minutes / 60) + ":" + twoDigits(minutes % 60);
}

std::string FormatRFC3339(TimePoint t) {
  // The local offset is looked up for this very instant, since it can differ between dates.
  const auto secs = floor<seconds>(t.time_since_epoch()).count();
  return FormatRFC3339(t, ToLocalTime(static_cast<std::time_t>(secs)).offsetSeconds);
}

std::expected<TimePoint, Error> ParseRFC3339(std::string_view text) {
  const auto bad = [&] { return std::unexpected(Error("invalid RFC 3339 time \"" + std::string(text) + "\"")); };
  int y, mo, d, h, mi, s;
  // The length check must precede the direct indexing. Twenty characters are the 19 of date and
  // time plus at least a one-letter zone.
  if (!readNumber(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !readNumber(text, 5, 2, mo) ||
      text[7] != '-' || !readNumber(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') ||
      !readNumber(text, 11, 2, h) || text[13] != ':' || !readNumber(text, 14, 2, mi) || text[16] != ':' ||
      !readNumber(text, 17, 2, s)) {
    return bad();
  }
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() rejects dates such as February 30. A leap second written as 60 is refused too.
  if (!ymd.ok() || y < kFirstYear || y > kLastYear || h > 23 || mi > 59 || s > 59) return bad();

  std::size_t pos = 19;
  long long fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    std::size_t digits = 0;
    for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
      // Digits past the ninth are counted but not used, so extra precision is cut off, not
      // rounded.
      if (digits < 9) fraction = fraction * 10 + (text[pos] - '0');
    }
    if (digits == 0) return bad();
    // Scales a short fraction to nanoseconds: ".25" is read as 25 and becomes 250000000.
    for (; digits < 9; ++digits) fraction *= 10;
  }
  long offset = 0;
  const std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !readNumber(zone, 1, 2, oh) || zone[3] != ':' ||
        !readNumber(zone, 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 60L + om) * 60L * (zone[0] == '-' ? -1 : 1);
  }
  const sys_seconds local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
  // A negative offset moves the time forward: 09:30:05-03:00 has offset -10800 and becomes
  // 12:30:05 UTC.
  const auto utc = local - seconds{offset};
  return TimePoint(duration_cast<system_clock::duration>(utc.time_since_epoch() + nanoseconds{fraction}));
}

}  // namespace velotrand::base
