// The batch processor: collects what it is given and hands it on in batches.
//
// While the items held (log records, spans, data points) reach send_batch_size, or at once when
// timeout is 0, it hands on batches of at most send_batch_max_size items (all of them when 0),
// inside the consume call. Otherwise what it holds goes on when the timeout's timer fires, one
// batch of at most send_batch_max_size items per tick. Shutdown hands on what is left. After each
// consume call and each tick it tells its next consumer whether what it holds goes on at the next
// tick (platform/component/hand_on.h), armed for the timeout.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/component/component.h"
#include "platform/processors/batch/config.h"
#include "platform/processors/shared/emitter.h"

namespace platform::processors::batch {

// One signal's batcher.
template <class Batch>
class batcher {
 public:
  explicit batcher(const Config& cfg) : cfg_(cfg) {}

  void forwardTo(std::shared_ptr<typename shared::TimerEmitter<Batch>::Consumer> next) {
    emitter_.forwardTo(std::move(next));
  }
  Error start();
  Error shutdown(const RequestContext& ctx);
  // Takes the batch; forwards what is due; errSkipProcessingData for the rest.
  Result<Batch> process(const RequestContext& ctx, Batch b);

 private:
  // Hands on one batch of at most send_batch_max_size items. Holds mu_.
  Error sendOne(const RequestContext& ctx);
  // Tells the next consumer whether anything is held for the next tick. Holds mu_.
  void tellHandOn();

  const Config cfg_;
  shared::TimerEmitter<Batch> emitter_;
  std::mutex mu_;
  std::optional<Batch> pending_;  // guarded by mu_
  size_t count_ = 0;              // guarded by mu_
};

class batchProcessor {
 public:
  batchProcessor(const Config& cfg, component::Signal signal)
      : signal_(signal), logs_(cfg), metrics_(cfg), traces_(cfg) {}

  void forwardTo(std::shared_ptr<component::LogsConsumer> next) { logs_.forwardTo(next); }
  void forwardTo(std::shared_ptr<component::MetricsConsumer> next) { metrics_.forwardTo(next); }
  void forwardTo(std::shared_ptr<component::TracesConsumer> next) { traces_.forwardTo(next); }

  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) {
    return logs_.process(ctx, std::move(ld));
  }
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) {
    return metrics_.process(ctx, std::move(md));
  }
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) {
    return traces_.process(ctx, std::move(td));
  }

 private:
  const component::Signal signal_;  // the one batcher in use
  batcher<pdata::LogsData> logs_;
  batcher<pdata::MetricsData> metrics_;
  batcher<pdata::TracesData> traces_;
};

}  // namespace platform::processors::batch
