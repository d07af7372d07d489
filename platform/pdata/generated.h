// The protobuf generated classes of the OTLP messages. The batches are not made of them (see
// batch.h); they are the form of the edges that speak protobuf (the OTLP/gRPC trace exporter),
// which convert to and from the model (platform/pdata/model/convert_proto.h), of the tests that
// hold the model's protobuf encoding to theirs, and of the benchmarks' protobuf baseline. The codec
// (platform/otlpjson/encoder.h) takes its field numbers from them, at compile time only.
#pragma once

#include <google/protobuf/arena.h>

#include "opentelemetry/proto/common/v1/common.pb.h"
#include "opentelemetry/proto/logs/v1/logs.pb.h"
#include "opentelemetry/proto/metrics/v1/metrics.pb.h"
#include "opentelemetry/proto/resource/v1/resource.pb.h"
#include "opentelemetry/proto/trace/v1/trace.pb.h"

namespace platform::pdata {

namespace otlpcommon = opentelemetry::proto::common::v1;
namespace otlpresource = opentelemetry::proto::resource::v1;
namespace otlplogs = opentelemetry::proto::logs::v1;
namespace otlpmetrics = opentelemetry::proto::metrics::v1;
namespace otlptrace = opentelemetry::proto::trace::v1;

// The generated classes by their OTLP names.
namespace gen {
using AnyValue = otlpcommon::AnyValue;
using ArrayValue = otlpcommon::ArrayValue;
using KeyValueList = otlpcommon::KeyValueList;
using KeyValue = otlpcommon::KeyValue;
using InstrumentationScope = otlpcommon::InstrumentationScope;
using Resource = otlpresource::Resource;

using ResourceLogs = otlplogs::ResourceLogs;
using ScopeLogs = otlplogs::ScopeLogs;
using LogRecord = otlplogs::LogRecord;
using SeverityNumber = otlplogs::SeverityNumber;

using ResourceMetrics = otlpmetrics::ResourceMetrics;
using ScopeMetrics = otlpmetrics::ScopeMetrics;
using Metric = otlpmetrics::Metric;
using Gauge = otlpmetrics::Gauge;
using Sum = otlpmetrics::Sum;
using Histogram = otlpmetrics::Histogram;
using ExponentialHistogram = otlpmetrics::ExponentialHistogram;
using Summary = otlpmetrics::Summary;
using NumberDataPoint = otlpmetrics::NumberDataPoint;
using HistogramDataPoint = otlpmetrics::HistogramDataPoint;
using ExponentialHistogramDataPoint = otlpmetrics::ExponentialHistogramDataPoint;
using SummaryDataPoint = otlpmetrics::SummaryDataPoint;
using Exemplar = otlpmetrics::Exemplar;
using AggregationTemporality = otlpmetrics::AggregationTemporality;

using ResourceSpans = otlptrace::ResourceSpans;
using ScopeSpans = otlptrace::ScopeSpans;
using Span = otlptrace::Span;
using SpanEvent = otlptrace::Span_Event;
using SpanLink = otlptrace::Span_Link;
using SpanKind = otlptrace::Span_SpanKind;
using Status = otlptrace::Status;
using StatusCode = otlptrace::Status_StatusCode;

using Arena = google::protobuf::Arena;
}  // namespace gen

}  // namespace platform::pdata
