#include "internal/trace/trace.h"

#include <absl/strings/escaping.h>
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"
#include "platform/tracing/otlpgrpc/otlpgrpctest/sink.h"
#include "platform/tracing/tracing.h"

namespace morvex::internal::trace {
namespace {

namespace collector = opentelemetry::proto::collector::trace::v1;
namespace tracing = platform::tracing;

using Sink = platform::tracing::otlpgrpctest::TraceSink;

// Starts and ends one span of scope "api" under the caller context of `traceparent`.
void spanUnder(const std::string& traceparent) {
  auto ctx = tracing::globalPropagator()->extract(
      RequestContext::background(), [&](std::string_view key) -> std::optional<std::string> {
        if (key == "traceparent") return traceparent;
        return std::nullopt;
      });
  auto tracer = tracing::globalTracerProvider()->tracer("api");
  auto [spanCtx, span] = tracing::startSpan(*tracer, ctx, "handler");
  span->end();
}

std::map<std::string, std::string> stringAttributes(
    const google::protobuf::RepeatedPtrField<opentelemetry::proto::common::v1::KeyValue>& kvs) {
  std::map<std::string, std::string> out;
  for (const auto& kv : kvs) out[kv.key()] = kv.value().string_value();
  return out;
}

TEST(NewTracer, EmptyEndpointIsNop) {
  auto t = NewTracer(RequestContext::background(), "", false, 1);
  ASSERT_TRUE(t.ok());
  EXPECT_NE(dynamic_cast<Nop*>(t->get()), nullptr);
  EXPECT_FALSE((*t)->Shutdown(RequestContext::background()));
}

TEST(NewTracer, EndpointWithoutAPortIsRefused) {
  auto t = NewTracer(RequestContext::background(), "localhost", true, 1);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().text(),
            "create otlp trace provider: split gRPC endpoint: address localhost: missing port in "
            "address");
}

TEST(NewTracer, ExportsSpansWithTheCallersTraceAndTheServiceResource) {
  Sink sink;
  // A rate above 1 samples everything.
  auto t = NewTracer(RequestContext::background(), sink.endpoint(), true, 5);
  ASSERT_TRUE(t.ok()) << t.error().text();
  spanUnder("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-00");
  ASSERT_FALSE((*t)->Shutdown(RequestContext::background().withTimeout(absl::Seconds(10))));

  auto requests = sink.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& rs = requests[0].resource_spans(0);
  EXPECT_EQ(rs.schema_url(), "https://opentelemetry.io/schemas/1.4.0");
  auto resource = stringAttributes(rs.resource().attributes());
  EXPECT_EQ(resource["service.name"], "morvex");
  EXPECT_EQ(resource["host.arch"], "amd64");
  EXPECT_EQ(resource.count("host.name"), 1u);
  ASSERT_EQ(rs.scope_spans_size(), 1);
  EXPECT_EQ(rs.scope_spans(0).scope().name(), "api");
  const auto& span = rs.scope_spans(0).spans(0);
  EXPECT_EQ(span.name(), "handler");
  EXPECT_EQ(absl::BytesToHexString(span.trace_id()), "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(absl::BytesToHexString(span.parent_span_id()), "00f067aa0ba902b7");
}

TEST(NewTracer, SamplingDependsOnTheTraceIdAlone) {
  struct Case {
    double rate;
    std::string traceId;
    bool exported;
  };
  const Case cases[] = {
      {0.5, "4bf92f3577b34da60000000000000000", true},
      {0.5, "4bf92f3577b34da6ffffffffffffffff", false},
      {0, "4bf92f3577b34da60000000000000000", false},
      {-1, "4bf92f3577b34da60000000000000000", false},
  };
  for (const Case& c : cases) {
    Sink sink;
    auto t = NewTracer(RequestContext::background(), sink.endpoint(), true, c.rate);
    ASSERT_TRUE(t.ok());
    // The caller's sampled flag makes no difference.
    spanUnder("00-" + c.traceId + "-00f067aa0ba902b7-01");
    spanUnder("00-" + c.traceId + "-00f067aa0ba902b7-00");
    ASSERT_FALSE((*t)->Shutdown(RequestContext::background().withTimeout(absl::Seconds(10))));
    size_t spans = 0;
    for (const auto& r : sink.requests()) spans += r.resource_spans(0).scope_spans(0).spans_size();
    EXPECT_EQ(spans, c.exported ? 2u : 0u) << c.rate << " " << c.traceId;
  }
}

TEST(NewTracer, WithoutInsecureTheClientUsesTLS) {
  // The plain-text sink cannot talk TLS: start-up succeeds, the export fails inside the SDK.
  Sink sink;
  auto t = NewTracer(RequestContext::background(), sink.endpoint(), false, 1);
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_NE(dynamic_cast<OTLP*>(t->get()), nullptr);
  // The export fails (the sink cannot talk TLS), so the shutdown's own result says nothing here.
  platform::errors::discard(
      (*t)->Shutdown(RequestContext::background().withTimeout(absl::Seconds(2))));
  EXPECT_TRUE(sink.requests().empty());
}

}  // namespace
}  // namespace morvex::internal::trace
