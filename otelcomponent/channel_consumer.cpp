#include "otelcomponent/channel_consumer.h"

#include <algorithm>

#include "platform/pdata/slices.h"

namespace morvex::otelcomponent {

namespace {

using Steady = std::chrono::steady_clock;

// `d` after `from`, held at the clock's end instead of overflowing.
Steady::time_point later(Steady::time_point from, absl::Duration d) {
  const auto after = absl::ToChronoNanoseconds(std::max(d, absl::ZeroDuration()));
  return after >= Steady::time_point::max() - from ? Steady::time_point::max() : from + after;
}

}  // namespace

// The consumer one processor forwards to: it delivers to its own step of the channel.
template <class Batch>
class StepBase : public component::ConsumerOf<Batch>, public component::HandOnListener {
 public:
  StepBase(std::shared_ptr<ChannelConsumer> channel, size_t step)
      : channel_(std::move(channel)), step_(step) {}

  component::ConsumerCapabilities Capabilities() const override { return {}; }
  void nextHandOn(const component::HandOn& next) override { channel_->handOn(step_, next); }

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
  next_ = {};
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

void ChannelConsumer::handOn(size_t step, const component::HandOn& next) {
  std::lock_guard lock(mu_);
  if (open_ != step) return;
  next_ = next;
  if (next.held()) due_ = later(Steady::now(), next.in);
  cv_.notify_all();
}

bool ChannelConsumer::awaited(absl::Duration limit) const {
  return next_.held() && next_.armedFor <= limit;
}

template <component::SignalBatch Batch>
std::optional<Batch> ChannelConsumer::await(const RequestContext& ctx, absl::Duration limit) {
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
    if (limit <= absl::ZeroDuration() || !awaited(limit)) {
      // Nothing was forwarded during the call, and no timer within the limit hands anything on.
      open_.reset();
      return std::nullopt;
    }
    gen = ++waitGeneration_;
    waitEnded_ = false;
  }
  // The end of `ctx` (deadline or cancellation) ends the wait. The callback may run on another
  // thread, also after this wait returned: it holds the channel and only marks its own wait.
  auto self = shared_from_this();
  auto wake = ctx.onDone([self, gen] {
    std::lock_guard lock(self->mu_);
    if (self->waitGeneration_ == gen) {
      self->waitEnded_ = true;
      self->cv_.notify_all();
    }
  });
  std::optional<Batch> out;
  {
    std::unique_lock lock(mu_);
    // However late the timer's thread runs, the hand-on is waited for; only one that has not come
    // a limit past its due time is given up.
    for (;;) {
      if (slot || waitEnded_ || !awaited(limit)) break;
      const Steady::time_point giveUp = later(due_, limit);
      if (Steady::now() >= giveUp) break;
      cv_.wait_until(lock, giveUp);
    }
    if (!slot && awaited(limit)) ++timeouts_;
    out = std::move(slot);
    slot.reset();
    open_.reset();
  }
  wake.reset();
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
