// Records: what an expression runs against for one log record, span or data point.
//
// Log record keys: "resource", "attributes", "body", "severity_enum", "severity_number" (32-bit
// integer), "timestamp" (point in time, UTC). Span record keys: "resource", "attributes",
// "span_duration_ms", "trace_kind", "trace_status_code", "trace_status_message". Data-point record
// keys: "resource", "attributes", "metric_name" and, for a number point holding a value,
// "datapoint_value". In every record "resource" is the caller's resource map object itself.
//
// A record (ConvertToRecord, convertToSpan, convertNumberDatapoint, convertGenericDatapoint) is an
// environment that reads its item where it lies: a field is converted when an expression
// first reads it, and a member read as `attributes.key` or `attributes["key"]` (likewise for
// "resource") is converted alone, without the rest of the map. The resource's map is converted
// once per resource (ConvertResource) and shared by the records under it. `all()` gives the
// whole record as a map. An environment refers to its item and resource: both outlive it and stay
// unchanged while it is read; it is read on one thread.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/exprlang/program.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/pdata/walk.h"

namespace morvex::components::expr {

using platform::pdata::DynamicMap;
using platform::pdata::DynamicValue;

// Span kind (by its number) to text.
inline constexpr std::array<std::string_view, 6> spanKindToString = {
    "unspecified", "internal", "server", "client", "producer", "consumer"};
// Span status code (by its number) to text.
inline constexpr std::array<std::string_view, 3> spanStatusCodeToString = {"unset", "ok", "error"};

// The text of a severity number: "Unspecified", "Trace" ... "Fatal4"; empty outside 0..24.
std::string_view severityEnumText(int32_t severityNumber);

// The map of a resource's attributes, made once for all the records under it.
std::shared_ptr<DynamicMap> ConvertResource(const platform::pdata::Resource& resource);

// What the three record environments share: "resource", "attributes", and the fields of the kind
// of item, each converted at most once.
class RecordEnv : public platform::exprlang::Environment {
 public:
  RecordEnv(const RecordEnv&) = delete;
  RecordEnv& operator=(const RecordEnv&) = delete;

  const DynamicValue* find(std::string_view name) const final;
  bool findMember(std::string_view name, std::string_view key,
                  const DynamicValue** member) const final;
  // Answers for "resource" and, until the whole map is made, "attributes", reading the member
  // where it lies (the first pair with the key, as findMember reads it).
  bool memberIsText(std::string_view name, std::string_view key, std::string_view text,
                    bool* equal) const final;
  const DynamicMap& all() const final;

 protected:
  // `fields`: the names of the item's own fields (at most kMaxFields), which `makeField` converts
  // by their index. A null `resource` reads as an empty map.
  RecordEnv(const std::shared_ptr<DynamicMap>& resource,
            const platform::pdata::KeyValues& attributes, std::span<const std::string_view> fields)
      : resource_(resource), attributes_(attributes), fields_(fields) {}
  ~RecordEnv() override = default;

  virtual DynamicValue makeField(size_t index) const = 0;

  static constexpr size_t kMaxFields = 4;

 private:
  // Attribute members converted one by one, up to this many; past them the whole map is made.
  static constexpr size_t kMaxMembers = 8;

  // Up to N values, each made once and staying where it is while the environment lives. The
  // storage is not touched before a value is made: an environment is made for every record, and
  // an expression reads only a few values of each.
  template <class T, size_t N>
  class Slots {
   public:
    Slots() {}  // NOLINT: leaves the storage as it is
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    ~Slots() {
      for (size_t i = 0; i < count_; ++i) (*this)[i].~T();
    }
    size_t size() const { return count_; }
    T& operator[](size_t i) {
      return *std::launder(reinterpret_cast<T*>(storage_ + i * sizeof(T)));
    }
    T& add(T value) {
      T* made = ::new (storage_ + count_ * sizeof(T)) T(std::move(value));
      ++count_;
      return *made;
    }

   private:
    alignas(T) std::byte storage_[N * sizeof(T)];
    size_t count_ = 0;
  };
  struct Named {
    std::string_view name;  // of "resource", "attributes" and `fields`; the keys of the
                            // attribute list for members
    DynamicValue value;
  };

  const DynamicValue& attributesValue() const;

