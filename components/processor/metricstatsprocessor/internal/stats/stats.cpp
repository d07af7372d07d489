#include "components/processor/metricstatsprocessor/internal/stats/stats.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>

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

// What every statistic keeps: its kind and one integer and one double slot.
class valueStatistic : public Statistic {
 public:
  explicit valueStatistic(const NDP& first)
      : isInt(isIntPoint(first)), valInt(intOf(first)), valDouble(doubleOf(first)) {}

  void SetDatapointValue(NDP& out) const override {
    if (isInt) {
      out.set_as_int(valInt);
    } else {
      out.set_as_double(valDouble);
    }
  }

 protected:
  void take(const NDP& p) {
    if (isInt) {
      valInt = intOf(p);
    } else {
      valDouble = doubleOf(p);
    }
  }

  bool isInt;
  int64_t valInt;
  double valDouble;
};

class maxStatistic : public valueStatistic {
 public:
  using valueStatistic::valueStatistic;
  void AddDatapoint(const NDP& p) override {
    if (isInt ? intOf(p) > valInt : doubleOf(p) > valDouble) take(p);  // NaN never replaces
  }
};

class minStatistic : public valueStatistic {
 public:
  using valueStatistic::valueStatistic;
  void AddDatapoint(const NDP& p) override {
    if (isInt ? intOf(p) < valInt : doubleOf(p) < valDouble) take(p);
  }
};

class firstStatistic : public valueStatistic {
 public:
  explicit firstStatistic(const NDP& first)
      : valueStatistic(first), firstTimestamp(first.time_unix_nano()) {}
  void AddDatapoint(const NDP& p) override {
    // A point without a time is ignored; on equal times the earlier-added point stays.
    if (p.time_unix_nano() != 0 && p.time_unix_nano() < firstTimestamp) {
      take(p);
      firstTimestamp = p.time_unix_nano();
    }
  }

 private:
  uint64_t firstTimestamp;
};

class lastStatistic : public valueStatistic {
 public:
  explicit lastStatistic(const NDP& first)
      : valueStatistic(first), lastTimestamp(first.time_unix_nano()) {}
  void AddDatapoint(const NDP& p) override {
    // On equal times the later-added point wins; a point without a time counts as the epoch.
    if (p.time_unix_nano() >= lastTimestamp) {
      take(p);
      lastTimestamp = p.time_unix_nano();
    }
  }

 private:
  uint64_t lastTimestamp;
};

class avgStatistic : public Statistic {
 public:
  explicit avgStatistic(const NDP& first)
      : isInt(isIntPoint(first)), totalInt(intOf(first)), totalDouble(doubleOf(first)) {}
  void AddDatapoint(const NDP& p) override {
    if (isInt) {
      // The integer total wraps on overflow, as two's complement does.
      totalInt =
          static_cast<int64_t>(static_cast<uint64_t>(totalInt) + static_cast<uint64_t>(intOf(p)));
    } else {
      totalDouble += doubleOf(p);
    }
    ++count;
  }
  void SetDatapointValue(NDP& out) const override {
    if (isInt) {
      out.set_as_int(totalInt / count);  // truncated toward zero
    } else {
      out.set_as_double(totalDouble / static_cast<double>(count));
    }
  }

 private:
  bool isInt;
  int64_t totalInt;
  double totalDouble;
  int64_t count = 1;
};

using Constructor = std::function<std::unique_ptr<Statistic>(const NDP&)>;

template <class S>
Constructor constructor() {
  return [](const NDP& p) { return std::make_unique<S>(p); };
}

const std::map<StatType, Constructor, std::less<>>& statConstructors() {
  static const std::map<StatType, Constructor, std::less<>> table{
      {"min", constructor<minStatistic>()},     {"max", constructor<maxStatistic>()},
      {"first", constructor<firstStatistic>()}, {"last", constructor<lastStatistic>()},
      {"avg", constructor<avgStatistic>()},
  };
  return table;
}

}  // namespace

bool Valid(const StatType& t) { return statConstructors().contains(t); }

Result<std::unique_ptr<Statistic>> New(const StatType& t, const pdata::NumberDataPoint& first) {
  auto it = statConstructors().find(t);
  if (it == statConstructors().end()) {
    return platform::errors::make("invalid statistic type: " + t);
  }
  if (first.value_case() == NDP::VALUE_NOT_SET) {
    return platform::errors::make("cannot create " + t + " statistic from empty datapoint");
  }
  return it->second(first);
}

}  // namespace morvex::components::metricstatsprocessor::stats
