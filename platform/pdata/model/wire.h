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
// Appends the encoding to `out`.
void serialize(const LogsData& m, std::string& out);
void serialize(const MetricsData& m, std::string& out);
void serialize(const TracesData& m, std::string& out);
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
