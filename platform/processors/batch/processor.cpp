#include "platform/processors/batch/processor.h"

#include "platform/component/adapter.h"
#include "platform/processors/shared/split.h"

namespace platform::processors::batch {

template <class Batch>
Error batcher<Batch>::start() {
  if (cfg_.timeout <= absl::ZeroDuration()) return {};
  return emitter_.start(cfg_.timeout, [this] {
    std::lock_guard lock(mu_);
    if (count_ == 0) return;
    // A tick has no caller to report to; the next consumer reports its own failures.
    errors::discard(sendOne(RequestContext::background()));
    tellHandOn();
  });
}

template <class Batch>
void batcher<Batch>::tellHandOn() {
  if (count_ > 0) {
    emitter_.tellHeldUntilNextTick();
  } else {
    emitter_.tellNothingHeld();
  }
}

template <class Batch>
Error batcher<Batch>::sendOne(const RequestContext& ctx) {
  Batch out = pending_->makeEmpty();
  if (cfg_.send_batch_max_size > 0 && count_ > cfg_.send_batch_max_size) {
    auto front = shared::takeFront(*pending_, cfg_.send_batch_max_size);
    if (!front.ok()) {
      // What is pending cannot be cut further: it is dropped, and the request fails.
      pending_.reset();
      count_ = 0;
      return front.error();
    }
    out = std::move(*front);
    count_ -= cfg_.send_batch_max_size;
  } else {
    out = std::move(*pending_);
    pending_.reset();
    count_ = 0;
  }
  return emitter_.forward(ctx, std::move(out));
}

template <class Batch>
Result<Batch> batcher<Batch>::process(const RequestContext& ctx, Batch b) {
  std::lock_guard lock(mu_);
  const size_t n = shared::itemCount(b);
  if (pending_) {
    shared::append(*pending_, std::move(b));
  } else {
    pending_.emplace(std::move(b));
  }
  count_ += n;
  const bool timed = cfg_.timeout > absl::ZeroDuration();
  std::vector<Error> errs;
  while (count_ > 0 && (!timed || count_ >= cfg_.send_batch_size)) {
    if (Error e = sendOne(ctx)) errs.push_back(std::move(e));
  }
  tellHandOn();
  if (!errs.empty()) return errors::join(errs);
  return component::errSkipProcessingData;
}

template <class Batch>
Error batcher<Batch>::shutdown(const RequestContext& ctx) {
  emitter_.stop();
  std::lock_guard lock(mu_);
  std::vector<Error> errs;
  while (count_ > 0) {
    if (Error e = sendOne(ctx)) errs.push_back(std::move(e));
  }
  return errs.empty() ? Error{} : errors::join(errs);
}

template class batcher<pdata::LogsData>;
template class batcher<pdata::MetricsData>;
template class batcher<pdata::TracesData>;

Error batchProcessor::start(const RequestContext&, component::ComponentHost&) {
  switch (signal_) {
    case component::Signal::Logs:
      return logs_.start();
    case component::Signal::Metrics:
      return metrics_.start();
    case component::Signal::Traces:
      return traces_.start();
  }
  return {};
}

Error batchProcessor::shutdown(const RequestContext& ctx) {
  switch (signal_) {
    case component::Signal::Logs:
      return logs_.shutdown(ctx);
    case component::Signal::Metrics:
      return metrics_.shutdown(ctx);
    case component::Signal::Traces:
      return traces_.shutdown(ctx);
  }
  return {};
}

}  // namespace platform::processors::batch
