// The protobuf binary encoding of model batches, written by our own code: byte for byte what the
// generated classes' SerializeAsString writes for the same message, and its size as ByteSizeLong
// gives it (the size of the batch as an OTLP export request).
#pragma once

#include <cstddef>
#include <string>

#include "platform/pdata/model/model.h"

namespace platform::pdata::model {

size_t byteSize(const LogsData& m);
size_t byteSize(const MetricsData& m);
size_t byteSize(const TracesData& m);
// The messages inside a batch, each encoded alone.
size_t byteSize(const AnyValue& m);
size_t byteSize(const KeyValue& m);
size_t byteSize(const Resource& m);
size_t byteSize(const InstrumentationScope& m);
size_t byteSize(const LogRecord& m);
size_t byteSize(const Metric& m);
size_t byteSize(const Span& m);
size_t byteSize(const ScopeLogs& m);
size_t byteSize(const ScopeMetrics& m);
size_t byteSize(const ScopeSpans& m);
size_t byteSize(const ResourceLogs& m);
size_t byteSize(const ResourceMetrics& m);
size_t byteSize(const ResourceSpans& m);

// Appends the encoding to `out`.
void serialize(const LogsData& m, std::string& out);
void serialize(const MetricsData& m, std::string& out);
void serialize(const TracesData& m, std::string& out);
void serialize(const AnyValue& m, std::string& out);
void serialize(const KeyValue& m, std::string& out);
void serialize(const Resource& m, std::string& out);
void serialize(const InstrumentationScope& m, std::string& out);
void serialize(const LogRecord& m, std::string& out);
void serialize(const Metric& m, std::string& out);
void serialize(const Span& m, std::string& out);
void serialize(const ScopeLogs& m, std::string& out);
void serialize(const ScopeMetrics& m, std::string& out);
void serialize(const ScopeSpans& m, std::string& out);
void serialize(const ResourceLogs& m, std::string& out);
void serialize(const ResourceMetrics& m, std::string& out);
void serialize(const ResourceSpans& m, std::string& out);
template <class M>
std::string serialize(const M& m) {
  std::string out;
  serialize(m, out);
  return out;
}

template <class M>
size_t OTLPSize(const Batch<M>& b) {
  return byteSize(*b);
}

}  // namespace platform::pdata::model
