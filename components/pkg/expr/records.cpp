#include "components/pkg/expr/records.h"

#include <absl/time/time.h>

#include <limits>

#include "platform/pdata/convert.h"
#include "platform/strings/bytes.h"

namespace morvex::components::expr {

namespace pdata = platform::pdata;

namespace {

constexpr std::array<std::string_view, 25> kSeverityTexts = {
    "Unspecified", "Trace",  "Trace2", "Trace3", "Trace4", "Debug",  "Debug2", "Debug3", "Debug4",
    "Info",        "Info2",  "Info3",  "Info4",  "Warn",   "Warn2",  "Warn3",  "Warn4",  "Error",
    "Error2",      "Error3", "Error4", "Fatal",  "Fatal2", "Fatal3", "Fatal4"};

constexpr std::string_view kResource = "resource";
constexpr std::string_view kAttributes = "attributes";

constexpr std::array<std::string_view, 4> kLogFields = {"body", "severity_enum", "severity_number",
                                                        "timestamp"};
constexpr std::array<std::string_view, 4> kSpanFields = {
    "span_duration_ms", "trace_kind", "trace_status_code", "trace_status_message"};

// Nanoseconds since the Unix epoch, the full unsigned range.
absl::Time fromUnixNanos(uint64_t ns) {
  return absl::UnixEpoch() + absl::Seconds(static_cast<int64_t>(ns / 1000000000)) +
         absl::Nanoseconds(static_cast<int64_t>(ns % 1000000000));
}

// (end - start) in whole milliseconds, truncated toward zero; the nanosecond difference saturates
// at the signed 64-bit limits.
int64_t durationMillis(uint64_t start, uint64_t end) {
  __int128 diff = static_cast<__int128>(end) - static_cast<__int128>(start);
  constexpr __int128 kMax = std::numeric_limits<int64_t>::max();
  constexpr __int128 kMin = std::numeric_limits<int64_t>::min();
  if (diff > kMax) diff = kMax;
  if (diff < kMin) diff = kMin;
  return static_cast<int64_t>(diff) / 1000000;
}

template <class Table>
std::string_view tableText(const Table& table, int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(table.size())) return {};
  return table[static_cast<size_t>(index)];
}

DynamicValue text(std::string_view s) { return DynamicValue::ofString(std::string(s)); }

}  // namespace

std::string_view severityEnumText(int32_t severityNumber) {
  return tableText(kSeverityTexts, severityNumber);
}

std::shared_ptr<DynamicMap> ConvertResource(const pdata::Resource& resource) {
  return std::make_shared<DynamicMap>(pdata::toDynamicMap(resource.attributes()));
}

const DynamicValue* RecordEnv::find(std::string_view name) const {
  for (size_t i = 0; i < values_.size(); ++i) {
    if (values_[i].name == name) return &values_[i].value;
  }
  if (name == kAttributes) return &attributesValue();
  if (name == kResource) {
    return &values_
                .add({kResource, resource_ ? DynamicValue::ofSharedMap(resource_)
                                           : DynamicValue::ofMap(DynamicMap{})})
                .value;
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] == name) return &values_.add({fields_[i], makeField(i)}).value;
  }
  return nullptr;
}

const DynamicValue& RecordEnv::attributesValue() const {
  if (attributesMap_ == nullptr) {
    attributesMap_ =
        &values_.add({kAttributes, DynamicValue::ofMap(pdata::toDynamicMap(attributes_))}).value;
  }
  return *attributesMap_;
}

bool RecordEnv::findMember(std::string_view name, std::string_view key,
                           const DynamicValue** member) const {
  if (name == kResource) {
    if (resource_) {
      auto it = resource_->find(key);
      *member = it == resource_->end() ? nullptr : &it->second;
    } else {
      *member = nullptr;
    }
    return true;
  }
  if (name != kAttributes) return false;
  if (attributesMap_ == nullptr) {
    for (size_t i = 0; i < members_.size(); ++i) {
      if (platform::strings::sameText(members_[i].name, key)) {
        *member = &members_[i].value;
        return true;
      }
    }
    // As in the whole map, the first entry with the key is the one read.
    const pdata::KeyValue* found = nullptr;
    for (const pdata::KeyValue& kv : attributes_) {
      if (platform::strings::sameText(kv.key(), key)) {
        found = &kv;
        break;
      }
    }
    if (found == nullptr) {
      *member = nullptr;
      return true;
    }
    if (members_.size() < kMaxMembers) {
      *member = &members_.add({found->key(), pdata::toDynamic(found->value())}).value;
      return true;
    }
  }
  *member = attributesValue().find(key);
  return true;
}

