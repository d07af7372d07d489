#include "platform/component/adapter.h"

namespace platform::component {

const Error errSkipProcessingData =
    errors::make("sentinel error to skip processing data from the remainder of the pipeline");
const Error errNilNextConsumer = errors::make("nil next Consumer");

namespace {

// Common shape of the three adapters; `Forward` hands a batch to the next consumer.
template <class Base, class Consumer, class Batch, auto Forward>
class Adapter : public Base {
 public:
  Adapter(std::shared_ptr<Consumer> next, ProcessFunction<Batch> process, AdapterOptions options)
      : next_(std::move(next)), process_(std::move(process)), options_(std::move(options)) {}

  ConsumerCapabilities Capabilities() const override { return options_.capabilities; }

  Error Start(const RequestContext& ctx, ComponentHost& host) override {
    return options_.start ? options_.start(ctx, host) : Error{};
  }
  Error Shutdown(const RequestContext& ctx) override {
    return options_.shutdown ? options_.shutdown(ctx) : Error{};
  }

 protected:
  Error consume(const RequestContext& ctx, Batch batch) {
    Result<Batch> out = process_(ctx, std::move(batch));
    if (!out.ok()) {
      if (errors::is(out.error(), errSkipProcessingData)) return {};
      return out.error();
    }
    return ((*next_).*Forward)(ctx, std::move(*out));
  }

 private:
  std::shared_ptr<Consumer> next_;
  ProcessFunction<Batch> process_;
  AdapterOptions options_;
};

class LogsAdapter
    : public Adapter<LogsProcessor, LogsConsumer, pdata::LogsData, &LogsConsumer::ConsumeLogs> {
 public:
  using Adapter::Adapter;
  Error ConsumeLogs(const RequestContext& ctx, pdata::LogsData ld) override {
    return consume(ctx, std::move(ld));
  }
};

class MetricsAdapter : public Adapter<MetricsProcessor, MetricsConsumer, pdata::MetricsData,
                                      &MetricsConsumer::ConsumeMetrics> {
 public:
  using Adapter::Adapter;
  Error ConsumeMetrics(const RequestContext& ctx, pdata::MetricsData md) override {
    return consume(ctx, std::move(md));
  }
};

class TracesAdapter : public Adapter<TracesProcessor, TracesConsumer, pdata::TracesData,
                                     &TracesConsumer::ConsumeTraces> {
 public:
  using Adapter::Adapter;
  Error ConsumeTraces(const RequestContext& ctx, pdata::TracesData td) override {
    return consume(ctx, std::move(td));
  }
};

}  // namespace

Result<std::shared_ptr<LogsProcessor>> NewLogsProcessorAdapter(
    std::shared_ptr<LogsConsumer> next, ProcessFunction<pdata::LogsData> process,
    AdapterOptions options) {
  if (!next) return errNilNextConsumer;
  if (!process) return errors::make("nil process function");
  return std::shared_ptr<LogsProcessor>(
      std::make_shared<LogsAdapter>(std::move(next), std::move(process), std::move(options)));
}

Result<std::shared_ptr<MetricsProcessor>> NewMetricsProcessorAdapter(
    std::shared_ptr<MetricsConsumer> next, ProcessFunction<pdata::MetricsData> process,
    AdapterOptions options) {
  if (!next) return errNilNextConsumer;
  if (!process) return errors::make("nil process function");
  return std::shared_ptr<MetricsProcessor>(
      std::make_shared<MetricsAdapter>(std::move(next), std::move(process), std::move(options)));
}

Result<std::shared_ptr<TracesProcessor>> NewTracesProcessorAdapter(
    std::shared_ptr<TracesConsumer> next, ProcessFunction<pdata::TracesData> process,
    AdapterOptions options) {
  if (!next) return errNilNextConsumer;
  if (!process) return errors::make("nil process function");
  return std::shared_ptr<TracesProcessor>(
      std::make_shared<TracesAdapter>(std::move(next), std::move(process), std::move(options)));
}

}  // namespace platform::component
