#include "components/processor/metricstatsprocessor/internal/stats/stats.h"

#include <limits>
#include <string_view>

#include "platform/strings/number.h"

namespace morvex::components::metricstatsprocessor::stats {

namespace {

using NDP = pdata::NumberDataPoint;

bool isIntPoint(const NDP& p) { return p.value_case() == NDP::kAsInt; }

// The point's value as an integer: a double is truncated toward zero; NaN and doubles beyond the
// 64-bit range, which have no integer value, read as the lowest integer.
int64_t intOf(const NDP& p) {
  if (isIntPoint(p)) return p.as_int();
  return platform::strings::truncToInt(p.as_double()).value_or(std::numeric_limits<int64_t>::min());
}
double doubleOf(const NDP& p) {
  return isIntPoint(p) ? static_cast<double>(p.as_int()) : p.as_double();
}

struct Named {
  std::string_view name;
  Kind kind;
};
constexpr Named kNames[] = {{"min", Kind::Min},
                            {"max", Kind::Max},
                            {"first", Kind::First},
                            {"last", Kind::Last},
                            {"avg", Kind::Avg}};

std::string_view nameOf(Kind k) {
  for (const auto& n : kNames) {
    if (n.kind == k) return n.name;
  }
  return "";
}

}  // namespace

Statistic::Statistic(Kind k, const NDP& first)
    : kind_(k),
      isInt_(isIntPoint(first)),
      valInt_(intOf(first)),
      valDouble_(doubleOf(first)),
      time_(first.time_unix_nano()) {}

void Statistic::take(const NDP& p) {
  if (isInt_) {
    valInt_ = intOf(p);
  } else {
    valDouble_ = doubleOf(p);
  }
}

void Statistic::AddDatapoint(const NDP& p) {
  switch (kind_) {
    case Kind::Max:
      if (isInt_ ? intOf(p) > valInt_ : doubleOf(p) > valDouble_) take(p);  // NaN never replaces
      return;
    case Kind::Min:
      if (isInt_ ? intOf(p) < valInt_ : doubleOf(p) < valDouble_) take(p);
      return;
    case Kind::First:
      // A point without a time is ignored; on equal times the earlier-added point stays.
      if (p.time_unix_nano() != 0 && p.time_unix_nano() < time_) {
        take(p);
        time_ = p.time_unix_nano();
      }
      return;
    case Kind::Last:
      // On equal times the later-added point wins; a point without a time counts as the epoch.
      if (p.time_unix_nano() >= time_) {
        take(p);
        time_ = p.time_unix_nano();
      }
      return;
    case Kind::Avg:
      if (isInt_) {
        // The integer total wraps on overflow, as two's complement does.
        valInt_ =
            static_cast<int64_t>(static_cast<uint64_t>(valInt_) + static_cast<uint64_t>(intOf(p)));
      } else {
        valDouble_ += doubleOf(p);
      }
      ++count_;
      return;
  }
}

void Statistic::SetDatapointValue(NDP& out) const {
  if (kind_ == Kind::Avg) {
    if (isInt_) {
      out.set_as_int(valInt_ / count_);  // truncated toward zero
    } else {
      out.set_as_double(valDouble_ / static_cast<double>(count_));
    }
    return;
  }
  if (isInt_) {
    out.set_as_int(valInt_);
  } else {
    out.set_as_double(valDouble_);
  }
}

bool Valid(const StatType& t) { return KindOf(t).ok(); }

Result<Kind> KindOf(const StatType& t) {
  for (const auto& n : kNames) {
    if (n.name == t) return n.kind;
  }
  return platform::errors::make("invalid statistic type: " + t);
}

Result<Statistic> New(Kind k, const NDP& first) {
  if (first.value_case() == NDP::VALUE_NOT_SET) {
    return platform::errors::make("cannot create " + std::string(nameOf(k)) +
                                  " statistic from empty datapoint");
  }
  return Statistic(k, first);
}

Result<Statistic> New(const StatType& t, const NDP& first) {
  auto k = KindOf(t);
  if (!k.ok()) return k.error();
  return New(*k, first);
}

}  // namespace morvex::components::metricstatsprocessor::stats
