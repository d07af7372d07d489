#include "components/processor/removeemptyvaluesprocessor/processor.h"

#include <re2/re2.h>

#include "platform/pdata/slices.h"
#include "platform/pdata/walk.h"
#include "platform/strings/patterns.h"

namespace morvex::components::removeemptyvaluesprocessor {

KeySet trimMapKeyPrefix(std::string_view k, const KeySet& s) {
  KeySet out;
  for (const auto& member : s) {
    if (member.size() > k.size() && member.compare(0, k.size(), k) == 0 &&
        member[k.size()] == '.') {
      out.insert(member.substr(k.size() + 1));
    }
  }
  return out;
}

emptyValueProcessor::emptyValueProcessor(platform::log::Logger logger, Config c)
    : logger(std::move(logger)), c(std::move(c)) {
  for (const MapKey& k : this->c.ExcludeKeys) {
    if (k.field == "resource") {
      excludeResourceKeySet.insert(k.key);
    } else if (k.field == "attributes") {
      excludeAttributeKeySet.insert(k.key);
    } else if (k.field == "body") {
      excludeBodyKeySet.insert(k.key);
    }
  }
  re2::RE2::Options folded;
  folded.set_log_errors(false);
  folded.set_case_sensitive(false);
  std::vector<std::string> quoted;
  for (const std::string& v : this->c.EmptyStringValues) {
    re2::RE2::Options literal = folded;
    literal.set_literal(true);
    auto re = platform::strings::sharedRegexp(v, literal);
    if (re->ok()) {
      quoted.push_back(re2::RE2::QuoteMeta(v));
      emptyStrings.push_back(std::move(re));
    } else {
      exactEmptyStrings.push_back(v);  // not valid UTF-8
    }
  }
  if (emptyStrings.size() > 1) {
    // One pattern for all the values, unless it grows beyond the compiler's memory budget.
    std::string alternatives;
    for (size_t i = 0; i < quoted.size(); ++i) alternatives.append(i ? "|" : "").append(quoted[i]);
    auto combined = platform::strings::sharedRegexp("(?:" + alternatives + ")", folded);
    if (combined->ok()) {
      emptyStrings.clear();
      emptyStrings.push_back(std::move(combined));
    }
  }
}

emptyValueProcessor::~emptyValueProcessor() = default;

bool emptyValueProcessor::shouldFilterString(std::string_view s) const {
  const re2::StringPiece text(s.data(), s.size());
  for (const auto& re : emptyStrings) {
    if (platform::strings::fullMatch(text, *re)) return true;
  }
  for (const auto& exact : exactEmptyStrings) {
    if (s == exact) return true;
  }
  return false;
}

bool emptyValueProcessor::removeValue(pdata::AnyValue& v, const KeySet& nested) const {
  switch (v.value_case()) {
    case pdata::AnyValue::VALUE_NOT_SET:
      return c.RemoveNulls;
    case pdata::AnyValue::kStringValue:
      return shouldFilterString(v.string_value());
    case pdata::AnyValue::kKvlistValue:
      cleanMap(v.mutable_kvlist_value()->mutable_values(), nested);
      return c.RemoveEmptyMaps && v.kvlist_value().values().empty();
    case pdata::AnyValue::kArrayValue:
      cleanSlice(v.mutable_array_value(), nested);
      return c.RemoveEmptyLists && v.array_value().values().empty();
    default:
      return false;
  }
}

void emptyValueProcessor::cleanMap(pdata::KeyValues* m, const KeySet& s) const {
  pdata::removeIf(m, [&](pdata::KeyValue& kv) {
    if (s.find(kv.key()) != s.end()) return false;
    const pdata::AnyValue::ValueCase kind = kv.value().value_case();
    if (kind == pdata::AnyValue::kKvlistValue || kind == pdata::AnyValue::kArrayValue) {
      return removeValue(*kv.mutable_value(), s.empty() ? s : trimMapKeyPrefix(kv.key(), s));
    }
    if (!kv.has_value()) return c.RemoveNulls;
    return removeValue(*kv.mutable_value(), s);
  });
}

void emptyValueProcessor::cleanSlice(pdata::ArrayValue* list, const KeySet& s) const {
  pdata::removeIf(list->mutable_values(), [&](pdata::AnyValue& v) { return removeValue(v, s); });
}

void emptyValueProcessor::cleanLogBody(pdata::LogRecord& record, const KeySet& s) const {
  if (!record.has_body()) return;
  pdata::AnyValue& body = *record.mutable_body();
  bool empty = false;
  switch (body.value_case()) {
    case pdata::AnyValue::kStringValue:
      empty = shouldFilterString(body.string_value());
      break;
    case pdata::AnyValue::kKvlistValue:
      cleanMap(body.mutable_kvlist_value()->mutable_values(), s);
      empty = c.RemoveEmptyMaps && body.kvlist_value().values().empty();
      break;
    case pdata::AnyValue::kArrayValue:
      cleanSlice(body.mutable_array_value(), s);
      empty = c.RemoveEmptyLists && body.array_value().values().empty();
      break;
    default:
      break;
  }
  if (empty) record.clear_body();
}

void emptyValueProcessor::cleanMetricAttrs(pdata::Metric& m, const KeySet& s) const {
  pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) { cleanMap(attrs, s); });
}

