#include "platform/processors/groupbyattrs/processor.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>

#include "platform/memory/budget.h"
#include "platform/memory/unrefused.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/scratch.h"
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

std::string scopeIdentity(const pdata::InstrumentationScope& s, std::string_view schemaUrl) {
  std::string out = std::to_string(s.name().size()) + ":";
  out += s.name();
  out += std::to_string(s.version().size()) + ":";
  out += s.version();
  out += std::to_string(schemaUrl.size()) + ":";
  out += schemaUrl;
  out += identity(s.attributes());
  return out;
}

// Calls each(item) for the items of `list` in order while it gives true, with the item a few places
// ahead fetched into the cache first: the decoder lays an item's fields out after it, so the bytes
// following it come with it. The little work done per item would otherwise wait on memory for each
// one of a batch larger than the cache.
template <class L, class Each>
void eachFetchingAhead(L& list, Each&& each) {
  constexpr int kAhead = 2;
  constexpr size_t kBytes = 640;
  const int n = list.size();
  for (int i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      const char* p = reinterpret_cast<const char*>(&list[i + kAhead]);
      for (size_t at = 0; at < kBytes; at += 64) __builtin_prefetch(p + at);
    }
    if (!each(list[i])) return;
  }
}

// The output batch under construction: resources by identity, scopes by identity within them.
template <class ResourceX, class ScopeX>
class Groups {
 public:
  explicit Groups(pdata::List<ResourceX>* out) : out_(out) {}

  // The scope of the group the item belongs to (`scopeId`: fromScope's scopeIdentity); an error
  // when a new group's copies of the resource and scope do not fit in the request's budget.
  Result<ScopeX*> scope(const ResourceX& from, pdata::KeyValues& attrs, const ScopeX& fromScope,
                        std::string_view scopeId) {
    std::string rid = std::to_string(from.schema_url().size()) + ":";
    rid += from.schema_url();
    rid += std::to_string(from.resource().dropped_attributes_count()) + ":";
    rid += identity(attrs);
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
    std::string sid = rid;
    sid += '/';
    sid += scopeId;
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

  pdata::List<ResourceX>* out_;
  platform::memory::FlatHashMap<std::string, size_t> resources_;
  platform::memory::FlatHashMap<std::string, ScopeX*> scopes_;
};

// The metrics of the output scopes by scope, name and type.
class MetricsByName {
 public:
  // The metric of `scope` with the name and type of `like`, made (with its descriptive fields and
  // aggregation settings, without points) when there is none yet.
  pdata::Metric* like(pdata::ScopeMetrics* scope, const pdata::Metric& like) {
    auto [it, fresh] = metrics_.try_emplace(Key{scope, like.name(), pdata::metricKind(like)});
    if (fresh) {
      it->second = scope->add_metrics();
      pdata::copyMetricShape(like, it->second);
    }
    return it->second;
  }

 private:
  // The name is the input metric's (in the batch's arena, which outlives the map).
  using Key = std::tuple<const pdata::ScopeMetrics*, std::string_view, pdata::MetricKind>;
  platform::memory::FlatHashMap<Key, pdata::Metric*> metrics_;
};

// The group of each record of one input scope, by the record's values of the grouping keys: the
// group of the first record with those values is looked up from its whole resource, and the next
// records with them go there without building their resource again.
template <class ResourceX, class ScopeX>
class ScopeRoutes {
 public:
  ScopeRoutes(const groupByAttrsProcessor& p, Groups<ResourceX, ScopeX>& groups,
              const ResourceX& from, const ScopeX& fromScope, shared::Pace& pace)
      : p_(p),
        pace_(pace),
        groups_(groups),
        from_(from),
        fromScope_(fromScope),
        scopeId_(scopeIdentity(fromScope.scope(), fromScope.schema_url())) {}

  // The output scope of the record whose attributes are `attrs`, which lose the grouping keys.
  Result<ScopeX*> route(pdata::KeyValues* attrs) {
    if (Error done = p_.valuesKey(*attrs, key_, pace_)) return done;
    if (auto it = known_.find(key_); it != known_.end()) {
      p_.removeKeys(attrs);
      return it->second;
    }
    pdata::Scratch<pdata::KeyValues> group;
    if (Error done = p_.takeGroup(from_.resource(), attrs, *group, pace_)) return done;
    auto scope = groups_.scope(from_, *group, fromScope_, scopeId_);
    if (scope.ok()) known_.emplace(key_, *scope);
    return scope;
  }

 private:
  const groupByAttrsProcessor& p_;
  shared::Pace& pace_;
  Groups<ResourceX, ScopeX>& groups_;
  const ResourceX& from_;
  const ScopeX& fromScope_;
  const std::string scopeId_;
  platform::memory::FlatHashMap<std::string, ScopeX*> known_;
  std::string key_;  // reused
};

}  // namespace

