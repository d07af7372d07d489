#include "platform/processors/groupbytrace/processor.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "platform/hash/digest.h"

namespace platform::processors::groupbytrace {

groupByTraceProcessor::groupByTraceProcessor(const Config& cfg,
                                             std::shared_ptr<const clock::Clock> clock)
    : cfg_(cfg),
      clock_(clock::orSystem(std::move(clock))),
      workers_(static_cast<size_t>(std::max(cfg.num_workers, 1))) {
  perShard_ = std::max<size_t>(static_cast<size_t>(std::max(cfg.num_traces, 0)) / workers_, 1);
}

groupByTraceProcessor::Shard& groupByTraceProcessor::shardOf(const std::string& id) {
  return shards_[platform::hash::fnv32a(id) % workers_];
}

Error groupByTraceProcessor::start(const RequestContext&, component::ComponentHost&) {
  return emitter_.start(shared::holdCheckInterval(cfg_.wait_duration),
                        [this] { releaseDue(clock_->now()); });
}

Error groupByTraceProcessor::shutdown(const RequestContext&) {
  emitter_.stop();
  return {};
}

Error groupByTraceProcessor::consumeTraces(const RequestContext&, pdata::TracesData td) {
  const absl::Time now = clock_->now();
  std::lock_guard lock(mu_);
  for (auto& [id, parts] : shared::splitByTrace(td)) {
    Shard& shard = shardOf(id);
    if (auto it = shard.traces.find(id); it != shard.traces.end()) {
      it->second.spans.append(std::move(parts));
      continue;
    }
    while (shard.traces.size() >= perShard_ && !shard.order.empty()) {
      auto [oldest, seq] = std::move(shard.order.front());
      shard.order.pop_front();
      auto o = shard.traces.find(oldest);
      if (o != shard.traces.end() && o->second.seq == seq) shard.traces.erase(o);
    }
    Trace& t = shard.traces[id];
    t.spans = std::move(parts);
    t.due = now + cfg_.wait_duration;
    t.seq = nextSeq_++;
    nextDue_ = std::min(nextDue_, t.due);
    shard.order.emplace_back(id, t.seq);
  }
  tellHandOn();
  return {};
}

void groupByTraceProcessor::tellHandOn() {
  if (nextDue_ == absl::InfiniteFuture()) {
    emitter_.tellNothingHeld();
    return;
  }
  emitter_.tellHandOn(std::max(nextDue_ - clock_->now(), absl::ZeroDuration()), cfg_.wait_duration);
}

void groupByTraceProcessor::releaseDue(absl::Time now) {
  std::optional<pdata::TracesData> out;
  {
    std::lock_guard lock(mu_);
    if (now < nextDue_) return;
    std::vector<std::tuple<uint64_t, Shard*, std::string>> due;
    nextDue_ = absl::InfiniteFuture();
    for (auto& [n, shard] : shards_) {
      for (auto& [id, t] : shard.traces) {
        if (t.due <= now) {
          due.emplace_back(t.seq, &shard, id);
        } else {
          nextDue_ = std::min(nextDue_, t.due);
        }
      }
    }
    if (due.empty()) {
      tellHandOn();
      return;
    }
    std::sort(due.begin(), due.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (auto& [seq, shard, id] : due) {
      Trace& t = shard->traces[id];
      if (!out) out.emplace(t.spans.emptyBatch());
      t.spans.moveTo(*out);
      shard->traces.erase(id);
    }
    for (auto& [n, shard] : shards_) {
      while (!shard.order.empty()) {
        auto o = shard.traces.find(shard.order.front().first);
        if (o != shard.traces.end() && o->second.seq == shard.order.front().second) break;
        shard.order.pop_front();
      }
    }
  }
  emitter_.forwardFromTick(std::move(*out));
  // Told once what went on has been handed on, so that a step waiting for it has taken it.
  std::lock_guard lock(mu_);
  tellHandOn();
}

}  // namespace platform::processors::groupbytrace