namespace {
// A field whose set holds the empty text is excluded as a whole.
bool skipped(const KeySet& s) { return s.count("") > 0; }
}  // namespace

Result<pdata::LogsData> emptyValueProcessor::processLogs(const RequestContext&,
                                                         pdata::LogsData ld) {
  const bool resource = !skipped(excludeResourceKeySet);
  const bool attrs = !skipped(excludeAttributeKeySet);
  const bool body = !skipped(excludeBodyKeySet);
  for (auto& rl : *ld->mutable_resource_logs()) {
    // Only a resource that is there: touching an absent one would add it to the batch.
    if (resource && rl.has_resource()) {
      cleanMap(rl.mutable_resource()->mutable_attributes(), excludeResourceKeySet);
    }
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& record : *sl.mutable_log_records()) {
        if (attrs) cleanMap(record.mutable_attributes(), excludeAttributeKeySet);
        if (body) cleanLogBody(record, excludeBodyKeySet);
      }
    }
  }
  return ld;
}

Result<pdata::TracesData> emptyValueProcessor::processTraces(const RequestContext&,
                                                             pdata::TracesData td) {
  const bool resource = !skipped(excludeResourceKeySet);
  const bool attrs = !skipped(excludeAttributeKeySet);
  for (auto& rs : *td->mutable_resource_spans()) {
    // Only a resource that is there: touching an absent one would add it to the batch.
    if (resource && rs.has_resource()) {
      cleanMap(rs.mutable_resource()->mutable_attributes(), excludeResourceKeySet);
    }
    if (!attrs) continue;
    for (auto& ss : *rs.mutable_scope_spans()) {
      for (auto& span : *ss.mutable_spans()) {
        cleanMap(span.mutable_attributes(), excludeAttributeKeySet);
      }
    }
  }
  return td;
}

Result<pdata::MetricsData> emptyValueProcessor::processMetrics(const RequestContext&,
                                                               pdata::MetricsData md) {
  const bool resource = !skipped(excludeResourceKeySet);
  const bool attrs = !skipped(excludeAttributeKeySet);
  for (auto& rm : *md->mutable_resource_metrics()) {
    // Only a resource that is there: touching an absent one would add it to the batch.
    if (resource && rm.has_resource()) {
      cleanMap(rm.mutable_resource()->mutable_attributes(), excludeResourceKeySet);
    }
    if (!attrs) continue;
    for (auto& sm : *rm.mutable_scope_metrics()) {
      for (auto& m : *sm.mutable_metrics()) cleanMetricAttrs(m, excludeAttributeKeySet);
    }
  }
  return md;
}

}  // namespace morvex::components::removeemptyvaluesprocessor
