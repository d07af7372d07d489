// Built-in functions on points and spans of time (now, duration, date, timezone) and the methods
// of both.
#include <absl/time/civil_time.h>
#include <absl/time/clock.h>

#include "platform/exprlang/builtins.h"
#include "platform/exprlang/time_layout.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/duration.h"

namespace platform::exprlang::internal {

namespace {

constexpr std::string_view kDateLayouts[] = {
    "2006-01-02",
    "15:04:05",
    "2006-01-02 15:04:05",
    kRFC3339,
    "2006-01-02T15:04:05",
    "2006-01-02 15:04:05Z07:00",
    "2006-01-02 15:04:05 -0700",
    "2006-01-02 15:04:05 -0700 MST",
    "Mon, 02 Jan 2006 15:04:05 MST",    // RFC 1123
    "Mon, 02 Jan 2006 15:04:05 -0700",  // RFC 1123 with numeric zone
    "02 Jan 06 15:04 MST",              // RFC 822
    "02 Jan 06 15:04 -0700",            // RFC 822 with numeric zone
    "Monday, 02-Jan-06 15:04:05 MST",   // RFC 850
    "Mon Jan _2 15:04:05 2006",         // ANSI C
    "Mon Jan _2 15:04:05 MST 2006",     // Unix date
    "Mon Jan 02 15:04:05 -0700 2006",   // Ruby date
};

// A span of time from a duration value or an integer count of nanoseconds.
bool asDuration(const DynamicValue& v, absl::Duration* out) {
  if (v.isDuration()) {
    *out = v.asDuration();
    return true;
  }
  if (v.isInteger()) {
    *out = absl::Nanoseconds(v.asInt());
    return true;
  }
  return false;
}

// January 1 of year 1, the origin for truncating and rounding points in time.
absl::Time zeroTime() {
  return absl::FromCivil(absl::CivilSecond(1, 1, 1, 0, 0, 0), absl::UTCTimeZone());
}

absl::Duration roundDuration(absl::Duration dd, absl::Duration mm) {
  const int64_t d = toNanos(dd), m = toNanos(mm);
  if (m <= 0) return dd;
  const auto lessThanHalf = [](int64_t x, int64_t y) {
    return static_cast<uint64_t>(x) + static_cast<uint64_t>(x) < static_cast<uint64_t>(y);
  };
  int64_t r = d % m;
  if (d < 0) {
    r = -r;
    if (lessThanHalf(r, m)) return absl::Nanoseconds(d + r);
    const int64_t d1 = static_cast<int64_t>(static_cast<uint64_t>(d) - static_cast<uint64_t>(m) +
                                            static_cast<uint64_t>(r));
    if (d1 < d) return absl::Nanoseconds(d1);
    return absl::Nanoseconds(INT64_MIN);
  }
  if (lessThanHalf(r, m)) return absl::Nanoseconds(d - r);
  const int64_t d1 = static_cast<int64_t>(static_cast<uint64_t>(d) + static_cast<uint64_t>(m) -
                                          static_cast<uint64_t>(r));
  if (d1 > d) return absl::Nanoseconds(d1);
  return absl::Nanoseconds(INT64_MAX);
}

Result<Val> timeMethod(Evaluator& ev, const Node& n, Method id, const Val& obj, const Args& args) {
  const absl::Time t = obj->asTime();
  const absl::TimeZone zone = obj.zone();
  const auto timeArg = [&](size_t i, absl::Time* out) -> Error {
    if (!args[i]->isTime()) return badArg(ev, n, args[i].get());
    *out = args[i]->asTime();
    return {};
  };
  const auto withZone = [&](absl::Time v, absl::TimeZone z) {
    Val r(DynamicValue::ofTime(v));
    r.setZone(z);
    return r;
  };
  // Arithmetic saturates at the infinite past and future, which have no calendar fields.
  if (t == absl::InfiniteFuture() || t == absl::InfinitePast()) {
    switch (id) {
      case Method::Unix:
      case Method::UnixMilli:
      case Method::UnixMicro:
      case Method::UnixNano:
      case Method::UTC:
      case Method::Local:
      case Method::In:
      case Method::Add:
      case Method::Sub:
      case Method::Before:
      case Method::After:
      case Method::Equal:
      case Method::Compare:
      case Method::IsZero:
      case Method::Format:
      case Method::String:
        break;
      default:
        return ev.fail(n, "time out of range");
    }
  }
  const absl::TimeZone::CivilInfo ci = zone.At(t);
  absl::Time other;
  absl::Duration d;
  switch (id) {
    case Method::Year:
      return ofInt(ci.cs.year());
    case Method::Month:
      return ofInt(ci.cs.month());
    case Method::Day:
      return ofInt(ci.cs.day());
    case Method::Hour:
      return ofInt(ci.cs.hour());
    case Method::Minute:
      return ofInt(ci.cs.minute());
    case Method::Second:
      return ofInt(ci.cs.second());
    case Method::Nanosecond:
      return ofInt(absl::ToInt64Nanoseconds(ci.subsecond));
    case Method::Weekday: {
      static constexpr absl::Weekday kDays[] = {absl::Weekday::sunday,   absl::Weekday::monday,
                                                absl::Weekday::tuesday,  absl::Weekday::wednesday,
                                                absl::Weekday::thursday, absl::Weekday::friday,
                                                absl::Weekday::saturday};
      const absl::Weekday wd = absl::GetWeekday(absl::CivilDay(ci.cs));
      for (int i = 0; i < 7; ++i) {
        if (kDays[i] == wd) return ofInt(i);
      }
      return ofInt(0);
    }
    case Method::YearDay:
      return ofInt(absl::GetYearDay(absl::CivilDay(ci.cs)));
    case Method::Unix:
      return Val(DynamicValue::ofInt64(absl::ToUnixSeconds(t)));
    case Method::UnixMilli:
      return Val(DynamicValue::ofInt64(absl::ToUnixMillis(t)));
    case Method::UnixMicro:
      return Val(DynamicValue::ofInt64(absl::ToUnixMicros(t)));
    case Method::UnixNano:
      return Val(DynamicValue::ofInt64(absl::ToUnixNanos(t)));
    case Method::UTC:
    case Method::Local:
      return withZone(t, absl::UTCTimeZone());
    case Method::In: {
      if (!args[0]->isString()) return badArg(ev, n, args[0].get());
      Result<absl::TimeZone> z = loadTimeZone(args[0]->asString());
      if (!z.ok()) return ev.fail(n, z.error().text());
      return withZone(t, *z);
    }
    case Method::Add:
      if (!asDuration(args[0].get(), &d)) return badArg(ev, n, args[0].get());
      return withZone(t + d, zone);
    case Method::AddDate: {
      int64_t delta[3];
      for (size_t i = 0; i < 3; ++i) {
        if (!args[i]->isInteger()) return badArg(ev, n, args[i].get());
        delta[i] = args[i]->asInt();
        if (delta[i] > 1'000'000'000 || delta[i] < -1'000'000'000) {
          return ev.fail(n, "AddDate argument out of range");
        }
      }
      const absl::CivilSecond cs(ci.cs.year() + delta[0], ci.cs.month() + delta[1],
                                 ci.cs.day() + delta[2], ci.cs.hour(), ci.cs.minute(),
                                 ci.cs.second());
      return withZone(absl::FromCivil(cs, zone) + ci.subsecond, zone);
    }
    case Method::Sub:
      if (Error e = timeArg(0, &other)) return e;
      return Val(DynamicValue::ofDuration(t - other));
    case Method::Before:
      if (Error e = timeArg(0, &other)) return e;
      return ofBool(t < other);
    case Method::After:
      if (Error e = timeArg(0, &other)) return e;
      return ofBool(t > other);
    case Method::Equal:
      if (Error e = timeArg(0, &other)) return e;
      return ofBool(t == other);
    case Method::Compare:
      if (Error e = timeArg(0, &other)) return e;
      return ofInt(t < other ? -1 : (t > other ? 1 : 0));
    case Method::IsZero:
      return ofBool(t == zeroTime());
    case Method::Format: {
      if (!args[0]->isString()) return badArg(ev, n, args[0].get());
      const std::string& layout = args[0]->asString();
      if (Error e = ev.useMemory(n, static_cast<int64_t>(layout.size()) * 4)) return e;
      return ofString(formatTime(t, zone, layout));
    }
    case Method::String:
      return ofString(pdata::formatGoTime(t, zone));
    case Method::Truncate:
    case Method::Round: {
      if (!asDuration(args[0].get(), &d)) return badArg(ev, n, args[0].get());
      if (d <= absl::ZeroDuration()) return withZone(t, zone);
      const absl::Duration since = t - zeroTime();
      const absl::Duration r = since - absl::Floor(since, d);
      if (id == Method::Truncate || r + r < d) return withZone(t - r, zone);
      return withZone(t + (d - r), zone);
    }
    default:
      return ev.fail(n, "type time.Time has no method " + n.text);
  }
}

Result<Val> durationMethod(Evaluator& ev, const Node& n, Method id, const Val& obj,
                           const Args& args) {
  const absl::Duration d = obj->asDuration();
  absl::Duration m;
  switch (id) {
    case Method::Hours:
      return ofDouble(absl::FDivDuration(d, absl::Hours(1)));
    case Method::Minutes:
      return ofDouble(absl::FDivDuration(d, absl::Minutes(1)));
    case Method::Seconds:
      return ofDouble(absl::FDivDuration(d, absl::Seconds(1)));
    case Method::Milliseconds:
      return Val(DynamicValue::ofInt64(absl::ToInt64Milliseconds(d)));
    case Method::Microseconds:
      return Val(DynamicValue::ofInt64(absl::ToInt64Microseconds(d)));
    case Method::Nanoseconds:
      return Val(DynamicValue::ofInt64(absl::ToInt64Nanoseconds(d)));
    case Method::String:
      return ofString(strings::formatDuration(d));
    case Method::Abs: {
      const int64_t ns = toNanos(d);
      return Val(DynamicValue::ofDuration(
          absl::Nanoseconds(ns == INT64_MIN ? INT64_MAX : (ns < 0 ? -ns : ns))));
    }
    case Method::Truncate:
      if (!asDuration(args[0].get(), &m)) return badArg(ev, n, args[0].get());
      if (m <= absl::ZeroDuration()) return Val(DynamicValue::ofDuration(d));
      return Val(DynamicValue::ofDuration(absl::Nanoseconds(toNanos(d) - toNanos(d) % toNanos(m))));
    case Method::Round:
      if (!asDuration(args[0].get(), &m)) return badArg(ev, n, args[0].get());
      return Val(DynamicValue::ofDuration(roundDuration(d, m)));
    default:
      return ev.fail(n, "type time.Duration has no method " + n.text);
  }
}

}  // namespace

Result<Val> callMethod(Evaluator& ev, const Node& n, const Val& obj) {
  const DynamicValue& o = obj.get();
  const auto noMethod = [&]() {
    return ev.fail(n, "type " + std::string(o.typeName()) + " has no method " + n.text);
  };
  if (n.slot < 0) return noMethod();
  const MethodInfo& m = methodInfo(static_cast<Method>(n.slot));
  if (!((o.isTime() && m.onTime) || (o.isDuration() && m.onDuration))) return noMethod();
  Args args;
  for (size_t i = 1; i < n.kids.size(); ++i) {
    Result<Val> a = ev.eval(*n.kids[i]);
    if (!a.ok()) return a;
    args.push_back(std::move(*a));
  }
  if (o.isTime()) return timeMethod(ev, n, m.id, obj, args);
  return durationMethod(ev, n, m.id, obj, args);
}

// now, duration, date, timezone.
Result<Val> applyTimeBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args) {
  const ArgReader in{ev, n, args};
  std::string_view s, t, u;
  switch (id) {
    case Builtin::Now:
      return Val(DynamicValue::ofTime(absl::Now()));
    case Builtin::Duration: {
      if (Error e = in.str(0, &s)) return e;
      Result<absl::Duration> d = strings::parseDuration(s);
      if (!d.ok()) return ev.fail(n, d.error().text());
      return Val(DynamicValue::ofDuration(*d));
    }
    case Builtin::Date: {
      absl::TimeZone zone = absl::UTCTimeZone();
      if (args.size() > 2) {
        if (Error e = in.str(2, &u)) return e;
        Result<absl::TimeZone> z = loadTimeZone(u);
        if (!z.ok()) return ev.fail(n, z.error().text());
        zone = *z;
      }
      if (in.arg(0).isTime()) {
        Val r(in.arg(0));
        r.setZone(zone);
        return r;
      }
      if (Error e = in.str(0, &s)) return e;
      absl::TimeZone shown = zone;
      if (args.size() > 1) {
        if (Error e = in.str(1, &t)) return e;
        Result<absl::Time> tm = parseTime(t, s, zone, &shown);
        if (!tm.ok()) return ev.fail(n, tm.error().text());
        Val r(DynamicValue::ofTime(*tm));
        r.setZone(shown);
        return r;
      }
      for (std::string_view layout : kDateLayouts) {
        Result<absl::Time> tm = parseTime(layout, s, zone, &shown);
        if (tm.ok()) {
          Val r(DynamicValue::ofTime(*tm));
          r.setZone(shown);
          return r;
        }
      }
      return ev.fail(n, "cannot parse \"" + std::string(s) + "\" as date");
    }
    case Builtin::Timezone: {
      if (Error e = in.str(0, &s)) return e;
      Result<absl::TimeZone> z = loadTimeZone(s);
      if (!z.ok()) return ev.fail(n, z.error().text());
      return args[0];
    }
    default:
      return unsupported(ev, n);
  }
}

}  // namespace platform::exprlang::internal
