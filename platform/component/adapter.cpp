#include "platform/component/adapter.h"

namespace platform::component {

const Error errSkipProcessingData =
    errors::make("sentinel error to skip processing data from the remainder of the pipeline");
const Error errNilNextConsumer = errors::make("nil next Consumer");

namespace {

// The processor of the signal of `Batch` over a process function: a processed batch goes to the
// next consumer.
template <class Batch>
class AdapterBase : public ProcessorOf<Batch> {
 public:
  AdapterBase(std::shared_ptr<ConsumerOf<Batch>> next, ProcessFunction<Batch> process,
              AdapterOptions options)
      : next_(std::move(next)), process_(std::move(process)), options_(std::move(options)) {}

  ConsumerCapabilities Capabilities() const override { return options_.capabilities; }

  Error Start(const RequestContext& ctx, ComponentHost& host) override {
    return options_.start ? options_.start(ctx, host) : Error{};
  }
  Error Shutdown(const RequestContext& ctx) override {
    return options_.shutdown ? options_.shutdown(ctx) : Error{};
  }

 protected:
  Error consumeBatch(const RequestContext& ctx, Batch batch) {
    Result<Batch> out = process_(ctx, std::move(batch));
    if (!out.ok()) {
      if (errors::is(out.error(), errSkipProcessingData)) return {};
      return out.error();
    }
    return SignalOf<Batch>::consume(*next_, ctx, std::move(*out));
  }

 private:
  std::shared_ptr<ConsumerOf<Batch>> next_;
  ProcessFunction<Batch> process_;
  AdapterOptions options_;
};

template <class Batch>
using Adapter = typename SignalOf<Batch>::template Implementing<AdapterBase<Batch>>;

}  // namespace

template <SignalBatch Batch>
Result<std::shared_ptr<ProcessorOf<Batch>>> NewProcessorAdapter(
    std::shared_ptr<ConsumerOf<Batch>> next, ProcessFunction<Batch> process,
    AdapterOptions options) {
  if (!next) return errNilNextConsumer;
  if (!process) return errors::make("nil process function");
  return std::shared_ptr<ProcessorOf<Batch>>(
      std::make_shared<Adapter<Batch>>(std::move(next), std::move(process), std::move(options)));
}

template Result<std::shared_ptr<LogsProcessor>> NewProcessorAdapter<pdata::LogsData>(
    std::shared_ptr<LogsConsumer>, ProcessFunction<pdata::LogsData>, AdapterOptions);
template Result<std::shared_ptr<MetricsProcessor>> NewProcessorAdapter<pdata::MetricsData>(
    std::shared_ptr<MetricsConsumer>, ProcessFunction<pdata::MetricsData>, AdapterOptions);
template Result<std::shared_ptr<TracesProcessor>> NewProcessorAdapter<pdata::TracesData>(
    std::shared_ptr<TracesConsumer>, ProcessFunction<pdata::TracesData>, AdapterOptions);

}  // namespace platform::component
