#include "platform/processors/logstransform/processor.h"

#include <absl/strings/str_cat.h>

#include "platform/memory/unrefused.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/value_text.h"

namespace platform::processors::logstransform {

namespace {

using internal::cat;
using internal::DynamicList;
using internal::DynamicMap;
using internal::DynamicValue;
using internal::Entry;
using internal::Pipeline;

// Values the telemetry model cannot hold (points and spans of time) become their "%v" text.
DynamicValue storable(const DynamicValue& v) {
  if (v.isTime() || v.isDuration()) return DynamicValue::ofString(pdata::formatValue(v));
  if (v.isList()) {
    DynamicList out;
    for (const auto& item : v.asList()) out.push_back(storable(item));
    return DynamicValue::ofList(std::move(out));
  }
  if (v.isMap()) {
    DynamicMap out;
    for (const auto& [k, item] : v.asMap()) out.emplace(k, storable(item));
    return DynamicValue::ofMap(std::move(out));
  }
  return v;
}

Error writeValue(const DynamicValue& v, pdata::AnyValue* out) {
  if (!pdata::fromDynamic(v, out)) return {};
  return pdata::fromDynamic(storable(v), out);
}

Error writeMap(const DynamicValue& v, pdata::KeyValues* out) {
  const DynamicMap& m = v.asMap();
  if (!pdata::fromDynamicMap(m, out)) return {};
  return pdata::fromDynamicMap(storable(v).asMap(), out);
}

// A record's own value, as writeValue writes the plain value it stands for: a text, bytes or
// number as it is; a list or map through its plain value (a map's keys in order, each once).
Error writeOrigin(const pdata::AnyValue& v, pdata::AnyValue* out) {
  switch (v.value_case()) {
    case pdata::AnyValue::kStringValue:
      out->set_string_value(v.string_value());
      return {};
    case pdata::AnyValue::kBoolValue:
      out->set_bool_value(v.bool_value());
      return {};
    case pdata::AnyValue::kIntValue:
      out->set_int_value(v.int_value());
      return {};
    case pdata::AnyValue::kDoubleValue:
      out->set_double_value(v.double_value());
      return {};
    case pdata::AnyValue::kBytesValue:
      out->set_bytes_value(v.bytes_value());
      return {};
    case pdata::AnyValue::kArrayValue:
    case pdata::AnyValue::kKvlistValue:
      return writeValue(pdata::toDynamic(v), out);
    default:
      out->Clear();
      return {};
  }
}

// The attributes in key order, each value as writeValue writes it. With `takeEntries`, an entry
// of the record that an operator left as it was (and whose value writeValue writes as it is: not
// a list or map) moves into the answer instead of being copied: the record is dropped afterwards,
// and no other entry of the answer holds it.
Error writeAttributes(const internal::Attributes& attrs, pdata::KeyValues* out,
                      internal::Attributes::OrderHint* hint, bool takeEntries) {
  out->Clear();
  out->Reserve(static_cast<int>(attrs.size()));
  Error err;
  attrs.forEachInOrder(
      [&](std::string_view key, const pdata::AnyValue* origin, const DynamicValue& v,
          bool recordsKey, const pdata::KeyValue* whole) {
        if (err) return;
        if (takeEntries && whole != nullptr &&
            whole->value().value_case() != pdata::AnyValue::kArrayValue &&
            whole->value().value_case() != pdata::AnyValue::kKvlistValue) {
          // The batch is this processor's (taken by value): its records are its to change.
          out->AddAllocated(const_cast<pdata::KeyValue*>(whole));
          return;
        }
        pdata::KeyValue* kv = out->Add();
        // The output is made in the input batch's arena, where the record's own keys lie.
        if (recordsKey) {
          kv->share_key(key);
        } else {
          kv->set_key(key);
        }
        if (origin != nullptr && origin->has_string_value()) {
          kv->mutable_value()->set_string_value(origin->string_value());
          return;
        }
        err = origin != nullptr ? writeOrigin(*origin, kv->mutable_value())
                                : writeValue(v, kv->mutable_value());
      },
      hint);
  return err;
}

Error writeRecord(const Entry& e, pdata::LogRecord* r, internal::Attributes::OrderHint* hint,
                  bool takeEntries) {
  const pdata::LogRecord& o = *e.origin;
  r->set_observed_time_unix_nano(o.observed_time_unix_nano());
  r->set_dropped_attributes_count(o.dropped_attributes_count());
  r->set_event_name(o.event_name());
  r->set_flags(o.flags());
  r->set_time_unix_nano(static_cast<uint64_t>(e.timestamp));
  r->set_severity_number(static_cast<pdata::SeverityNumber>(e.severity));
  r->set_severity_text(e.severityText);
  r->set_trace_id(e.traceId);
  r->set_span_id(e.spanId);
  r->set_flags((r->flags() & ~0xFFu) | (e.traceFlags & 0xFFu));
  if (const pdata::AnyValue* origin = e.body.origin()) {
    if (Error err = writeOrigin(*origin, r->mutable_body())) return err;
  } else if (!e.body.isNull()) {
    if (Error err = writeValue(e.body.value(), r->mutable_body())) return err;
  }
  return writeAttributes(e.attributes, r->mutable_attributes(), hint, takeEntries);
}

// The answer's records as entries reach the end of the pipeline: a resource per (origin, resource
// content), a scope per (that, origin scope, name), in the order they first come.
class Answer {
 public:
  // `takeEntries`: no record's attribute is in two entries that come out (writeAttributes).
  Answer(const pdata::LogsData& in, const std::vector<DynamicValue>& resources, bool takeEntries)
      : in_(in), resources_(resources), out_(in.makeEmpty()), takeEntries_(takeEntries) {}

