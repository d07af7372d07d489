// Span export of the real binary to an OTLP/gRPC endpoint started by the test: the span tree of a
// transform request under the caller's trace, sampling by trace id, and the span resource.
#include <absl/strings/escaping.h>
#include <absl/time/clock.h>
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <mutex>
#include <set>

#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"
#include "platform/tracing/otlpgrpc/otlpgrpctest/sink.h"
#include "tests/support.h"

namespace morvex::tests {
namespace {

namespace collector = opentelemetry::proto::collector::trace::v1;
using opentelemetry::proto::trace::v1::ResourceSpans;
using opentelemetry::proto::trace::v1::Span;

using Sink = platform::tracing::otlpgrpctest::TraceSink;

struct Found {
  Span span;
  std::string scope;
};

// Every exported span by name (the last one of a name wins).
std::map<std::string, Found> spansByName(const std::vector<ResourceSpans>& all) {
  std::map<std::string, Found> out;
  for (const auto& rs : all) {
    for (const auto& ss : rs.scope_spans()) {
      for (const auto& s : ss.spans()) out[s.name()] = Found{s, ss.scope().name()};
    }
  }
  return out;
}

std::map<std::string, std::string> resourceOf(const ResourceSpans& rs) {
  std::map<std::string, std::string> out;
  for (const auto& kv : rs.resource().attributes()) out[kv.key()] = kv.value().string_value();
  return out;
}

std::string hex(const std::string& bytes) { return absl::BytesToHexString(bytes); }

// Runs the service with span export to `sink`, sends `requests` and stops it, so that every span
// is flushed.
void runAndStop(Sink& sink, const std::vector<std::string>& extra,
                const std::vector<HttpRequest>& requests,
                std::map<std::string, std::string> env = {}) {
  Ports ports;
  std::vector<std::string> args = serviceArgs(ports, false);
  args.insert(args.end(), {"--otlp-host-port", sink.endpoint(), "--otlp-insecure"});
  args.insert(args.end(), extra.begin(), extra.end());
  Service s(args, std::move(env));
  ASSERT_TRUE(s.started);
  for (const HttpRequest& r : requests) {
    auto answer = http(ports.api, r);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
  }
  s.process->signal(SIGTERM);
  EXPECT_EQ(s.process->wait(), 0);
  EXPECT_THAT(s.process->stdoutText(), ::testing::Not(::testing::HasSubstr("shutdown error")));
}

HttpRequest logsRequest(const std::string& traceparent) {
  HttpRequest r;
  r.method = "POST";
  r.target = "/logs";
  r.body = transformBody(kLogsPayload);
  r.headers = {{"Content-Type", "application/json"}, {"traceparent", traceparent}};
  return r;
}

TEST(Spans, TheRequestTreeUnderTheCallersTrace) {
  Sink sink;
  HttpRequest version;
  version.target = "/collector-version";
  runAndStop(sink, {},
             {logsRequest("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"), version});
  const auto all = sink.resourceSpans();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].schema_url(), "https://opentelemetry.io/schemas/1.4.0");
  auto resource = resourceOf(all[0]);
  EXPECT_EQ(resource["service.name"], "morvex");
  EXPECT_THAT(resource["service.version"], ::testing::StartsWith("v1.113.0 ("));
  EXPECT_EQ(resource["host.arch"], "amd64");
  EXPECT_EQ(resource.count("host.name"), 1u);

