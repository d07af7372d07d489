// ProcessorAdapter: builds a processor from a process function (context and batch in, batch or
// error out) plus optional start and shutdown hooks and its capabilities. On success it hands the
// returned batch to the next consumer; on error it forwards nothing and returns the error, except
// errSkipProcessingData, which forwards nothing and reports success.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/component/component.h"

namespace platform::component {

extern const Error errSkipProcessingData;
extern const Error errNilNextConsumer;  // "nil next Consumer"

struct AdapterOptions {
  std::function<Error(const RequestContext&, ComponentHost&)> start;
  std::function<Error(const RequestContext&)> shutdown;
  ConsumerCapabilities capabilities{.MutatesData = true};
};

template <class Batch>
using ProcessFunction = std::function<Result<Batch>(const RequestContext&, Batch)>;

// The processor of the signal of `Batch` (made for the three signals in adapter.cpp). Errors:
// errNilNextConsumer, "nil process function".
template <SignalBatch Batch>
Result<std::shared_ptr<ProcessorOf<Batch>>> NewProcessorAdapter(
    std::shared_ptr<ConsumerOf<Batch>> next, ProcessFunction<Batch> process,
    AdapterOptions options = {});

}  // namespace platform::component
