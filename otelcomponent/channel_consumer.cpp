#include "otelcomponent/channel_consumer.h"

#include <absl/time/clock.h>

#include "platform/component/quiet.h"
#include "platform/pdata/slices.h"

namespace morvex::otelcomponent {

namespace {

void merge(pdata::LogsData& into, pdata::LogsData from) {
  pdata::moveAndAppend(from->mutable_resource_logs(), into->mutable_resource_logs());
}
void merge(pdata::MetricsData& into, pdata::MetricsData from) {
  pdata::moveAndAppend(from->mutable_resource_metrics(), into->mutable_resource_metrics());
}
void merge(pdata::TracesData& into, pdata::TracesData from) {
  pdata::moveAndAppend(from->mutable_resource_spans(), into->mutable_resource_spans());
}

}  // namespace

// The consumer one processor forwards to: it delivers to its own step of the channel.
class StepConsumer : public component::LogsConsumer,
                     public component::MetricsConsumer,
                     public component::TracesConsumer,
                     public component::QuietListener {
 public:
  StepConsumer(std::shared_ptr<ChannelConsumer> channel, size_t step)
      : channel_(std::move(channel)), step_(step) {}

  component::ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeLogs(const RequestContext&, pdata::LogsData ld) override {
    channel_->deliver(step_, std::move(ld), "logs");
    return {};
  }
  Error ConsumeMetrics(const RequestContext&, pdata::MetricsData md) override {
    channel_->deliver(step_, std::move(md), "metrics");
    return {};
  }
  Error ConsumeTraces(const RequestContext&, pdata::TracesData td) override {
    channel_->deliver(step_, std::move(td), "traces");
    return {};
  }
  void quietFor(absl::Duration d) override { channel_->quiet(step_, d); }

 private:
  std::shared_ptr<ChannelConsumer> channel_;
  size_t step_;
};

ChannelConsumer::ChannelConsumer(platform::log::Logger logger) : logger_(std::move(logger)) {}

std::shared_ptr<component::LogsConsumer> ChannelConsumer::logsSlot(size_t step) {
  return std::make_shared<StepConsumer>(shared_from_this(), step);
}
std::shared_ptr<component::MetricsConsumer> ChannelConsumer::metricsSlot(size_t step) {
  return std::make_shared<StepConsumer>(shared_from_this(), step);
}
std::shared_ptr<component::TracesConsumer> ChannelConsumer::tracesSlot(size_t step) {
  return std::make_shared<StepConsumer>(shared_from_this(), step);
}

void ChannelConsumer::openStep(size_t step) {
  std::lock_guard lock(mu_);
  open_ = step;
  quietUntil_ = absl::InfinitePast();
  logs_.reset();
  metrics_.reset();
  traces_.reset();
}

void ChannelConsumer::closeStep() {
  std::lock_guard lock(mu_);
  open_.reset();
  logs_.reset();
  metrics_.reset();
  traces_.reset();
}

template <class Batch>
void ChannelConsumer::deliver(size_t step, Batch batch, std::string_view signal) {
  {
    std::lock_guard lock(mu_);
    if (open_ == step) {
      std::optional<Batch>* slot;
      if constexpr (std::is_same_v<Batch, pdata::LogsData>) {
        slot = &logs_;
      } else if constexpr (std::is_same_v<Batch, pdata::MetricsData>) {
        slot = &metrics_;
      } else {
        slot = &traces_;
      }
      if (*slot) {
        merge(**slot, std::move(batch));
      } else {
        slot->emplace(std::move(batch));
      }
      cv_.notify_all();
      return;
    }
  }
  logger_.warn("Dropping batch forwarded outside its pipeline step",
               {platform::log::str("signal", signal),
                platform::log::int64("step", static_cast<int64_t>(step))});
}

void ChannelConsumer::quiet(size_t step, absl::Duration d) {
  std::lock_guard lock(mu_);
  if (open_ != step) return;
  quietUntil_ = absl::Now() + d;
  cv_.notify_all();
}

template <class Batch>
std::optional<Batch> ChannelConsumer::await(const RequestContext& ctx, absl::Duration timeout,
                                            std::optional<Batch>& slot) {
  uint64_t gen;
  {
    std::lock_guard lock(mu_);
    if (slot) {
      // Forwarded during the consume call, as most processors do: nothing to wait for.
      std::optional<Batch> out = std::move(slot);
      slot.reset();
      open_.reset();
      return out;
    }
    const absl::Time end = absl::Now() + timeout;
    if (timeout <= absl::ZeroDuration() || quietUntil_ >= end) {
      // Nothing was forwarded during the call, and nothing can come after it in time.
      open_.reset();
      return std::nullopt;
    }
    gen = ++waitGeneration_;
    waitEnded_ = false;
    waitEnd_ = end;
  }
  // The end of the wait's context (deadline or cancellation) ends the wait. The callback may run on
  // another thread, also after this wait returned: it holds the channel and only marks its own
  // wait.
  const RequestContext wait = ctx.withTimeout(timeout);
  auto self = shared_from_this();
  auto wake = wait.onDone([self, gen] {
    std::lock_guard lock(self->mu_);
    if (self->waitGeneration_ == gen) {
      self->waitEnded_ = true;
      self->cv_.notify_all();
    }
  });
  std::optional<Batch> out;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return slot.has_value() || waitEnded_ || quietUntil_ >= waitEnd_; });
    if (!slot && quietUntil_ < waitEnd_) ++timeouts_;
    out = std::move(slot);
    slot.reset();
    open_.reset();
  }
  wake.reset();
  wait.cancel();  // releases the deadline
  return out;
}

uint64_t ChannelConsumer::waits() const {
  std::lock_guard lock(mu_);
  return waitGeneration_;
}

uint64_t ChannelConsumer::timeouts() const {
  std::lock_guard lock(mu_);
  return timeouts_;
}

std::optional<pdata::LogsData> ChannelConsumer::awaitLogs(const RequestContext& ctx,
                                                          absl::Duration timeout) {
  return await(ctx, timeout, logs_);
}
std::optional<pdata::MetricsData> ChannelConsumer::awaitMetrics(const RequestContext& ctx,
                                                                absl::Duration timeout) {
  return await(ctx, timeout, metrics_);
}
std::optional<pdata::TracesData> ChannelConsumer::awaitTraces(const RequestContext& ctx,
                                                              absl::Duration timeout) {
  return await(ctx, timeout, traces_);
}

}  // namespace morvex::otelcomponent