bool RecordEnv::memberIsText(std::string_view name, std::string_view key, std::string_view text,
                             bool* equal) const {
  const auto isText = [&](const DynamicValue* v) { return v->isString() && v->asString() == text; };
  if (name == kResource) {
    if (!resource_) {
      *equal = false;
      return true;
    }
    auto it = resource_->find(key);
    *equal = it != resource_->end() && isText(&it->second);
    return true;
  }
  if (name != kAttributes || attributesMap_ != nullptr) return false;
  for (size_t i = 0; i < members_.size(); ++i) {
    if (platform::strings::sameText(members_[i].name, key)) {
      *equal = isText(&members_[i].value);
      return true;
    }
  }
  // A text of the pairs converts to a text of the same bytes, any other value to another kind.
  *equal = false;
  for (const pdata::KeyValue& kv : attributes_) {
    if (platform::strings::sameText(kv.key(), key)) {
      *equal = kv.value().has_string_value() && kv.value().string_value() == text;
      break;
    }
  }
  return true;
}

const DynamicMap& RecordEnv::all() const {
  if (!all_) {
    DynamicMap m;
    m.emplace(kResource, *find(kResource));
    m.emplace(kAttributes, attributesValue());
    for (std::string_view name : fields_) m.emplace(name, *find(name));
    all_ = std::move(m);
  }
  return *all_;
}

LogRecordEnv ConvertToRecord(const pdata::LogRecord& record,
                             const std::shared_ptr<DynamicMap>& resource) {
  return LogRecordEnv(record, resource);
}

LogRecordEnv::LogRecordEnv(const pdata::LogRecord& record,
                           const std::shared_ptr<DynamicMap>& resource)
    : RecordEnv(resource, record.attributes(), kLogFields), record_(record) {}

DynamicValue LogRecordEnv::makeField(size_t index) const {
  const int32_t severity = static_cast<int32_t>(record_.severity_number());
  switch (index) {
    case 0:
      return record_.has_body() ? pdata::toDynamic(record_.body()) : DynamicValue();
    case 1:
      return text(severityEnumText(severity));
    case 2:
      return DynamicValue::ofInt32(severity);
    default:
      return DynamicValue::ofTime(fromUnixNanos(record_.time_unix_nano()));
  }
}

SpanEnv convertToSpan(const pdata::Span& span, const std::shared_ptr<DynamicMap>& resource) {
  return SpanEnv(span, resource);
}

SpanEnv::SpanEnv(const pdata::Span& span, const std::shared_ptr<DynamicMap>& resource)
    : RecordEnv(resource, span.attributes(), kSpanFields), span_(span) {}

DynamicValue SpanEnv::makeField(size_t index) const {
  switch (index) {
    case 0:
      return DynamicValue::ofInt64(
          durationMillis(span_.start_time_unix_nano(), span_.end_time_unix_nano()));
    case 1:
      return text(tableText(spanKindToString, span_.kind()));
    case 2:
      return text(tableText(spanStatusCodeToString, span_.status().code()));
    default:
      return DynamicValue::ofString(std::string(span_.status().message()));
  }
}

DatapointEnv convertNumberDatapoint(const pdata::NumberDataPoint& point,
                                    const std::shared_ptr<DynamicMap>& resource,
                                    std::string_view metricName) {
  std::optional<DynamicValue> value;
  switch (pdata::numberValueKind(point)) {
    case pdata::NumberValueKind::Int:
      value = DynamicValue::ofInt64(point.as_int());
      break;
    case pdata::NumberValueKind::Double:
      value = DynamicValue::ofDouble(point.as_double());
      break;
    case pdata::NumberValueKind::Empty:
      break;
  }
  return DatapointEnv(point.attributes(), resource, metricName, std::move(value));
}

DynamicValue DatapointEnv::makeField(size_t index) const {
  return index == 0 ? text(metricName_) : value_;
}

}  // namespace morvex::components::expr
