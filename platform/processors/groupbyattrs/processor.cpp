#include "platform/processors/groupbyattrs/processor.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "platform/memory/budget.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/walk.h"

namespace platform::processors::groupbyattrs {

namespace {

// A text that is equal for equal attribute sets, whatever their order.
std::string identity(const pdata::KeyValues& kvs) {
  std::vector<std::string> parts;
  parts.reserve(kvs.size());
  for (const auto& kv : kvs) parts.push_back(pdata::identityKey(kv));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const auto& p : parts) {
    out += std::to_string(p.size());
    out += ':';
    out += p;
  }
  return out;
}

std::string scopeIdentity(const pdata::InstrumentationScope& s, const std::string& schemaUrl) {
  return std::to_string(s.name().size()) + ":" + s.name() + std::to_string(s.version().size()) +
         ":" + s.version() + std::to_string(schemaUrl.size()) + ":" + schemaUrl +
         identity(s.attributes());
}

// The output batch under construction: resources by identity, scopes by identity within them.
template <class ResourceX, class ScopeX>
class Groups {
 public:
  explicit Groups(google::protobuf::RepeatedPtrField<ResourceX>* out) : out_(out) {}

  // The scope of the group the item belongs to; an error when a new group's copies of the
  // resource and scope do not fit in the request's budget.
  Result<ScopeX*> scope(const ResourceX& from, pdata::KeyValues attrs, const ScopeX& fromScope) {
    std::string rid = std::to_string(from.schema_url().size()) + ":" + from.schema_url() +
                      std::to_string(from.resource().dropped_attributes_count()) + ":" +
                      identity(attrs);
    auto [it, fresh] = resources_.try_emplace(rid, out_->size());
    ResourceX* r;
    if (fresh) {
      size_t bytes = from.schema_url().size();
      for (const auto& kv : attrs) bytes += pdata::encodedSize(kv);
      if (Error e = memory::charge(bytes, "group")) {
        resources_.erase(it);
        return e;
      }
      r = out_->Add();
      r->set_schema_url(from.schema_url());
      r->mutable_resource()->set_dropped_attributes_count(
          from.resource().dropped_attributes_count());
      r->mutable_resource()->mutable_attributes()->Swap(&attrs);
    } else {
      r = out_->Mutable(static_cast<int>(it->second));
    }
    std::string sid = rid + "/" + scopeIdentity(fromScope.scope(), fromScope.schema_url());
    auto [sit, sfresh] = scopes_.try_emplace(sid, nullptr);
    if (sfresh) {
      if (Error e = memory::charge(pdata::encodedSize(fromScope.scope()), "group")) {
        scopes_.erase(sit);
        return e;
      }
      ScopeX* s = scopesOf(r)->Add();
      s->mutable_scope()->CopyFrom(fromScope.scope());
      s->set_schema_url(fromScope.schema_url());
      sit->second = s;
    }
    return sit->second;
  }

 private:
  static auto* scopesOf(pdata::ResourceLogs* r) { return r->mutable_scope_logs(); }
  static auto* scopesOf(pdata::ResourceSpans* r) { return r->mutable_scope_spans(); }
  static auto* scopesOf(pdata::ResourceMetrics* r) { return r->mutable_scope_metrics(); }

  google::protobuf::RepeatedPtrField<ResourceX>* out_;
  absl::flat_hash_map<std::string, size_t> resources_;
  absl::flat_hash_map<std::string, ScopeX*> scopes_;
};

// The metric of `scope` with the name and type of `like`, made (with its descriptive fields and
// aggregation settings, without points) when there is none yet.
pdata::Metric* metricLike(pdata::ScopeMetrics* scope, const pdata::Metric& like) {
  for (auto& m : *scope->mutable_metrics()) {
    if (m.name() == like.name() && pdata::metricKind(m) == pdata::metricKind(like)) return &m;
  }
  pdata::Metric* m = scope->add_metrics();
  pdata::copyMetricShape(like, m);
  return m;
}

}  // namespace

pdata::KeyValues groupByAttrsProcessor::takeGroup(const pdata::Resource& resource,
                                                  pdata::KeyValues* attrs) const {
  pdata::KeyValues group(resource.attributes());
  if (keys_.empty()) return group;
  pdata::AttributeMap groupMap(&group);
  pdata::AttributeMap record(attrs);
  for (const auto& key : keys_) {
    if (const pdata::AnyValue* v = record.get(key)) groupMap.putCopy(key, *v);
  }
  record.removeIf([&](const pdata::KeyValue& kv) {
    return std::find(keys_.begin(), keys_.end(), kv.key()) != keys_.end();
  });
  return group;
}

Result<pdata::LogsData> groupByAttrsProcessor::processLogs(const RequestContext&,
                                                           pdata::LogsData ld) const {
  pdata::LogsData out = ld.makeEmpty();
  Groups<pdata::ResourceLogs, pdata::ScopeLogs> groups(out->mutable_resource_logs());
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& log : *sl.mutable_log_records()) {
        pdata::KeyValues attrs = takeGroup(rl.resource(), log.mutable_attributes());
        auto scope = groups.scope(rl, std::move(attrs), sl);
        if (!scope.ok()) return scope.error();
        (*scope)->add_log_records()->Swap(&log);
      }
    }
  }
  return out;
}

Result<pdata::TracesData> groupByAttrsProcessor::processTraces(const RequestContext&,
                                                               pdata::TracesData td) const {
  pdata::TracesData out = td.makeEmpty();
  Groups<pdata::ResourceSpans, pdata::ScopeSpans> groups(out->mutable_resource_spans());
  for (auto& rs : *td->mutable_resource_spans()) {
    for (auto& ss : *rs.mutable_scope_spans()) {
      for (auto& span : *ss.mutable_spans()) {
        pdata::KeyValues attrs = takeGroup(rs.resource(), span.mutable_attributes());
        auto scope = groups.scope(rs, std::move(attrs), ss);
        if (!scope.ok()) return scope.error();
        (*scope)->add_spans()->Swap(&span);
      }
    }
  }
  return out;
}

Result<pdata::MetricsData> groupByAttrsProcessor::processMetrics(const RequestContext&,
                                                                 pdata::MetricsData md) const {
  pdata::MetricsData out = md.makeEmpty();
  Groups<pdata::ResourceMetrics, pdata::ScopeMetrics> groups(out->mutable_resource_metrics());
  for (auto& rm : *md->mutable_resource_metrics()) {
    for (auto& sm : *rm.mutable_scope_metrics()) {
      for (auto& m : *sm.mutable_metrics()) {
        Error failed;
        pdata::withDataPoints(m, [&](auto* points) {
          using Points = std::remove_pointer_t<decltype(points)>;
          for (auto& point : *points) {
            pdata::KeyValues attrs = takeGroup(rm.resource(), point.mutable_attributes());
            auto grouped = groups.scope(rm, std::move(attrs), sm);
            if (!grouped.ok()) {
              failed = grouped.error();
              return;
            }
            pdata::ScopeMetrics* scope = *grouped;
            pdata::withDataPoints(*metricLike(scope, m), [&](auto* into) {
              if constexpr (std::is_same_v<std::remove_pointer_t<decltype(into)>, Points>) {
                into->Add()->Swap(&point);
              }
            });
          }
        });
        if (failed) return failed;
      }
    }
  }
  return out;
}

}  // namespace platform::processors::groupbyattrs
