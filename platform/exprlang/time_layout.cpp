#include "platform/exprlang/time_layout.h"

#include <absl/time/civil_time.h>

#include <array>
#include <cstdint>

namespace platform::exprlang {

namespace {

enum class Std {
  None,
  LongMonth,
  Month,
  NumMonth,
  ZeroMonth,
  LongWeekDay,
  WeekDay,
  Day,
  UnderDay,
  ZeroDay,
  UnderYearDay,
  ZeroYearDay,
  Hour,
  Hour12,
  ZeroHour12,
  Minute,
  ZeroMinute,
  Second,
  ZeroSecond,
  LongYear,
  Year,
  PM,
  LowerPM,
  TZ,
  ISO8601TZ,
  ISO8601SecondsTZ,
  ISO8601ShortTZ,
  ISO8601ColonTZ,
  ISO8601ColonSecondsTZ,
  NumTZ,
  NumSecondsTZ,
  NumShortTZ,
  NumColonTZ,
  NumColonSecondsTZ,
  FracSecond0,
  FracSecond9,
};

struct Chunk {
  std::string_view prefix;
  Std std = Std::None;
  int fracDigits = 0;
  char fracSep = '.';
  std::string_view element;  // the layout text of the element
  std::string_view suffix;
};

bool startsWithLower(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
bool isDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

Chunk make(std::string_view layout, size_t start, size_t len, Std std) {
  return Chunk{layout.substr(0, start),   std, 0, '.', layout.substr(start, len),
               layout.substr(start + len)};
}

// Splits off the text before the first layout element, the element and the rest.
Chunk nextChunk(std::string_view l) {
  const size_t n = l.size();
  auto has = [&](size_t i, std::string_view w) { return l.substr(i, w.size()) == w; };
  for (size_t i = 0; i < n; ++i) {
    switch (l[i]) {
      case 'J':
        if (has(i, "Jan")) {
          if (has(i, "January")) return make(l, i, 7, Std::LongMonth);
          if (!startsWithLower(l.substr(i + 3))) return make(l, i, 3, Std::Month);
        }
        break;
      case 'M':
        if (has(i, "Mon")) {
          if (has(i, "Monday")) return make(l, i, 6, Std::LongWeekDay);
          if (!startsWithLower(l.substr(i + 3))) return make(l, i, 3, Std::WeekDay);
        }
        if (has(i, "MST")) return make(l, i, 3, Std::TZ);
        break;
      case '0':
        if (i + 1 < n && l[i + 1] >= '1' && l[i + 1] <= '6') {
          static constexpr std::array<Std, 6> kZero = {Std::ZeroMonth,  Std::ZeroDay,
                                                       Std::ZeroHour12, Std::ZeroMinute,
                                                       Std::ZeroSecond, Std::Year};
          return make(l, i, 2, kZero[static_cast<size_t>(l[i + 1] - '1')]);
        }
        if (has(i, "002")) return make(l, i, 3, Std::ZeroYearDay);
        break;
      case '1':
        if (i + 1 < n && l[i + 1] == '5') return make(l, i, 2, Std::Hour);
        return make(l, i, 1, Std::NumMonth);
      case '2':
        if (has(i, "2006")) return make(l, i, 4, Std::LongYear);
        return make(l, i, 1, Std::Day);
      case '_':
        if (i + 1 < n && l[i + 1] == '2') {
          // "_2006" is a literal "_" followed by the year.
          if (has(i + 1, "2006")) return make(l, i + 1, 4, Std::LongYear);
          return make(l, i, 2, Std::UnderDay);
        }
        if (has(i, "__2")) return make(l, i, 3, Std::UnderYearDay);
        break;
      case '3':
        return make(l, i, 1, Std::Hour12);
      case '4':
        return make(l, i, 1, Std::Minute);
      case '5':
        return make(l, i, 1, Std::Second);
      case 'P':
        if (i + 1 < n && l[i + 1] == 'M') return make(l, i, 2, Std::PM);
        break;
      case 'p':
        if (i + 1 < n && l[i + 1] == 'm') return make(l, i, 2, Std::LowerPM);
        break;
      case '-':
        if (has(i, "-070000")) return make(l, i, 7, Std::NumSecondsTZ);
        if (has(i, "-07:00:00")) return make(l, i, 9, Std::NumColonSecondsTZ);
        if (has(i, "-0700")) return make(l, i, 5, Std::NumTZ);
        if (has(i, "-07:00")) return make(l, i, 6, Std::NumColonTZ);
        if (has(i, "-07")) return make(l, i, 3, Std::NumShortTZ);
        break;
      case 'Z':
        if (has(i, "Z070000")) return make(l, i, 7, Std::ISO8601SecondsTZ);
        if (has(i, "Z07:00:00")) return make(l, i, 9, Std::ISO8601ColonSecondsTZ);
        if (has(i, "Z0700")) return make(l, i, 5, Std::ISO8601TZ);
        if (has(i, "Z07:00")) return make(l, i, 6, Std::ISO8601ColonTZ);
        if (has(i, "Z07")) return make(l, i, 3, Std::ISO8601ShortTZ);
        break;
      case '.':
      case ',':
        if (i + 1 < n && (l[i + 1] == '0' || l[i + 1] == '9')) {
          const char ch = l[i + 1];
          size_t j = i + 1;
          while (j < n && l[j] == ch) ++j;
          if (!isDigitAt(l, j)) {
            Chunk c = make(l, i, j - i, ch == '0' ? Std::FracSecond0 : Std::FracSecond9);
            c.fracDigits = static_cast<int>(j - i - 1);
            c.fracSep = l[i];
            return c;
          }
        }
        break;
      default:
        break;
    }
  }
  return Chunk{l, Std::None, 0, '.', {}, {}};
}

constexpr std::array<std::string_view, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

void appendInt(std::string& out, int64_t v, int width) {
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    out.push_back('-');
    u = 0 - u;
  }
  std::string digits = std::to_string(u);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
  out.append(digits);
}

int weekdayIndex(absl::CivilDay d) {
  switch (absl::GetWeekday(d)) {
    case absl::Weekday::sunday:
      return 0;
    case absl::Weekday::monday:
      return 1;
    case absl::Weekday::tuesday:
      return 2;
    case absl::Weekday::wednesday:
      return 3;
    case absl::Weekday::thursday:
      return 4;
    case absl::Weekday::friday:
      return 5;
    case absl::Weekday::saturday:
      return 6;
  }
  return 0;
}

void appendOffset(std::string& out, Std std, int offset) {
  const bool iso = std == Std::ISO8601TZ || std == Std::ISO8601SecondsTZ ||
                   std == Std::ISO8601ShortTZ || std == Std::ISO8601ColonTZ ||
                   std == Std::ISO8601ColonSecondsTZ;
  if (iso && offset == 0) {
    out.push_back('Z');
    return;
  }
  int zone = offset / 60;
  int abs = offset;
  if (zone < 0) {
    out.push_back('-');
    zone = -zone;
    abs = -abs;
  } else {
    out.push_back('+');
  }
  appendInt(out, zone / 60, 2);
  const bool colon = std == Std::ISO8601ColonTZ || std == Std::NumColonTZ ||
                     std == Std::ISO8601ColonSecondsTZ || std == Std::NumColonSecondsTZ;
  if (colon) out.push_back(':');
  if (std != Std::NumShortTZ && std != Std::ISO8601ShortTZ) appendInt(out, zone % 60, 2);
  if (std == Std::ISO8601SecondsTZ || std == Std::NumSecondsTZ ||
      std == Std::ISO8601ColonSecondsTZ || std == Std::NumColonSecondsTZ) {
    if (std == Std::NumColonSecondsTZ || std == Std::ISO8601ColonSecondsTZ) out.push_back(':');
    appendInt(out, abs % 60, 2);
  }
}

}  // namespace

std::string formatTime(absl::Time t, const absl::TimeZone& zone, std::string_view layout) {
  if (t == absl::InfiniteFuture()) return "infinite-future";
  if (t == absl::InfinitePast()) return "infinite-past";
  const absl::TimeZone::CivilInfo ci = zone.At(t);
  const absl::CivilSecond cs = ci.cs;
  const int64_t year = cs.year();
  const int month = cs.month();
  const int day = cs.day();
  const int hour = cs.hour();
  const int minute = cs.minute();
  const int second = cs.second();
  const int64_t nanos = absl::ToInt64Nanoseconds(ci.subsecond);
  const absl::CivilDay cd(cs);
  std::string out;
  while (!layout.empty()) {
    Chunk c = nextChunk(layout);
    out.append(c.prefix);
    if (c.std == Std::None) break;
    layout = c.suffix;
    switch (c.std) {
      case Std::None:
        break;
      case Std::Year:
        appendInt(out, ((year % 100) + 100) % 100, 2);
        break;
      case Std::LongYear:
        appendInt(out, year, 4);
        break;
      case Std::Month:
        out.append(kLongMonths[month - 1].substr(0, 3));
        break;
      case Std::LongMonth:
        out.append(kLongMonths[month - 1]);
        break;
      case Std::NumMonth:
        appendInt(out, month, 0);
        break;
      case Std::ZeroMonth:
        appendInt(out, month, 2);
        break;
      case Std::WeekDay:
        out.append(kLongDays[weekdayIndex(cd)].substr(0, 3));
        break;
      case Std::LongWeekDay:
        out.append(kLongDays[weekdayIndex(cd)]);
        break;
      case Std::Day:
        appendInt(out, day, 0);
        break;
      case Std::UnderDay:
        if (day < 10) out.push_back(' ');
        appendInt(out, day, 0);
        break;
      case Std::ZeroDay:
        appendInt(out, day, 2);
        break;
      case Std::UnderYearDay: {
        int yd = absl::GetYearDay(cd);
        if (yd < 100) out.push_back(' ');
        if (yd < 10) out.push_back(' ');
        appendInt(out, yd, 0);
        break;
      }
      case Std::ZeroYearDay:
        appendInt(out, absl::GetYearDay(cd), 3);
        break;
      case Std::Hour:
        appendInt(out, hour, 2);
        break;
      case Std::Hour12:
        appendInt(out, hour % 12 == 0 ? 12 : hour % 12, 0);
        break;
      case Std::ZeroHour12:
        appendInt(out, hour % 12 == 0 ? 12 : hour % 12, 2);
        break;
      case Std::Minute:
        appendInt(out, minute, 0);
        break;
      case Std::ZeroMinute:
        appendInt(out, minute, 2);
        break;
      case Std::Second:
        appendInt(out, second, 0);
        break;
      case Std::ZeroSecond:
        appendInt(out, second, 2);
        break;
      case Std::PM:
        out.append(hour >= 12 ? "PM" : "AM");
        break;
      case Std::LowerPM:
        out.append(hour >= 12 ? "pm" : "am");
        break;
      case Std::TZ:
        if (ci.zone_abbr != nullptr && ci.zone_abbr[0] != '\0') {
          out.append(ci.zone_abbr);
        } else {
          appendOffset(out, Std::NumTZ, ci.offset);
        }
        break;
      case Std::ISO8601TZ:
      case Std::ISO8601SecondsTZ:
      case Std::ISO8601ShortTZ:
      case Std::ISO8601ColonTZ:
      case Std::ISO8601ColonSecondsTZ:
      case Std::NumTZ:
      case Std::NumSecondsTZ:
      case Std::NumShortTZ:
      case Std::NumColonTZ:
      case Std::NumColonSecondsTZ:
        appendOffset(out, c.std, ci.offset);
        break;
      case Std::FracSecond0:
      case Std::FracSecond9: {
        const int digits = c.fracDigits > 9 ? 9 : c.fracDigits;
        std::string frac = std::to_string(nanos);
        frac.insert(0, 9 - frac.size(), '0');
        frac.resize(static_cast<size_t>(digits));
        if (c.std == Std::FracSecond9) {
          while (!frac.empty() && frac.back() == '0') frac.pop_back();
          if (frac.empty()) break;
        }
        out.push_back(c.fracSep);
        out.append(frac);
        break;
      }
    }
  }
  return out;
}

namespace {

struct Parsed {
  int64_t year = 0;
  int month = -1;
  int day = -1;
  int yday = -1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int64_t nanos = 0;
  bool pm = false;
  bool am = false;
  bool utc = false;
  bool hasOffset = false;
  int offset = 0;
  std::string zoneName;
};

// Up to two digits (exactly two when `fixed`).
bool getNum(std::string_view& v, bool fixed, int* out) {
  if (!isDigitAt(v, 0)) return false;
  if (!isDigitAt(v, 1)) {
    if (fixed) return false;
    *out = v[0] - '0';
    v.remove_prefix(1);
    return true;
  }
  *out = (v[0] - '0') * 10 + (v[1] - '0');
  v.remove_prefix(2);
  return true;
}

// Up to three digits.
bool getNum3(std::string_view& v, bool fixed, int* out) {
  int n = 0;
  size_t i = 0;
  for (; i < 3 && isDigitAt(v, i); ++i) n = n * 10 + (v[i] - '0');
  if (i == 0 || (fixed && i != 3)) return false;
  *out = n;
  v.remove_prefix(i);
  return true;
}

// Matches a name of `names` (or its first three letters) case-insensitively.
bool lookupName(std::string_view& v, const std::string_view* names, size_t count, bool shortForm,
                int* index) {
  for (size_t i = 0; i < count; ++i) {
    std::string_view name = shortForm ? names[i].substr(0, 3) : names[i];
    if (v.size() < name.size()) continue;
    bool eq = true;
    for (size_t k = 0; k < name.size() && eq; ++k) {
      char a = v[k], b = name[k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      eq = a == b;
    }
    if (eq) {
      *index = static_cast<int>(i);
      v.remove_prefix(name.size());
      return true;
    }
  }
  return false;
}

// Literal layout text: a blank matches one or more blanks; everything else matches itself.
bool skipLiteral(std::string_view& v, std::string_view prefix) {
  auto cutSpace = [](std::string_view s) {
    while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
    return s;
  };
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      if (!v.empty() && v[0] != ' ') return false;
      prefix = cutSpace(prefix);
      v = cutSpace(v);
      continue;
    }
    if (v.empty() || v[0] != prefix[0]) return false;
    v.remove_prefix(1);
    prefix.remove_prefix(1);
  }
  return true;
}

// Fraction digits after a separator: value[0] is the separator, `nbytes` counts it.
bool parseNanos(std::string_view v, size_t nbytes, int64_t* out) {
  if (v.empty() || (v[0] != '.' && v[0] != ',')) return false;
  if (nbytes > 10) nbytes = 10;
  int64_t ns = 0;
  for (size_t i = 1; i < nbytes; ++i) {
    if (!isDigitAt(v, i)) return false;
    ns = ns * 10 + (v[i] - '0');
  }
  for (size_t i = nbytes; i < 10; ++i) ns *= 10;
  *out = ns;
  return true;
}

// Length of a zone abbreviation at the start of v (0 when there is none).
size_t zoneAbbrLength(std::string_view v) {
  if (v.size() < 3) return 0;
  if (v.substr(0, 3) == "GMT") {
    size_t n = 3;
    if (n < v.size() && (v[n] == '+' || v[n] == '-')) {
      size_t k = n + 1;
      while (k < v.size() && k < n + 3 && isDigitAt(v, k)) ++k;
      if (k > n + 1) n = k;
    }
    return n;
  }
  size_t n = 0;
  while (n < v.size() && n < 6 && v[n] >= 'A' && v[n] <= 'Z') ++n;
  return n >= 3 ? n : 0;
}

int daysIn(int month, int64_t year) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[static_cast<size_t>(month - 1)];
}

}  // namespace

