#include "platform/processors/tail_sampling/processor.h"

#include <algorithm>
#include <optional>

namespace platform::processors::tail_sampling {

tailSamplingProcessor::tailSamplingProcessor(const Config& cfg, std::vector<NamedPolicy> policies,
                                             std::shared_ptr<const clock::Clock> clock)
    : cfg_(cfg),
      clock_(clock::orSystem(std::move(clock))),
      policies_(std::move(policies)),
      sampledCacheSize_(static_cast<size_t>(std::max(cfg.decision_cache.sampled_cache_size, 0))),
      notSampledCacheSize_(
          static_cast<size_t>(std::max(cfg.decision_cache.non_sampled_cache_size, 0))) {
  // The expected rate sizes the table, within what it may ever hold.
  traces_.reserve(std::min<uint64_t>({cfg.expected_new_traces_per_sec, cfg.num_traces, 1 << 16}));
}

Error tailSamplingProcessor::start(const RequestContext&, component::ComponentHost&) {
  return emitter_.start(shared::holdCheckInterval(cfg_.decision_wait),
                        [this] { decideDue(clock_->now()); });
}

Error tailSamplingProcessor::shutdown(const RequestContext&) {
  emitter_.stop();
  return {};
}

void tailSamplingProcessor::evictOldest() {
  while (!order_.empty() && order_.size() >= cfg_.num_traces) {
    traces_.erase(order_.front());
    order_.pop_front();
  }
}

void tailSamplingProcessor::settle(const std::string& id, Trace& t, bool sampled) {
  t.state = sampled ? State::Sampled : State::NotSampled;
  if (sampled) {
    sampledCache_.set(id, true, sampledCacheSize_);
  } else {
    notSampledCache_.set(id, true, notSampledCacheSize_);
  }
}

bool tailSamplingProcessor::decide(const std::string& id, Trace& t, absl::Time now) {
  TraceView view{id, t.spans, now, &request_};
  std::vector<Decision> decisions;
  decisions.reserve(policies_.size());
  for (auto& p : policies_) {
    auto d = p.eval->evaluate(view);
    // A failing policy has no say in the decision.
    if (!d.ok()) continue;
    decisions.push_back(*d);
    if (cfg_.sample_on_first_match && *d == Decision::Sampled) break;
  }
  return finalSampled(decisions);
}

void tailSamplingProcessor::decideDue(absl::Time now) {
  std::optional<pdata::TracesData> out;
  {
    std::lock_guard lock(mu_);
    if (now < nextDue_) return;
    std::vector<std::pair<uint64_t, const std::string*>> due;
    nextDue_ = absl::InfiniteFuture();
    for (auto& [id, t] : traces_) {
      if (t.state != State::Pending) continue;
      if (t.due <= now) {
        due.emplace_back(t.seq, &id);
      } else {
        noteDue(t);
      }
    }
    std::sort(due.begin(), due.end());
    for (const auto& [seq, id] : due) {
      Trace& t = traces_[*id];
      const bool sampled = decide(*id, t, now);
      settle(*id, t, sampled);
      if (sampled) {
        if (!out) out.emplace(t.spans.emptyBatch());
        t.spans.moveTo(*out);
      } else {
        t.spans = {};
      }
    }
  }
  if (out) emitter_.forwardFromTick(std::move(*out));
  tellHandOn();
}

void tailSamplingProcessor::noteDue(const Trace& t) {
  if (t.due < nextDue_ || (t.due == nextDue_ && t.wait < nextWait_)) {
    nextDue_ = t.due;
    nextWait_ = t.wait;
  }
}

void tailSamplingProcessor::tellHandOn() {
  std::lock_guard lock(mu_);
  // No pending trace is decided before nextDue_ (infinitely far when none is pending).
  if (nextDue_ == absl::InfiniteFuture()) {
    emitter_.tellNothingHeld();
  } else {
    emitter_.tellHandOn(std::max(nextDue_ - clock_->now(), absl::ZeroDuration()), nextWait_);
  }
}

Error tailSamplingProcessor::consumeTraces(const RequestContext& ctx, pdata::TracesData td) {
  const absl::Time now = clock_->now();
  pdata::TracesData late = td.makeEmpty();  // spans of kept traces, handed on at once
  {
    std::lock_guard lock(mu_);
    request_ = ctx;
    for (auto& [id, parts] : shared::splitByTrace(td)) {
      if (auto it = traces_.find(id); it != traces_.end()) {
        Trace& t = it->second;
        if (t.state == State::Sampled) {
          parts.moveTo(late);
          continue;
        }
        if (t.state == State::NotSampled) continue;
        t.spans.append(std::move(parts));
      } else if (sampledCache_.get(id) != nullptr) {
        parts.moveTo(late);
        continue;
      } else if (notSampledCache_.get(id) != nullptr) {
        continue;
      } else {
        evictOldest();
        Trace& t = traces_[id];
        t.spans = std::move(parts);
        t.wait = cfg_.decision_wait;
        t.due = now + t.wait;
        t.seq = nextSeq_++;
        order_.push_back(id);
      }
      Trace& t = traces_[id];
      if (cfg_.decision_wait_after_root_received > absl::ZeroDuration() &&
          t.due > now + cfg_.decision_wait_after_root_received) {
        bool root = false;
        for (const auto* part : t.spans.parts) {
          for (const auto& ss : part->scope_spans()) {
            for (const auto& span : ss.spans()) root = root || span.parent_span_id().empty();
          }
        }
        if (root) {
          t.wait = cfg_.decision_wait_after_root_received;
          t.due = now + t.wait;
        }
      }
      noteDue(t);
      if (cfg_.maximum_trace_size_bytes > 0 && t.spans.byteSize() > cfg_.maximum_trace_size_bytes) {
        settle(id, t, false);
        t.spans = {};
      }
    }
  }
  Error err = late->resource_spans_size() == 0 ? Error{} : emitter_.forward(ctx, std::move(late));
  tellHandOn();
  return err;
}

}  // namespace platform::processors::tail_sampling