Error groupByAttrsProcessor::valuesKey(const pdata::KeyValues& attrs, std::string& out,
                                       shared::Pace& pace) const {
  out.clear();
  const auto appendSized = [&](char tag, size_t size) {
    const auto n = static_cast<uint32_t>(size);
    out += tag;
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
  };
  for (const auto& key : keys_) {
    if (Error done = pace.step(static_cast<size_t>(attrs.size()) + 1)) return done;
    const pdata::AnyValue* v = pdata::getAttribute(attrs, key);
    if (v == nullptr) {
      out += 'n';
    } else if (v->has_string_value()) {
      appendSized('s', v->string_value().size());
      out.append(v->string_value());
    } else {
      const size_t at = out.size();
      appendSized('v', 0);
      pdata::model::serialize(*v, out);
      const auto n = static_cast<uint32_t>(out.size() - at - 1 - sizeof(uint32_t));
      std::memcpy(out.data() + at + 1, &n, sizeof n);
    }
  }
  return {};
}

void groupByAttrsProcessor::removeKeys(pdata::KeyValues* attrs) const {
  pdata::AttributeMap(attrs).removeIf([&](const pdata::KeyValue& kv) {
    const std::string_view k = kv.key();
    return keySet_.contains(absl::string_view(k.data(), k.size()));
  });
}

Error groupByAttrsProcessor::takeGroup(const pdata::Resource& resource, pdata::KeyValues* attrs,
                                       pdata::KeyValues& group, shared::Pace& pace) const {
  pdata::copyTo(resource.attributes(), &group);
  if (keys_.empty()) return {};
  pdata::AttributeMap groupMap(&group);
  pdata::AttributeMap record(attrs);
  for (const auto& key : keys_) {
    if (Error done = pace.step(static_cast<size_t>(attrs->size() + group.size()) + 1)) {
      return done;
    }
    if (const pdata::AnyValue* v = record.get(key)) groupMap.putCopy(key, *v);
  }
  removeKeys(attrs);
  return {};
}

Result<pdata::LogsData> groupByAttrsProcessor::processLogs(const RequestContext& ctx,
                                                           pdata::LogsData ld) const {
  pdata::LogsData out = ld.makeEmpty();
  shared::Pace pace(ctx);
  Groups<pdata::ResourceLogs, pdata::ScopeLogs> groups(out->mutable_resource_logs());
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      ScopeRoutes routes(*this, groups, rl, sl, pace);
      Error failed;
      eachFetchingAhead(*sl.mutable_log_records(), [&](pdata::LogRecord& log) {
        auto scope = routes.route(log.mutable_attributes());
        if (!scope.ok()) {
          failed = scope.error();
          return false;
        }
        // The record itself moves (the output shares the input's arena); the input is dropped.
        (*scope)->mutable_log_records()->AddAllocated(&log);
        return true;
      });
      if (failed) return failed;
    }
  }
  return out;
}

Result<pdata::TracesData> groupByAttrsProcessor::processTraces(const RequestContext& ctx,
                                                               pdata::TracesData td) const {
  pdata::TracesData out = td.makeEmpty();
  shared::Pace pace(ctx);
  Groups<pdata::ResourceSpans, pdata::ScopeSpans> groups(out->mutable_resource_spans());
  for (auto& rs : *td->mutable_resource_spans()) {
    for (auto& ss : *rs.mutable_scope_spans()) {
      ScopeRoutes routes(*this, groups, rs, ss, pace);
      Error failed;
      eachFetchingAhead(*ss.mutable_spans(), [&](pdata::Span& span) {
        auto scope = routes.route(span.mutable_attributes());
        if (!scope.ok()) {
          failed = scope.error();
          return false;
        }
        (*scope)->mutable_spans()->AddAllocated(&span);
        return true;
      });
      if (failed) return failed;
    }
  }
  return out;
}

Result<pdata::MetricsData> groupByAttrsProcessor::processMetrics(const RequestContext& ctx,
                                                                 pdata::MetricsData md) const {
  pdata::MetricsData out = md.makeEmpty();
  shared::Pace pace(ctx);
  Groups<pdata::ResourceMetrics, pdata::ScopeMetrics> groups(out->mutable_resource_metrics());
  MetricsByName metrics;
  for (auto& rm : *md->mutable_resource_metrics()) {
    for (auto& sm : *rm.mutable_scope_metrics()) {
      ScopeRoutes routes(*this, groups, rm, sm, pace);
      for (auto& m : *sm.mutable_metrics()) {
        Error failed;
        pdata::withDataPoints(m, [&](auto* points) {
          using Points = std::remove_pointer_t<decltype(points)>;
          for (auto& point : *points) {
            auto grouped = routes.route(point.mutable_attributes());
            if (!grouped.ok()) {
              failed = grouped.error();
              return;
            }
            pdata::ScopeMetrics* scope = *grouped;
            pdata::withDataPoints(*metrics.like(scope, m), [&](auto* into) {
              if constexpr (std::is_same_v<std::remove_pointer_t<decltype(into)>, Points>) {
                into->AddAllocated(&point);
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
