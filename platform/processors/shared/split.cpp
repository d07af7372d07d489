#include "platform/processors/shared/split.h"

#include <vector>

#include "platform/memory/budget.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/slices.h"
#include "platform/pdata/walk.h"

namespace platform::processors::shared {

namespace {

// Moves the first k elements of `from` to the end of `to`.
template <class T>
void moveFront(pdata::List<T>* from, int k, pdata::List<T>* to) {
  if (k <= 0) return;
  if (from->GetArena() == to->GetArena()) {
    std::vector<T*> elems(k);
    from->UnsafeArenaExtractSubrange(0, k, elems.data());
    for (T* e : elems) to->UnsafeArenaAddAllocated(e);
    return;
  }
  for (int i = 0; i < k; ++i) to->Add()->Swap(from->Mutable(i));
  from->DeleteSubrange(0, k);
}

// Moves elements from the front of `from` to `to` worth at most `left` items: whole ones while they
// fit, then `part(element, left, to)` takes what is left from the next one.
template <class T, class Count, class Part>
void takeFrontOf(pdata::List<T>* from, size_t& left, pdata::List<T>* to, Count count, Part part) {
  int whole = 0;
  while (whole < from->size()) {
    const size_t c = count(from->Get(whole));
    if (c > left) break;
    left -= c;
    ++whole;
  }
  moveFront(from, whole, to);
  if (left > 0 && !from->empty()) part(*from->Mutable(0), left, to);
}

template <class R>
void copyResourceShape(const R& from, R* to) {
  if (from.has_resource()) to->mutable_resource()->CopyFrom(from.resource());
  to->set_schema_url(from.schema_url());
}
template <class S>
void copyScopeShape(const S& from, S* to) {
  if (from.has_scope()) to->mutable_scope()->CopyFrom(from.scope());
  to->set_schema_url(from.schema_url());
}

// What a batch cut from the front may copy: the first resource's description and its first
// scope's, and for metrics the first metric's. It is taken from the request's budget before the
// cut, as every batch cut from a batch copies them again.
size_t metricShapeBytes(const pdata::ScopeLogs&) { return 0; }
size_t metricShapeBytes(const pdata::ScopeSpans&) { return 0; }
size_t metricShapeBytes(const pdata::ScopeMetrics& s) {
  if (s.metrics().empty()) return 0;
  const pdata::Metric& m = s.metrics(0);
  size_t n = m.name().size() + m.description().size() + m.unit().size();
  for (const auto& kv : m.metadata()) n += pdata::encodedSize(kv);
  return n;
}
template <class Resources, class Scopes>
Error chargeFrontShape(const Resources& resources, Scopes scopes) {
  if (resources.empty()) return {};
  const auto& r = resources.Get(0);
  size_t bytes = pdata::encodedSize(r.resource()) + r.schema_url().size();
  if (!scopes(r).empty()) {
    const auto& s = scopes(r).Get(0);
    bytes += pdata::encodedSize(s.scope()) + s.schema_url().size() + metricShapeBytes(s);
  }
  return memory::charge(bytes, "split batch");
}

size_t count(const pdata::ScopeLogs& s) { return s.log_records_size(); }
size_t count(const pdata::ScopeSpans& s) { return s.spans_size(); }
size_t count(const pdata::Metric& m) { return pdata::dataPointCount(m); }
size_t count(const pdata::ScopeMetrics& s) {
  size_t n = 0;
  for (const auto& m : s.metrics()) n += count(m);
  return n;
}
template <class R, class Scopes>
size_t countResource(const R& r, Scopes scopes) {
  size_t n = 0;
  for (const auto& s : scopes(r)) n += count(s);
  return n;
}

}  // namespace

size_t itemCount(const pdata::LogsData& b) { return pdata::logRecordCount(b); }
size_t itemCount(const pdata::TracesData& b) { return pdata::spanCount(b); }
size_t itemCount(const pdata::MetricsData& b) { return pdata::dataPointCount(b); }

Result<pdata::LogsData> takeFront(pdata::LogsData& from, size_t n) {
  if (Error e = chargeFrontShape(
          from->resource_logs(), [](const auto& r) -> const auto& { return r.scope_logs(); }))
    return e;
  pdata::LogsData out = from.makeEmpty();
  size_t left = n;
  takeFrontOf(
      from->mutable_resource_logs(), left, out->mutable_resource_logs(),
      [](const pdata::ResourceLogs& r) {
        return countResource(
            r, [](const auto& x) -> const auto& { return x.scope_logs(); });
      },
      [](pdata::ResourceLogs& r, size_t& left, pdata::List<pdata::ResourceLogs>* to) {
        auto* part = to->Add();
        copyResourceShape(r, part);
        takeFrontOf(
            r.mutable_scope_logs(), left, part->mutable_scope_logs(),
            [](const pdata::ScopeLogs& s) { return count(s); },
            [](pdata::ScopeLogs& s, size_t& left, pdata::List<pdata::ScopeLogs>* to) {
              auto* sp = to->Add();
              copyScopeShape(s, sp);
              moveFront(s.mutable_log_records(), static_cast<int>(left), sp->mutable_log_records());
              left = 0;
            });
      });
  return out;
}

Result<pdata::TracesData> takeFront(pdata::TracesData& from, size_t n) {
  if (Error e = chargeFrontShape(
          from->resource_spans(), [](const auto& r) -> const auto& { return r.scope_spans(); }))
    return e;
  pdata::TracesData out = from.makeEmpty();
  size_t left = n;
  takeFrontOf(
      from->mutable_resource_spans(), left, out->mutable_resource_spans(),
      [](const pdata::ResourceSpans& r) {
        return countResource(
            r, [](const auto& x) -> const auto& { return x.scope_spans(); });
      },
      [](pdata::ResourceSpans& r, size_t& left, pdata::List<pdata::ResourceSpans>* to) {
        auto* part = to->Add();
        copyResourceShape(r, part);
        takeFrontOf(
            r.mutable_scope_spans(), left, part->mutable_scope_spans(),
            [](const pdata::ScopeSpans& s) { return count(s); },
            [](pdata::ScopeSpans& s, size_t& left, pdata::List<pdata::ScopeSpans>* to) {
              auto* sp = to->Add();
              copyScopeShape(s, sp);
              moveFront(s.mutable_spans(), static_cast<int>(left), sp->mutable_spans());
              left = 0;
            });
      });
  return out;
}

Result<pdata::MetricsData> takeFront(pdata::MetricsData& from, size_t n) {
  if (Error e = chargeFrontShape(
          from->resource_metrics(), [](const auto& r) -> const auto& { return r.scope_metrics(); }))
    return e;
  pdata::MetricsData out = from.makeEmpty();
  size_t left = n;
  auto metricPart = [](pdata::Metric& m, size_t& left, pdata::List<pdata::Metric>* to) {
    pdata::Metric* mp = to->Add();
    pdata::copyMetricShape(m, mp);
    pdata::withDataPointsInto(
        m, *mp, [&](auto* points, auto* into) { moveFront(points, static_cast<int>(left), into); });
    left = 0;
  };
  auto scopePart = [&](pdata::ScopeMetrics& s, size_t& left, pdata::List<pdata::ScopeMetrics>* to) {
    auto* sp = to->Add();
    copyScopeShape(s, sp);
    takeFrontOf(
        s.mutable_metrics(), left, sp->mutable_metrics(),
        [](const pdata::Metric& m) { return count(m); }, metricPart);
  };
  takeFrontOf(
      from->mutable_resource_metrics(), left, out->mutable_resource_metrics(),
      [](const pdata::ResourceMetrics& r) {
        return countResource(
            r, [](const auto& x) -> const auto& { return x.scope_metrics(); });
      },
      [&](pdata::ResourceMetrics& r, size_t& left, pdata::List<pdata::ResourceMetrics>* to) {
        auto* part = to->Add();
        copyResourceShape(r, part);
        takeFrontOf(
            r.mutable_scope_metrics(), left, part->mutable_scope_metrics(),
            [](const pdata::ScopeMetrics& s) { return count(s); }, scopePart);
      });
  return out;
}

void append(pdata::LogsData& into, pdata::LogsData from) {
  pdata::moveAndAppend(from->mutable_resource_logs(), into->mutable_resource_logs());
}
void append(pdata::TracesData& into, pdata::TracesData from) {
  pdata::moveAndAppend(from->mutable_resource_spans(), into->mutable_resource_spans());
}
void append(pdata::MetricsData& into, pdata::MetricsData from) {
  pdata::moveAndAppend(from->mutable_resource_metrics(), into->mutable_resource_metrics());
}

}  // namespace platform::processors::shared