  Error write(const Entry& e) {
    const DynamicMap* resource = e.resource.sharedMap().get();
    // The group of the previous record, reused while records keep to it.
    if (lastGroup_ != nullptr && resource == lastResource_.get() && e.resourceIndex == lastRi_ &&
        e.scopeIndex == lastSi_ && e.scopeName() == lastScope_) {
      return writeRecord(e, lastGroup_->add_log_records(), &hint_, takeEntries_);
    }
    const auto& fromR = in_->resource_logs(e.resourceIndex);
    const auto& fromS = fromR.scope_logs(e.scopeIndex);
    const bool sameResource =
        resource == resources_[static_cast<size_t>(e.resourceIndex)].sharedMap().get();
    std::string rkey = std::to_string(e.resourceIndex);
    if (!sameResource) {
      rkey.push_back('/');
      pdata::appendJson(rkey, e.resource);
    }
    auto [rit, rfresh] = rgroups_.try_emplace(rkey, nullptr);
    if (rfresh) {
      pdata::ResourceLogs* r = out_->add_resource_logs();
      r->set_schema_url(fromR.schema_url());
      r->mutable_resource()->set_dropped_attributes_count(
          fromR.resource().dropped_attributes_count());
      if (sameResource) {
        r->mutable_resource()->mutable_attributes()->CopyFrom(fromR.resource().attributes());
      } else if (Error err = writeMap(e.resource, r->mutable_resource()->mutable_attributes())) {
        return err;
      }
      rit->second = r;
    }
    const std::string_view scopeName = e.scopeName();
    std::string skey = cat(rkey, "|", e.scopeIndex, "|", scopeName.size(), ":", scopeName);
    auto [sit, sfresh] = sgroups_.try_emplace(skey, nullptr);
    if (sfresh) {
      pdata::ScopeLogs* s = rit->second->add_scope_logs();
      s->mutable_scope()->CopyFrom(fromS.scope());
      s->mutable_scope()->set_name(scopeName);
      s->set_schema_url(fromS.schema_url());
      sit->second = s;
    }
    lastResource_ = e.resource.sharedMap();
    lastRi_ = e.resourceIndex;
    lastSi_ = e.scopeIndex;
    lastScope_.assign(scopeName);
    lastGroup_ = sit->second;
    return writeRecord(e, sit->second->add_log_records(), &hint_, takeEntries_);
  }

