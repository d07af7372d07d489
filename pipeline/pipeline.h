// The per-request pipeline: creates a request's processors, starts them, moves the batch through
// them one step at a time, and shuts them down. A step ends once its processor's consume call has
// returned; only for a processor that may forward later (a timer-driven one) does it wait for
// output that did not come during the call: for the hand-on its timer is due to make at most one
// second after it was armed (component::HandOn), until that has come, however late the timer's
// thread runs. Each processor logs through a log sampler of its own, and all of them spend the
// request's log budget, so that what one request writes to the log is bounded whatever the size
// of its batch or of its chain.
#pragma once

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "otelcomponent/channel_consumer.h"
#include "otelcomponent/factory.h"
#include "otelcomponent/transform_host.h"
#include "platform/log/log.h"
#include "platform/otelcol/config.h"

namespace morvex::pipeline {

using platform::Error;
using platform::RequestContext;
using platform::Result;
namespace component = platform::component;
namespace pdata = platform::pdata;

class Pipeline {
 public:
  // Creates every processor of the configuration's pipelines, each with its own step of the
  // channel as next consumer. Errors: "failed while creating metric|log|trace processor for %s:
  // %w", "unrecognized pipeline type: %s"; processors created before a failure are shut down.
  // The processors log through the factory's logger, spending the budget of `requestLogger`
  // (log::Logger::bounded) when it has one.
  static Result<std::unique_ptr<Pipeline>> NewPipeline(
      const RequestContext& ctx, const platform::otelcol::CollectorConfig& cfg,
      const otelcomponent::Factory& factory, const platform::log::Logger& requestLogger);

  // Start and Shutdown attempt every processor and join the failures, one per line.
  Error Start(const RequestContext& ctx);
  Error Shutdown(const RequestContext& ctx);

  // Runs the batch through the processors in order. A refusal ends with that error, and so does
  // the end of `ctx` (its deadline or its cancellation), checked before and after every step. A
  // step whose processor forwarded nothing during its consume call ends with an empty batch and no
  // error unless the processor's timer is due to hand on what it holds at most kTimerLimit after
  // it was armed: the step then takes what that hand-on brings (an empty batch when the processor
  // then hands on nothing). Each processor is handed the batch as the only holder of its arena (the
  // pipeline keeps no reference to it), as `batch` should come.
  template <component::SignalBatch Batch>
  Result<Batch> process(const RequestContext& ctx, Batch batch);
  Result<pdata::LogsData> ProcessLogs(const RequestContext& ctx, pdata::LogsData batch) {
    return process(ctx, std::move(batch));
  }
  Result<pdata::MetricsData> ProcessMetrics(const RequestContext& ctx, pdata::MetricsData batch) {
    return process(ctx, std::move(batch));
  }
  Result<pdata::TracesData> ProcessTraces(const RequestContext& ctx, pdata::TracesData batch) {
    return process(ctx, std::move(batch));
  }

  // True when the pipeline has no processor: a batch comes out of it as it went in.
  bool empty() const {
    return std::apply([](const auto&... s) { return (s.processors.empty() && ...); }, steps_);
  }

  // How long after it was armed a processor's timer may be due for its step to wait for what it
  // hands on: a timer due later misses the step. A timer that has not fired this long past its
  // due time is given up.
  static constexpr absl::Duration kTimerLimit = absl::Seconds(1);

  // How many steps have waited for output after their processor's consume call returned.
  uint64_t stepWaits() const { return consumer_->waits(); }
  // How many of those waits ended with a hand-on still awaited: the request ended, or the timer
  // had not fired kTimerLimit past its due time.
  uint64_t stepTimeouts() const { return consumer_->timeouts(); }

 private:
  Pipeline(const otelcomponent::Factory& factory, const platform::log::Logger& requestLogger);

  // The processors of one signal, in order, and whether each may forward after its consume call.
  template <class Batch>
  struct Steps {
    std::vector<std::shared_ptr<component::ProcessorOf<Batch>>> processors;
    std::vector<bool> forwardsLater;
  };

  // Creates the processor `id` of the signal of `Batch` as its next step.
  template <class Batch>
  Error add(const RequestContext& ctx, const otelcomponent::Factory& factory,
            const component::ComponentID& id, const component::Config& record);
  template <class F>
  Error forEach(F f);

  // Metrics first: Start and Shutdown go through the signals in this order.
  std::tuple<Steps<pdata::MetricsData>, Steps<pdata::LogsData>, Steps<pdata::TracesData>> steps_;
  otelcomponent::TransformHost host_;
  // The factory's logger, spending the request's log budget: the sampled loggers below are made
  // from it.
  platform::log::Logger logger_;
  // The steps' logger, sampled as the processors' are: a processor may forward a batch per item
  // after its step has ended, and each is dropped with a warning.
  platform::log::Logger stepLogger_;
  std::shared_ptr<otelcomponent::ChannelConsumer> consumer_;
  // Each processor's logger, with a log sampler of its own (log::Logger::sampled); the shutdown
  // writes the counts of the lines each held back.
  std::vector<platform::log::Logger> loggers_;
};

}  // namespace morvex::pipeline
