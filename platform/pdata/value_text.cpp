#include "platform/pdata/value_text.h"

#include <cstdint>

#include "platform/strings/duration.h"
#include "platform/strings/number.h"

namespace platform::pdata {

namespace {

// `v` in decimal, its magnitude padded with zeros to `width` digits.
void appendPadded(std::string& out, int64_t v, size_t width) {
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    out.push_back('-');
    u = 0 - u;
  }
  const std::string digits = std::to_string(u);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out.append(digits);
}

// "-0700": the offset in hours and minutes.
void appendOffset(std::string& out, int offsetSeconds) {
  int minutes = offsetSeconds / 60;
  if (minutes < 0) {
    out.push_back('-');
    minutes = -minutes;
  } else {
    out.push_back('+');
  }
  appendPadded(out, minutes / 60, 2);
  appendPadded(out, minutes % 60, 2);
}

}  // namespace

void appendGoTime(std::string& out, absl::Time t, const absl::TimeZone& zone) {
  if (t == absl::InfiniteFuture()) {
    out.append("infinite-future");
    return;
  }
  if (t == absl::InfinitePast()) {
    out.append("infinite-past");
    return;
  }
  const absl::TimeZone::CivilInfo ci = zone.At(t);
  const absl::CivilSecond& cs = ci.cs;
  appendPadded(out, cs.year(), 4);
  out.push_back('-');
  appendPadded(out, cs.month(), 2);
  out.push_back('-');
  appendPadded(out, cs.day(), 2);
  out.push_back(' ');
  appendPadded(out, cs.hour(), 2);
  out.push_back(':');
  appendPadded(out, cs.minute(), 2);
  out.push_back(':');
  appendPadded(out, cs.second(), 2);
  int64_t nanos = absl::ToInt64Nanoseconds(ci.subsecond);
  if (nanos > 0) {
    int digits = 9;
    while (nanos % 10 == 0) {
      nanos /= 10;
      --digits;
    }
    out.push_back('.');
    appendPadded(out, nanos, static_cast<size_t>(digits));
  }
  out.push_back(' ');
  appendOffset(out, ci.offset);
  out.push_back(' ');
  if (ci.zone_abbr != nullptr && ci.zone_abbr[0] != '\0') {
    out.append(ci.zone_abbr);
  } else {
    appendOffset(out, ci.offset);
  }
}

std::string formatGoTime(absl::Time t, const absl::TimeZone& zone) {
  std::string out;
  appendGoTime(out, t, zone);
  return out;
}

void appendValue(std::string& out, const DynamicValue& v) {
  using Kind = DynamicValue::Kind;
  switch (v.kind()) {
    case Kind::Null:
      out.append("<nil>");
      return;
    case Kind::String:
      out.append(v.asString());
      return;
    case Kind::Bool:
      out.append(v.asBool() ? "true" : "false");
      return;
    case Kind::Int64:
    case Kind::Int:
    case Kind::Int32:
      out.append(std::to_string(v.asInt()));
      return;
    case Kind::Double:
      strings::appendFloat(out, v.asDouble());
      return;
    case Kind::Bytes: {
      out.push_back('[');
      bool first = true;
      for (char c : v.asBytes()) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(std::to_string(static_cast<unsigned char>(c)));
      }
      out.push_back(']');
      return;
    }
    case Kind::List: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.asList()) {
        if (!first) out.push_back(' ');
        first = false;
        appendValue(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::Map: {
      out.append("map[");
      bool first = true;
      for (const auto& [key, item] : v.asMap()) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(key);
        out.push_back(':');
        appendValue(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::Time:
      appendGoTime(out, v.asTime());
      return;
    case Kind::Duration:
      out.append(strings::formatDuration(v.asDuration()));
      return;
    case Kind::Uint64:
      out.append(std::to_string(v.asUint64()));
      return;
  }
}

std::string formatValue(const DynamicValue& v) {
  std::string out;
  appendValue(out, v);
  return out;
}

}  // namespace platform::pdata
