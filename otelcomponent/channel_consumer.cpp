#include "otelcomponent/channel_consumer.h"

#include <absl/time/clock.h>

#include "platform/component/quiet.h"
#include "platform/pdata/slices.h"

namespace morvex::otelcomponent {

// The consumer one processor forwards to: it delivers to its own step of the channel.
template <class Batch>
class StepBase : public component::ConsumerOf<Batch>, public component::QuietListener {
 public:
  StepBase(std::shared_ptr<ChannelConsumer> channel, size_t step)
      : channel_(std::move(channel)), step_(step) {}

  component::ConsumerCapabilities Capabilities() const override { return {}; }
  void quietFor(absl::Duration d) override { channel_->quiet(step_, d); }

 protected:
  Error consumeBatch(const RequestContext&, Batch batch) {
    channel_->deliver(step_, std::move(batch));
    return {};
  }

 private:
  std::shared_ptr<ChannelConsumer> channel_;
  size_t step_;
};

ChannelConsumer::ChannelConsumer(platform::log::Logger logger) : logger_(std::move(logger)) {}

template <component::SignalBatch Batch>
std::shared_ptr<component::ConsumerOf<Batch>> ChannelConsumer::slot(size_t step) {
  using StepConsumer = typename component::SignalOf<Batch>::template Implementing<StepBase<Batch>>;
  return std::make_shared<StepConsumer>(shared_from_this(), step);
}

void ChannelConsumer::openStep(size_t step) {
  std::lock_guard lock(mu_);
  open_ = step;
  quietUntil_ = absl::InfinitePast();
  std::apply([](auto&... held) { (held.reset(), ...); }, held_);
}

void ChannelConsumer::closeStep() {
  std::lock_guard lock(mu_);
  open_.reset();
  std::apply([](auto&... held) { (held.reset(), ...); }, held_);
}

template <class Batch>
void ChannelConsumer::deliver(size_t step, Batch batch) {
  {
    std::lock_guard lock(mu_);
    if (open_ == step) {
      std::optional<Batch>& held = std::get<std::optional<Batch>>(held_);
      if (held) {
        pdata::moveAndAppend(batch->mutableItems(), (*held)->mutableItems());
      } else {
        held.emplace(std::move(batch));
      }
      cv_.notify_all();
      return;
    }
  }
  logger_.warn("Dropping batch forwarded outside its pipeline step",
               {platform::log::str("signal", component::SignalOf<Batch>::name),
                platform::log::int64("step", static_cast<int64_t>(step))});
}

void ChannelConsumer::quiet(size_t step, absl::Duration d) {
  std::lock_guard lock(mu_);
  if (open_ != step) return;
  quietUntil_ = absl::Now() + d;
  cv_.notify_all();
}

template <component::SignalBatch Batch>
std::optional<Batch> ChannelConsumer::await(const RequestContext& ctx, absl::Duration timeout) {
  std::optional<Batch>& slot = std::get<std::optional<Batch>>(held_);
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

template std::shared_ptr<component::LogsConsumer> ChannelConsumer::slot<pdata::LogsData>(size_t);
template std::shared_ptr<component::MetricsConsumer> ChannelConsumer::slot<pdata::MetricsData>(
    size_t);
template std::shared_ptr<component::TracesConsumer> ChannelConsumer::slot<pdata::TracesData>(
    size_t);
template std::optional<pdata::LogsData> ChannelConsumer::await<pdata::LogsData>(
    const RequestContext&, absl::Duration);
template std::optional<pdata::MetricsData> ChannelConsumer::await<pdata::MetricsData>(
    const RequestContext&, absl::Duration);
template std::optional<pdata::TracesData> ChannelConsumer::await<pdata::TracesData>(
    const RequestContext&, absl::Duration);

}  // namespace morvex::otelcomponent