  pdata::LogsData take() { return std::move(out_); }

 private:
  const pdata::LogsData& in_;
  const std::vector<DynamicValue>& resources_;  // each input resource's attributes
  pdata::LogsData out_;
  const bool takeEntries_;
  platform::memory::FlatHashMap<std::string, pdata::ResourceLogs*> rgroups_;
  platform::memory::FlatHashMap<std::string, pdata::ScopeLogs*> sgroups_;
  // The group of the previous record. Its resource and scope name are held here, as the entry
  // that had them is gone once written.
  std::shared_ptr<DynamicMap> lastResource_;
  int lastRi_ = -1, lastSi_ = -1;
  std::string lastScope_;
  pdata::ScopeLogs* lastGroup_ = nullptr;
  internal::Attributes::OrderHint hint_;
};

}  // namespace

// Each record becomes an entry only when it goes into the pipeline, and what comes out is written
// after every few records, so that the entries of a batch are not all held together: a record's
// entry is made in the storage of one written before it, which stays in the cache, while the code
// of each step still runs for several entries in a row.
Result<pdata::LogsData> logsTransformProcessor::processLogs(const RequestContext& ctx,
                                                            pdata::LogsData ld) {
  std::vector<DynamicValue> resources;
  resources.reserve(static_cast<size_t>(ld->resource_logs_size()));
  Answer answer(ld, resources, pipeline_->leavesOnce());
  constexpr size_t kChunk = 16;  // records fed between writes
  Error failed;
  std::vector<Entry> reached;  // what came out since the last write
  // The storage of the attributes of entries written, for the next entries.
  std::vector<internal::Attributes> spares;
  const auto writeReached = [&] {
    for (auto& e : reached) {
      if (!failed) failed = answer.write(e);
      spares.push_back(std::move(e.attributes));
    }
    reached.clear();
  };
  Pipeline::Run run = pipeline_->start(ctx, [&](Entry&& e) { reached.push_back(std::move(e)); });
  Error stopped;  // the request's end, which ends the feeding
  for (int ri = 0; ri < ld->resource_logs_size() && !stopped; ++ri) {
    const auto& rl = ld->resource_logs(ri);
    resources.push_back(DynamicValue::ofMap(pdata::toDynamicMap(rl.resource().attributes())));
    for (int si = 0; si < rl.scope_logs_size() && !stopped; ++si) {
      const auto& sl = rl.scope_logs(si);
      for (const auto& r : sl.log_records()) {
        Entry e(resources.back());
        if (r.has_body()) e.body = internal::Body::fromRecord(r.body());
        if (!spares.empty()) {
          e.attributes = std::move(spares.back());
          spares.pop_back();
        }
        e.attributes.assignRecord(r.attributes());
        e.timestamp = static_cast<int64_t>(r.time_unix_nano());
        e.severity = static_cast<int32_t>(r.severity_number());
        // The texts start empty; most records leave some of them unset.
        if (!r.severity_text().empty()) e.severityText = r.severity_text();
        if (!r.trace_id().empty()) e.traceId = r.trace_id();
        if (!r.span_id().empty()) e.spanId = r.span_id();
        e.traceFlags = r.flags() & 0xFFu;
        e.originScopeName = sl.scope().name();
        e.origin = &r;
        e.resourceIndex = ri;
        e.scopeIndex = si;
        if ((stopped = run.feed(std::move(e)))) break;
        if (reached.size() >= kChunk) writeReached();
      }
    }
  }
  // The pipeline runs to the end whatever a write met, so that operators that hold entries start
  // the next batch empty.
  Error finished = run.finish();
  writeReached();
  if (stopped) return stopped;
  if (finished) return finished;
  if (failed) return failed;
  return answer.take();
}

}  // namespace platform::processors::logstransform