Result<absl::Time> parseTime(std::string_view layout, std::string_view value,
                             const absl::TimeZone& zone, absl::TimeZone* shown) {
  absl::TimeZone ignored;
  if (shown == nullptr) shown = &ignored;
  *shown = zone;
  const std::string_view fullLayout = layout, fullValue = value;
  auto cannotParse = [&](std::string_view rest, std::string_view element) {
    return errors::make("parsing time \"" + std::string(fullValue) + "\" as \"" +
                        std::string(fullLayout) + "\": cannot parse \"" + std::string(rest) +
                        "\" as \"" + std::string(element) + "\"");
  };
  auto outOfRange = [&](std::string_view what) {
    return errors::make("parsing time \"" + std::string(fullValue) + "\": " + std::string(what) +
                        " out of range");
  };
  Parsed p;
  while (true) {
    Chunk c = nextChunk(layout);
    if (!skipLiteral(value, c.prefix)) return cannotParse(value, c.prefix);
    if (c.std == Std::None) {
      if (!value.empty()) {
        return errors::make("parsing time \"" + std::string(fullValue) + "\": extra text: \"" +
                            std::string(value) + "\"");
      }
      break;
    }
    layout = c.suffix;
    const std::string_view before = value;
    bool ok = true;
    int n = 0;
    switch (c.std) {
      case Std::None:
        break;
      case Std::Year:
        ok = value.size() >= 2 && isDigitAt(value, 0) && isDigitAt(value, 1);
        if (ok) {
          n = (value[0] - '0') * 10 + (value[1] - '0');
          p.year = n >= 69 ? 1900 + n : 2000 + n;
          value.remove_prefix(2);
        }
        break;
      case Std::LongYear:
        ok = value.size() >= 4;
        for (size_t i = 0; ok && i < 4; ++i) ok = isDigitAt(value, i);
        if (ok) {
          p.year = (value[0] - '0') * 1000 + (value[1] - '0') * 100 + (value[2] - '0') * 10 +
                   (value[3] - '0');
          value.remove_prefix(4);
        }
        break;
      case Std::Month:
      case Std::LongMonth:
        ok = lookupName(value, kLongMonths.data(), kLongMonths.size(), c.std == Std::Month, &n);
        p.month = n + 1;
        break;
      case Std::NumMonth:
      case Std::ZeroMonth:
        ok = getNum(value, c.std == Std::ZeroMonth, &p.month);
        if (ok && (p.month <= 0 || p.month > 12)) return outOfRange("month");
        break;
      case Std::WeekDay:
      case Std::LongWeekDay:
        ok = lookupName(value, kLongDays.data(), kLongDays.size(), c.std == Std::WeekDay, &n);
        break;
      case Std::Day:
      case Std::UnderDay:
      case Std::ZeroDay:
        if (c.std == Std::UnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        ok = getNum(value, c.std == Std::ZeroDay, &p.day);
        break;
      case Std::UnderYearDay:
      case Std::ZeroYearDay:
        for (int i = 0; i < 2; ++i) {
          if (c.std == Std::UnderYearDay && !value.empty() && value[0] == ' ') {
            value.remove_prefix(1);
          }
        }
        ok = getNum3(value, c.std == Std::ZeroYearDay, &p.yday);
        if (ok && (p.yday < 1 || p.yday > 366)) return outOfRange("day-of-year");
        break;
      case Std::Hour:
        ok = getNum(value, false, &p.hour);
        if (ok && (p.hour < 0 || p.hour > 23)) return outOfRange("hour");
        break;
      case Std::Hour12:
      case Std::ZeroHour12:
        ok = getNum(value, c.std == Std::ZeroHour12, &p.hour);
        if (ok && (p.hour < 0 || p.hour > 12)) return outOfRange("hour");
        break;
      case Std::Minute:
      case Std::ZeroMinute:
        ok = getNum(value, c.std == Std::ZeroMinute, &p.minute);
        if (ok && (p.minute < 0 || p.minute > 59)) return outOfRange("minute");
        break;
      case Std::Second:
      case Std::ZeroSecond: {
        ok = getNum(value, c.std == Std::ZeroSecond, &p.second);
        if (!ok) break;
        if (p.second < 0 || p.second > 59) return outOfRange("second");
        // A fraction the layout does not show.
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && isDigitAt(value, 1)) {
          Chunk next = nextChunk(layout);
          if (next.std == Std::FracSecond0 || next.std == Std::FracSecond9) break;
          size_t k = 2;
          while (isDigitAt(value, k)) ++k;
          parseNanos(value, k, &p.nanos);
          value.remove_prefix(k);
        }
        break;
      }
      case Std::PM:
      case Std::LowerPM: {
        ok = value.size() >= 2;
        if (!ok) break;
        std::string_view m = value.substr(0, 2);
        const bool upper = c.std == Std::PM;
        if (m == (upper ? "PM" : "pm")) {
          p.pm = true;
        } else if (m == (upper ? "AM" : "am")) {
          p.am = true;
        } else {
          ok = false;
          break;
        }
        value.remove_prefix(2);
        break;
      }
      case Std::ISO8601TZ:
      case Std::ISO8601SecondsTZ:
      case Std::ISO8601ShortTZ:
      case Std::ISO8601ColonTZ:
      case Std::ISO8601ColonSecondsTZ:
      case Std::NumTZ:
      case Std::NumSecondsTZ:
      case Std::NumShortTZ:
      case Std::NumColonTZ:
      case Std::NumColonSecondsTZ: {
        const bool iso = c.std == Std::ISO8601TZ || c.std == Std::ISO8601SecondsTZ ||
                         c.std == Std::ISO8601ShortTZ || c.std == Std::ISO8601ColonTZ ||
                         c.std == Std::ISO8601ColonSecondsTZ;
        if (iso && !value.empty() && value[0] == 'Z') {
          value.remove_prefix(1);
          p.utc = true;
          break;
        }
        std::string_view hh, mm = "00", ss = "00";
        char sign = value.empty() ? '\0' : value[0];
        if (c.std == Std::NumShortTZ || c.std == Std::ISO8601ShortTZ) {
          ok = value.size() >= 3;
          if (ok) {
            hh = value.substr(1, 2);
            value.remove_prefix(3);
          }
        } else if (c.std == Std::NumColonTZ || c.std == Std::ISO8601ColonTZ) {
          ok = value.size() >= 6 && value[3] == ':';
          if (ok) {
            hh = value.substr(1, 2);
            mm = value.substr(4, 2);
            value.remove_prefix(6);
          }
        } else if (c.std == Std::NumColonSecondsTZ || c.std == Std::ISO8601ColonSecondsTZ) {
          ok = value.size() >= 9 && value[3] == ':' && value[6] == ':';
          if (ok) {
            hh = value.substr(1, 2);
            mm = value.substr(4, 2);
            ss = value.substr(7, 2);
            value.remove_prefix(9);
          }
        } else if (c.std == Std::NumSecondsTZ || c.std == Std::ISO8601SecondsTZ) {
          ok = value.size() >= 7;
          if (ok) {
            hh = value.substr(1, 2);
            mm = value.substr(3, 2);
            ss = value.substr(5, 2);
            value.remove_prefix(7);
          }
        } else {
          ok = value.size() >= 5;
          if (ok) {
            hh = value.substr(1, 2);
            mm = value.substr(3, 2);
            value.remove_prefix(5);
          }
        }
        int h = 0, m = 0, s = 0;
        ok = ok && (sign == '+' || sign == '-') && getNum(hh, true, &h) && getNum(mm, true, &m) &&
             getNum(ss, true, &s);
        if (!ok) break;
        if (h > 24) return outOfRange("time zone offset hour");
        if (m > 60) return outOfRange("time zone offset minute");
        if (s > 60) return outOfRange("time zone offset second");
        p.hasOffset = true;
        p.offset = (h * 60 + m) * 60 + s;
        if (sign == '-') p.offset = -p.offset;
        break;
      }
      case Std::TZ: {
        if (value.substr(0, 3) == "UTC") {
          value.remove_prefix(3);
          p.utc = true;
          break;
        }
        size_t len = zoneAbbrLength(value);
        ok = len > 0;
        if (ok) {
          p.zoneName = std::string(value.substr(0, len));
          value.remove_prefix(len);
        }
        break;
      }
      case Std::FracSecond0: {
        size_t nd = 1 + static_cast<size_t>(c.fracDigits);
        ok = value.size() >= nd && parseNanos(value, nd, &p.nanos);
        if (ok) value.remove_prefix(nd);
        break;
      }
      case Std::FracSecond9: {
        if (value.size() < 2 || (value[0] != '.' && value[0] != ',') || !isDigitAt(value, 1)) {
          break;  // the fraction is left out
        }
        size_t i = 0;
        while (isDigitAt(value, i + 1)) ++i;
        parseNanos(value, 1 + i, &p.nanos);
        value.remove_prefix(1 + i);
        break;
      }
    }
    if (!ok) return cannotParse(before, c.element);
  }

  if (p.pm && p.hour < 12) p.hour += 12;
  if (p.am && p.hour == 12) p.hour = 0;

  if (p.yday >= 0) {
    int yd = p.yday;
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    if (yd > (leap ? 366 : 365)) return outOfRange("day-of-year");
    int m = 1;
    int d = yd;
    while (m <= 12 && d > daysIn(m, p.year)) {
      d -= daysIn(m, p.year);
      ++m;
    }
    if ((p.month >= 0 && p.month != m) || (p.day >= 0 && p.day != d)) {
      return errors::make("parsing time \"" + std::string(fullValue) +
                          "\": day-of-year does not match month or day");
    }
    p.month = m;
    p.day = d;
  } else {
    if (p.month < 0) p.month = 1;
    if (p.day < 0) p.day = 1;
  }
  if (p.day < 1 || p.day > daysIn(p.month, p.year)) return outOfRange("day");

  const absl::CivilSecond cs(p.year, p.month, p.day, p.hour, p.minute, p.second);
  const absl::Duration frac = absl::Nanoseconds(p.nanos);
  if (p.utc) {
    *shown = absl::UTCTimeZone();
    return absl::FromCivil(cs, absl::UTCTimeZone()) + frac;
  }
  if (p.hasOffset) {
    *shown = absl::FixedTimeZone(p.offset);
    return absl::FromCivil(cs, absl::UTCTimeZone()) - absl::Seconds(p.offset) + frac;
  }
  if (!p.zoneName.empty()) {
    // An abbreviation the zone uses at that time keeps the zone's offset; "GMT+h" is an offset;
    // any other abbreviation counts as offset zero.
    absl::Time inZone = absl::FromCivil(cs, zone);
    const absl::TimeZone::CivilInfo ci = zone.At(inZone);
    if (ci.zone_abbr != nullptr && p.zoneName == ci.zone_abbr) return inZone + frac;
    int offset = 0;
    if (p.zoneName.size() > 3 && p.zoneName.compare(0, 3, "GMT") == 0) {
      offset = std::stoi(p.zoneName.substr(4)) * 3600;
      if (p.zoneName[3] == '-') offset = -offset;
    }
    *shown = absl::FixedTimeZone(offset);
    return absl::FromCivil(cs, absl::UTCTimeZone()) - absl::Seconds(offset) + frac;
  }
  return absl::FromCivil(cs, zone) + frac;
}

Result<absl::TimeZone> loadTimeZone(std::string_view name) {
  if (name.empty() || name == "UTC" || name == "Local") return absl::UTCTimeZone();
  // Zone names are database paths such as "America/Argentina/Buenos_Aires": nothing that could
  // leave the zone directory or name a device.
  bool valid = name.size() <= 64 && name[0] != '/' && name.find("..") == std::string_view::npos;
  for (char c : name) {
    valid = valid && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '_' || c == '+' || c == '-');
  }
  if (!valid) return errors::make("unknown time zone " + std::string(name));
  absl::TimeZone tz;
  if (!absl::LoadTimeZone(std::string(name), &tz)) {
    return errors::make("unknown time zone " + std::string(name));
  }
  return tz;
}

}  // namespace platform::exprlang
