// The per-stream state of the temporality processors: one entry per metric stream, found by the
// stream's identity.
//
// A stream is identified by its resource (attributes), its scope (name, version, attributes), the
// metric's name, unit and kind, its aggregation temporality and monotonicity where the kind has
// them, and the data point's attributes. Attribute lists compare as sets of key and value, so the
// order in which a batch lists them does not make two streams.
#pragma once

#include <absl/strings/string_view.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/memory/unrefused.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/slices.h"

namespace platform::processors::shared {

using KeyValueList = pdata::List<pdata::KeyValue>;

// Appends an encoding of the attributes that does not depend on their order.
void appendAttributes(std::string& out, const KeyValueList& attributes);

// Appends the identity of the metric `m` under resource `r` and scope `s`: everything of a stream's
// identity but its point attributes.
void appendMetricIdentity(std::string& out, const pdata::Resource& r,
                          const pdata::InstrumentationScope& s, const pdata::Metric& m);

// Appends the metric's own part of that identity: name, unit, kind, and aggregation temporality and
// monotonicity where the kind has them.
void appendMetricShapeIdentity(std::string& out, const pdata::Metric& m);

// The state of each stream seen, up to a number of streams. Streams are found in two steps: the
// metric once (setMetric), then each point by its attributes, so that a point's key holds only its
// own attributes. A refused allocation (the request's budget) leaves the table whole: at worst a
// metric without points or a stream whose state is still empty.
template <class State>
class StreamTable {
 public:
  explicit StreamTable(size_t maxStreams = std::numeric_limits<size_t>::max()) : max_(maxStreams) {}

  // Selects the metric whose points the following calls look up.
  void setMetric(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                 const pdata::Metric& m) {
    scratch_.clear();
    appendMetricIdentity(scratch_, r, s, m);
    auto& points = metrics_[absl::string_view(scratch_)];
    if (!points) points = std::make_unique<Points>();
    current_ = points.get();
  }

  // The state of the selected metric's stream with these point attributes, made new (created =
  // true) when the stream is not tracked yet; nullptr when the stream is new and the table already
  // holds its limit.
  State* findOrCreate(const KeyValueList& attributes, bool& created) {
    scratch_.clear();
    appendAttributes(scratch_, attributes);
    const absl::string_view k(scratch_);
    created = false;
    if (count_ >= max_) {
      auto it = current_->find(k);
      return it == current_->end() ? nullptr : &it->second;
    }
    auto it = current_->lazy_emplace(k, [&](const auto& construct) {
      created = true;
      construct(std::piecewise_construct, std::forward_as_tuple(k), std::forward_as_tuple());
    });
    if (created) ++count_;
    return &it->second;
  }

  size_t size() const { return count_; }

  // Calls f(const State&) for every stream.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& [metric, points] : metrics_) {
      for (const auto& [attributes, state] : *points) f(state);
    }
  }

 private:
  using Points = memory::FlatHashMap<std::string, State>;
  size_t max_;
  size_t count_ = 0;
  memory::FlatHashMap<std::string, std::unique_ptr<Points>> metrics_;
  Points* current_ = nullptr;
  std::string scratch_;
};

}  // namespace platform::processors::shared