  const std::shared_ptr<DynamicMap>& resource_;
  const platform::pdata::KeyValues& attributes_;
  const std::span<const std::string_view> fields_;
  mutable Slots<Named, kMaxFields + 2> values_;
  mutable const DynamicValue* attributesMap_ = nullptr;  // in values_, once made
  mutable Slots<Named, kMaxMembers> members_;
  mutable std::optional<DynamicMap> all_;
};

class LogRecordEnv;
class SpanEnv;
class DatapointEnv;

// The record of a log record under the resource map `resource` (passed in, not copied).
LogRecordEnv ConvertToRecord(const platform::pdata::LogRecord& record,
                             const std::shared_ptr<DynamicMap>& resource);
// The record of a span.
SpanEnv convertToSpan(const platform::pdata::Span& span,
                      const std::shared_ptr<DynamicMap>& resource);
// The record of a gauge or sum point: the generic record, with "datapoint_value" when the point
// holds a value.
DatapointEnv convertNumberDatapoint(const platform::pdata::NumberDataPoint& point,
                                    const std::shared_ptr<DynamicMap>& resource,
                                    std::string_view metricName);
// The record of a point of any kind (NumberDataPoint, HistogramDataPoint,
// ExponentialHistogramDataPoint, SummaryDataPoint), without "datapoint_value".
template <class Point>
DatapointEnv convertGenericDatapoint(const Point& point,
                                     const std::shared_ptr<DynamicMap>& resource,
                                     std::string_view metricName);
// Hands `f` the record of each point of the metric in order: gauge and sum points by
// convertNumberDatapoint, histogram, exponential-histogram and summary points by
// convertGenericDatapoint; an empty metric has none. Each record lives for its call.
template <class F>
void convertMetricToDatapoints(const platform::pdata::Metric& metric,
                               const std::shared_ptr<DynamicMap>& resource, F&& f);

class LogRecordEnv final : public RecordEnv {
 private:
  friend LogRecordEnv ConvertToRecord(const platform::pdata::LogRecord&,
                                      const std::shared_ptr<DynamicMap>&);
  LogRecordEnv(const platform::pdata::LogRecord& record,
               const std::shared_ptr<DynamicMap>& resource);
  DynamicValue makeField(size_t index) const override;

  const platform::pdata::LogRecord& record_;
};

class SpanEnv final : public RecordEnv {
 private:
  friend SpanEnv convertToSpan(const platform::pdata::Span&, const std::shared_ptr<DynamicMap>&);
  SpanEnv(const platform::pdata::Span& span, const std::shared_ptr<DynamicMap>& resource);
  DynamicValue makeField(size_t index) const override;

  const platform::pdata::Span& span_;
};

class DatapointEnv final : public RecordEnv {
 private:
  friend DatapointEnv convertNumberDatapoint(const platform::pdata::NumberDataPoint&,
                                             const std::shared_ptr<DynamicMap>&, std::string_view);
  template <class Point>
  friend DatapointEnv convertGenericDatapoint(const Point&, const std::shared_ptr<DynamicMap>&,
                                              std::string_view);
  static constexpr std::array<std::string_view, 2> kNames = {"metric_name", "datapoint_value"};

  // `value`: the point's value, when the record has one.
  DatapointEnv(const platform::pdata::KeyValues& attributes,
               const std::shared_ptr<DynamicMap>& resource, std::string_view metricName,
               std::optional<DynamicValue> value)
      : RecordEnv(resource, attributes, std::span(kNames).first(value ? 2 : 1)),
        metricName_(metricName),
        value_(value ? std::move(*value) : DynamicValue()) {}
  DynamicValue makeField(size_t index) const override;

  const std::string_view metricName_;
  const DynamicValue value_;
};

template <class Point>
DatapointEnv convertGenericDatapoint(const Point& point,
                                     const std::shared_ptr<DynamicMap>& resource,
                                     std::string_view metricName) {
  return DatapointEnv(point.attributes(), resource, metricName, std::nullopt);
}

template <class F>
void convertMetricToDatapoints(const platform::pdata::Metric& metric,
                               const std::shared_ptr<DynamicMap>& resource, F&& f) {
  platform::pdata::withDataPoints(metric, [&](const auto& points) {
    for (const auto& point : points) {
      if constexpr (std::is_same_v<std::decay_t<decltype(point)>,
                                   platform::pdata::NumberDataPoint>) {
        f(convertNumberDatapoint(point, resource, metric.name()));
      } else {
        f(convertGenericDatapoint(point, resource, metric.name()));
      }
    }
  });
}

}  // namespace morvex::components::expr
