#include "platform/tracing/otlpgrpc/exporter.h"

#include <absl/strings/escaping.h>
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"
#include "platform/pdata/generated.h"
#include "platform/tracing/otlpgrpc/otlpgrpctest/sink.h"
#include "platform/tracing/propagation.h"

namespace platform::tracing::otlpgrpc {
namespace {

namespace collector = opentelemetry::proto::collector::trace::v1;
using ::testing::StartsWith;

using Sink = otlpgrpctest::TraceSink;

std::string hex(const std::string& bytes) { return absl::BytesToHexString(bytes); }

std::string attr(const google::protobuf::RepeatedPtrField<pdata::gen::KeyValue>& kvs,
                 const std::string& key) {
  for (const auto& kv : kvs) {
    if (kv.key() != key) continue;
    const auto& v = kv.value();
    if (v.has_string_value()) return v.string_value();
    if (v.has_int_value()) return std::to_string(v.int_value());
    if (v.has_bool_value()) return v.bool_value() ? "true" : "false";
    return "?";
  }
  return "<none>";
}

TEST(OtlpGrpcExporter, DeliversTheSpanTreeOfACaller) {
  Sink sink;
  auto exporter = makeSpanExporter({sink.endpoint(), /*insecure=*/true, absl::Seconds(10)});
  ASSERT_TRUE(exporter.ok()) << exporter.error().text();
  auto provider = std::make_shared<SdkTracerProvider>(SdkTracerProvider::Options{
      {{{"service.name", std::string("morvex")}, {"host.arch", std::string("amd64")}},
       "https://opentelemetry.io/schemas/1.4.0"},
      traceIdRatioSampler(1),
      {std::make_shared<BatchSpanProcessor>(*exporter)}});
  auto api = provider->tracer("api");
  auto pipeline = provider->tracer("pipeline");

  // The caller's trace context, as the request headers carry it.
  W3CTraceContextPropagator propagator;
  const RequestContext callerCtx = propagator.extract(
      RequestContext::background(), [](std::string_view key) -> std::optional<std::string> {
        if (key == "traceparent") return "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";
        return std::nullopt;
      });
  auto [handlerCtx, handler] =
      startSpan(*api, callerCtx, "logs.transformHandler",
                {SpanKind::Server, {{"http.method", std::string("POST")}}});
  auto [constructCtx, construct] = startSpan(*api, handlerCtx, "constructPipeline");
  auto [newCtx, newPipeline] = startSpan(*pipeline, constructCtx, "NewPipeline");
  newPipeline->end();
  construct->end();
  auto [processCtx, process] = startSpan(*pipeline, handlerCtx, "Pipeline.ProcessLogs");
  process->addEvent("processed", {{"records", int64_t{3}}});
  process->setStatus(StatusCode::Error, "one processor failed");
  process->end();
  handler->end();

  EXPECT_FALSE(provider->shutdown(RequestContext::background().withTimeout(absl::Seconds(20))));

  std::map<std::string, const pdata::gen::Span*> byName;
  std::map<std::string, std::string> scopeOf;
  const auto requests = sink.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& req : requests) {
    for (const auto& rs : req.resource_spans()) {
      EXPECT_EQ(rs.schema_url(), "https://opentelemetry.io/schemas/1.4.0");
      EXPECT_EQ(attr(rs.resource().attributes(), "service.name"), "morvex");
      EXPECT_EQ(attr(rs.resource().attributes(), "host.arch"), "amd64");
      for (const auto& ss : rs.scope_spans()) {
        for (const auto& s : ss.spans()) {
          byName[s.name()] = &s;
          scopeOf[s.name()] = ss.scope().name();
        }
      }
    }
  }
  ASSERT_EQ(byName.size(), 4u);
  for (const auto& [name, s] : byName) {
    SCOPED_TRACE(name);
    EXPECT_EQ(hex(s->trace_id()), "4bf92f3577b34da6a3ce929d0e0e4736");
    EXPECT_EQ(s->span_id().size(), 8u);
    EXPECT_GT(s->start_time_unix_nano(), 0u);
    EXPECT_GE(s->end_time_unix_nano(), s->start_time_unix_nano());
  }
  const pdata::gen::Span& h = *byName.at("logs.transformHandler");
  EXPECT_EQ(hex(h.parent_span_id()), "00f067aa0ba902b7");
  EXPECT_EQ(h.kind(), pdata::gen::Span::SPAN_KIND_SERVER);
  EXPECT_EQ(h.flags(), 0x301u);  // sampled, with a remote parent
  EXPECT_EQ(attr(h.attributes(), "http.method"), "POST");
  EXPECT_EQ(byName.at("constructPipeline")->parent_span_id(), h.span_id());
  EXPECT_EQ(byName.at("constructPipeline")->flags(), 0x101u);
  EXPECT_EQ(byName.at("NewPipeline")->parent_span_id(), byName.at("constructPipeline")->span_id());
  const pdata::gen::Span& p = *byName.at("Pipeline.ProcessLogs");
  EXPECT_EQ(p.parent_span_id(), h.span_id());
  EXPECT_EQ(p.kind(), pdata::gen::Span::SPAN_KIND_INTERNAL);
  ASSERT_EQ(p.events_size(), 1);
  EXPECT_EQ(p.events(0).name(), "processed");
  EXPECT_EQ(attr(p.events(0).attributes(), "records"), "3");
  EXPECT_EQ(p.status().code(), pdata::gen::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(p.status().message(), "one processor failed");
  EXPECT_EQ(scopeOf["logs.transformHandler"], "api");
  EXPECT_EQ(scopeOf["constructPipeline"], "api");
  EXPECT_EQ(scopeOf["NewPipeline"], "pipeline");
  EXPECT_EQ(scopeOf["Pipeline.ProcessLogs"], "pipeline");
}

TEST(OtlpGrpcExporter, GroupsByResourceAndScope) {
  auto r1 = std::make_shared<const Resource>(Resource{{{"service.name", std::string("a")}}, "s1"});
  auto r2 = std::make_shared<const Resource>(Resource{{{"service.name", std::string("b")}}, "s2"});
  auto api = std::make_shared<const InstrumentationScope>(InstrumentationScope{"api", ""});
  auto apiAgain = std::make_shared<const InstrumentationScope>(InstrumentationScope{"api", ""});
  auto other = std::make_shared<const InstrumentationScope>(InstrumentationScope{"other", "2"});
  std::vector<SpanData> spans(4);
  spans[0].name = "one";
  spans[0].resource = r1;
  spans[0].scope = api;
  spans[1].name = "two";
  spans[1].resource = r1;
  spans[1].scope = apiAgain;
  spans[2].name = "three";
  spans[2].resource = r1;
  spans[2].scope = other;
  spans[3].name = "four";
  spans[3].resource = r2;
  spans[3].scope = api;
  ExportTraceServiceRequest req;
  toOtlp(spans, &req);
  ASSERT_EQ(req.resource_spans_size(), 2);
  const auto& first = req.resource_spans(0);
  EXPECT_EQ(first.schema_url(), "s1");
  ASSERT_EQ(first.scope_spans_size(), 2);
  EXPECT_EQ(first.scope_spans(0).scope().name(), "api");
  ASSERT_EQ(first.scope_spans(0).spans_size(), 2);
  EXPECT_EQ(first.scope_spans(0).spans(1).name(), "two");
  EXPECT_EQ(first.scope_spans(1).scope().version(), "2");
  EXPECT_EQ(req.resource_spans(1).scope_spans(0).spans(0).name(), "four");
  EXPECT_TRUE(first.scope_spans(0).spans(0).parent_span_id().empty());
}

TEST(OtlpGrpcExporter, FailuresAreErrorsOfTheExportOnly) {
  std::vector<SpanData> one(1);
  one[0].name = "s";
  // Nothing listens there: making the exporter works, exporting fails.
  std::string closed;
  {
    Sink gone;
    closed = gone.endpoint();
  }
  for (bool insecure : {true, false}) {
    SCOPED_TRACE(insecure ? "plain" : "tls");
    auto exporter = makeSpanExporter({closed, insecure, absl::Seconds(5)});
    ASSERT_TRUE(exporter.ok()) << exporter.error().text();
    Error e = (*exporter)->exportSpans(RequestContext::background(), one);
    EXPECT_THAT(e.text(), StartsWith("traces export: rpc error: code = Unavailable desc = "));
  }

  Sink sink;
  auto exporter = makeSpanExporter({sink.endpoint(), true, absl::Seconds(5)});
  ASSERT_TRUE(exporter.ok());
  // A context that is already over sends nothing.
  auto over = RequestContext::background().withCancel();
  over.cancel();
  EXPECT_EQ((*exporter)->exportSpans(over, one).text(), "traces export: context canceled");
  EXPECT_TRUE(sink.requests().empty());

  sink.rejectAll();
  EXPECT_EQ((*exporter)->exportSpans(RequestContext::background(), one).text(),
            "OTLP partial success: not today (1 spans rejected)");
  EXPECT_FALSE((*exporter)->shutdown(RequestContext::background()));
  EXPECT_EQ((*exporter)->exportSpans(RequestContext::background(), one).text(),
            "traces export: the exporter is shut down");

  EXPECT_EQ(makeSpanExporter({"", true}).error().text(), "no OTLP endpoint given");
}

}  // namespace
}  // namespace platform::tracing::otlpgrpc