  auto spans = spansByName(all);
  for (const char* name : {"logs.transformHandler", "constructPipeline", "NewPipeline",
                           "Pipeline.ProcessLogs", "collectorVersionHandler"}) {
    ASSERT_EQ(spans.count(name), 1u) << name;
  }
  const Span& handler = spans["logs.transformHandler"].span;
  EXPECT_EQ(hex(handler.trace_id()), "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(hex(handler.parent_span_id()), "00f067aa0ba902b7");
  EXPECT_EQ(spans["logs.transformHandler"].scope, "api");
  EXPECT_EQ(spans["constructPipeline"].scope, "api");
  EXPECT_EQ(spans["NewPipeline"].scope, "pipeline");
  EXPECT_EQ(spans["Pipeline.ProcessLogs"].scope, "pipeline");
  EXPECT_EQ(spans["collectorVersionHandler"].scope, "api");
  struct Edge {
    const char* child;
    const char* parent;
  };
  for (const Edge& e : {Edge{"constructPipeline", "logs.transformHandler"},
                        Edge{"NewPipeline", "constructPipeline"},
                        Edge{"Pipeline.ProcessLogs", "logs.transformHandler"}}) {
    EXPECT_EQ(spans[e.child].span.trace_id(), handler.trace_id()) << e.child;
    EXPECT_EQ(spans[e.child].span.parent_span_id(), spans[e.parent].span.span_id()) << e.child;
  }
  // The version request had no caller trace: a root of its own.
  EXPECT_EQ(spans["collectorVersionHandler"].span.parent_span_id(), "");
  EXPECT_NE(spans["collectorVersionHandler"].span.trace_id(), handler.trace_id());
}

TEST(Spans, SamplingFollowsTheTraceIdOnly) {
  struct Case {
    std::string rate;
    std::vector<std::string> exported, dropped;  // trace ids
  };
  const std::string low = "4bf92f3577b34da60000000000000000";
  const std::string high = "4bf92f3577b34da6ffffffffffffffff";
  const Case cases[] = {
      {"0.5", {low}, {high}},
      {"0", {}, {low, high}},
      {"5", {low, high}, {}},
  };
  for (const Case& c : cases) {
    Sink sink;
    // The caller's sampled flag makes no difference.
    runAndStop(sink, {"--trace-sampling-rate", c.rate},
               {logsRequest("00-" + low + "-00f067aa0ba902b7-00"),
                logsRequest("00-" + high + "-00f067aa0ba902b7-01")});
    std::set<std::string> traces;
    for (const auto& rs : sink.resourceSpans()) {
      for (const auto& ss : rs.scope_spans()) {
        for (const auto& s : ss.spans()) traces.insert(hex(s.trace_id()));
      }
    }
    for (const auto& id : c.exported) EXPECT_EQ(traces.count(id), 1u) << c.rate << " " << id;
    for (const auto& id : c.dropped) EXPECT_EQ(traces.count(id), 0u) << c.rate << " " << id;
  }
}

TEST(Spans, ExportProblemsNeverFailRequests) {
  Sink plainSink;
  struct Case {
    std::string endpoint;
    bool insecure;
  };
  const Case cases[] = {
      // Nothing listens there.
      {"127.0.0.1:" + std::to_string(freePort()), true},
      // TLS to an endpoint that speaks plain text.
      {plainSink.endpoint(), false},
  };
  for (const Case& c : cases) {
    Ports ports;
    std::vector<std::string> args = serviceArgs(ports, false);
    args.insert(args.end(), {"--otlp-host-port", c.endpoint});
    if (c.insecure) args.push_back("--otlp-insecure");
    Service s(args);
    ASSERT_TRUE(s.started) << c.endpoint;
    for (int i = 0; i < 3; ++i) {
      auto r =
          http(ports.api, logsRequest("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
    }
    const absl::Time signalled = absl::Now();
    s.process->signal(SIGTERM);
    EXPECT_EQ(s.process->wait(), 0);
    EXPECT_LT(absl::Now() - signalled, absl::Seconds(6));
    EXPECT_THAT(s.process->stdoutLines().back(), ::testing::HasSubstr("Morvex stopped"));
  }
  EXPECT_TRUE(plainSink.resourceSpans().empty());
}

TEST(Spans, TheResourceInsideAndOutsideKubernetes) {
  struct Case {
    std::map<std::string, std::string> env;
    bool k8s;
  };
  const Case cases[] = {
      {{{"KUBERNETES_NAMESPACE_NAME", "ns"},
        {"KUBERNETES_POD_NAME", "pod"},
        {"KUBERNETES_CONTAINER_NAME", "c"}},
       true},
      {{{"KUBERNETES_NAMESPACE_NAME", "ns"}, {"KUBERNETES_POD_NAME", "pod"}}, false},
  };
  for (const Case& c : cases) {
    Sink sink;
    runAndStop(sink, {}, {logsRequest("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01")},
               c.env);
    const auto all = sink.resourceSpans();
    ASSERT_FALSE(all.empty());
    auto resource = resourceOf(all[0]);
    EXPECT_EQ(resource.count("host.name"), c.k8s ? 0u : 1u);
    EXPECT_EQ(resource.count("k8s.namespace.name"), c.k8s ? 1u : 0u);
    EXPECT_EQ(resource.count("k8s.pod.name"), c.k8s ? 1u : 0u);
    EXPECT_EQ(resource.count("k8s.container.name"), c.k8s ? 1u : 0u);
    if (c.k8s) {
      EXPECT_EQ(resource["k8s.pod.name"], "pod");
    }
  }
}

}  // namespace
}  // namespace morvex::tests
