#include "platform/processors/shared/traces.h"

#include <algorithm>

#include "platform/memory/unrefused.h"
#include "platform/pdata/encoded.h"

namespace platform::processors::shared {

void TraceParts::append(TraceParts&& more) {
  parts.insert(parts.end(), more.parts.begin(), more.parts.end());
  for (auto& a : more.arenas) {
    if (std::find(arenas.begin(), arenas.end(), a) == arenas.end()) arenas.push_back(std::move(a));
  }
  spans += more.spans;
  more = {};
}

void TraceParts::moveTo(pdata::TracesData& out) {
  // A part on the batch's arena is taken as it is; one on another arena is copied.
  auto* list = out->mutable_resource_spans();
  for (auto* p : parts) list->AddAllocated(p);
  parts.clear();
  spans = 0;
}

pdata::TracesData TraceParts::emptyBatch() const {
  return arenas.empty() ? pdata::TracesData() : pdata::TracesData(arenas.front());
}

size_t TraceParts::byteSize() const {
  size_t n = 0;
  for (const auto* p : parts) n += pdata::encodedSize(*p);
  return n;
}

absl::Duration holdCheckInterval(absl::Duration wait) {
  const absl::Duration within = std::min(wait, absl::Seconds(1));
  return std::max(within / 10, absl::Milliseconds(1));
}

std::vector<std::pair<std::string, TraceParts>> splitByTrace(pdata::TracesData& td) {
  std::vector<std::pair<std::string, TraceParts>> out;
  platform::memory::FlatHashMap<std::string, size_t> index;  // trace id -> position in out
  struct Open {
    pdata::ResourceSpans* part = nullptr;  // the trace's part for the current resource
    int scope = -1;                        // the scope its last scope entry copies
  };
  for (auto& rs : *td->mutable_resource_spans()) {
    platform::memory::FlatHashMap<size_t, Open>
        open;  // position in out -> its part for this resource
    for (int si = 0; si < rs.scope_spans_size(); ++si) {
      auto& ss = *rs.mutable_scope_spans(si);
      for (auto& span : *ss.mutable_spans()) {
        auto [it, added] = index.try_emplace(std::string(span.trace_id()), out.size());
        if (added) {
          out.emplace_back(span.trace_id(), TraceParts{});
          out.back().second.arenas.push_back(td.arena());
        }
        TraceParts& trace = out[it->second].second;
        Open& o = open[it->second];
        if (o.part == nullptr) {
          o.part = pdata::make<pdata::ResourceSpans>(td.arena().get());
          trace.parts.push_back(o.part);
          o.part->mutable_resource()->CopyFrom(rs.resource());
          o.part->set_schema_url(rs.schema_url());
        }
        if (o.scope != si) {
          auto* scope = o.part->add_scope_spans();
          scope->mutable_scope()->CopyFrom(ss.scope());
          scope->set_schema_url(ss.schema_url());
          o.scope = si;
        }
        auto* last = o.part->mutable_scope_spans(o.part->scope_spans_size() - 1);
        last->mutable_spans()->Add()->Swap(&span);
        ++trace.spans;
      }
    }
  }
  return out;
}

}  // namespace platform::processors::shared
