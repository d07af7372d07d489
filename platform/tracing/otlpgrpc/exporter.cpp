#include "platform/tracing/otlpgrpc/exporter.h"

#include <absl/strings/str_cat.h>
#include <absl/time/clock.h>
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>

#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"
#include "platform/pdata/generated.h"

namespace platform::tracing::otlpgrpc {

namespace {

namespace collector = opentelemetry::proto::collector::trace::v1;

void setAttributes(const Attributes& attrs,
                   google::protobuf::RepeatedPtrField<pdata::gen::KeyValue>* out) {
  for (const Attribute& a : attrs) {
    pdata::gen::KeyValue* kv = out->Add();
    kv->set_key(a.key);
    pdata::gen::AnyValue* v = kv->mutable_value();
    std::visit(
        [v](const auto& x) {
          using V = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<V, std::string>) {
            v->set_string_value(x);
          } else if constexpr (std::is_same_v<V, bool>) {
            v->set_bool_value(x);
          } else if constexpr (std::is_same_v<V, int64_t>) {
            v->set_int_value(x);
          } else {
            v->set_double_value(x);
          }
        },
        a.value);
  }
}

pdata::gen::SpanKind kindOf(SpanKind k) {
  switch (k) {
    case SpanKind::Internal:
      return pdata::otlptrace::Span_SpanKind_SPAN_KIND_INTERNAL;
    case SpanKind::Server:
      return pdata::otlptrace::Span_SpanKind_SPAN_KIND_SERVER;
    case SpanKind::Client:
      return pdata::otlptrace::Span_SpanKind_SPAN_KIND_CLIENT;
    case SpanKind::Producer:
      return pdata::otlptrace::Span_SpanKind_SPAN_KIND_PRODUCER;
    case SpanKind::Consumer:
      return pdata::otlptrace::Span_SpanKind_SPAN_KIND_CONSUMER;
  }
  return pdata::otlptrace::Span_SpanKind_SPAN_KIND_UNSPECIFIED;
}

pdata::gen::StatusCode statusOf(StatusCode c) {
  switch (c) {
    case StatusCode::Ok:
      return pdata::otlptrace::Status_StatusCode_STATUS_CODE_OK;
    case StatusCode::Error:
      return pdata::otlptrace::Status_StatusCode_STATUS_CODE_ERROR;
    case StatusCode::Unset:
      break;
  }
  return pdata::otlptrace::Status_StatusCode_STATUS_CODE_UNSET;
}

uint64_t unixNanos(absl::Time t) { return static_cast<uint64_t>(absl::ToUnixNanos(t)); }

template <size_t N>
std::string bytesOf(const std::array<uint8_t, N>& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), N);
}

void fillSpan(const SpanData& d, pdata::gen::Span* s) {
  s->set_trace_id(bytesOf(d.context.traceId));
  s->set_span_id(bytesOf(d.context.spanId));
  s->set_trace_state(d.context.traceState);
  if (d.hasParent()) s->set_parent_span_id(bytesOf(d.parentSpanId));
  s->set_flags(static_cast<uint32_t>(d.context.traceFlags) |
               pdata::otlptrace::SPAN_FLAGS_CONTEXT_HAS_IS_REMOTE_MASK |
               (d.parentRemote ? pdata::otlptrace::SPAN_FLAGS_CONTEXT_IS_REMOTE_MASK : 0));
  s->set_name(d.name);
  s->set_kind(kindOf(d.kind));
  s->set_start_time_unix_nano(unixNanos(d.startTime));
  s->set_end_time_unix_nano(unixNanos(d.endTime));
  setAttributes(d.attributes, s->mutable_attributes());
  s->set_dropped_attributes_count(d.droppedAttributes);
  for (const SpanEvent& e : d.events) {
    pdata::gen::SpanEvent* pe = s->add_events();
    pe->set_time_unix_nano(unixNanos(e.time));
    pe->set_name(e.name);
    setAttributes(e.attributes, pe->mutable_attributes());
  }
  s->set_dropped_events_count(d.droppedEvents);
  if (d.status.code != StatusCode::Unset) {
    s->mutable_status()->set_code(statusOf(d.status.code));
    s->mutable_status()->set_message(d.status.description);
  }
}

std::string codeName(grpc::StatusCode c) {
  switch (c) {
    case grpc::StatusCode::OK:
      return "OK";
    case grpc::StatusCode::CANCELLED:
      return "Canceled";
    case grpc::StatusCode::UNKNOWN:
      return "Unknown";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "InvalidArgument";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "DeadlineExceeded";
    case grpc::StatusCode::NOT_FOUND:
      return "NotFound";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "AlreadyExists";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "PermissionDenied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "ResourceExhausted";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "FailedPrecondition";
    case grpc::StatusCode::ABORTED:
      return "Aborted";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "OutOfRange";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "Unimplemented";
    case grpc::StatusCode::INTERNAL:
      return "Internal";
    case grpc::StatusCode::UNAVAILABLE:
      return "Unavailable";
    case grpc::StatusCode::DATA_LOSS:
      return "DataLoss";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "Unauthenticated";
    default:
      return "Code(" + std::to_string(static_cast<int>(c)) + ")";
  }
}

// The system's trusted certificates (Debian's bundle), or "" to let gRPC use its own roots.
std::string systemRoots() {
  std::ifstream in("/etc/ssl/certs/ca-certificates.crt");
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Exporter : public SpanExporter {
 public:
  Exporter(Options options, const std::shared_ptr<grpc::Channel>& channel)
      : options_(std::move(options)), stub_(collector::TraceService::NewStub(channel)) {}

  Error exportSpans(const RequestContext& ctx, const std::vector<SpanData>& spans) override {
    if (stopped_.load()) return errors::make("traces export: the exporter is shut down");
    if (spans.empty()) return {};
    if (ctx.done()) return errors::wrap("traces export", ctx.err());
    collector::ExportTraceServiceRequest request;
    toOtlp(spans, &request);
    absl::Time deadline = absl::Now() + options_.timeout;
    if (auto d = ctx.deadline(); d && *d < deadline) deadline = *d;
    grpc::ClientContext call;
    call.set_deadline(absl::ToChronoTime(deadline));
    collector::ExportTraceServiceResponse response;
    const grpc::Status status = stub_->Export(&call, request, &response);
    if (!status.ok()) {
      return errors::make(
          absl::StrCat("traces export: rpc error: code = ", codeName(status.error_code()),
                       " desc = ", status.error_message()));
    }
    if (response.has_partial_success() && (response.partial_success().rejected_spans() > 0 ||
                                           !response.partial_success().error_message().empty())) {
      return errors::make(
          absl::StrCat("OTLP partial success: ", response.partial_success().error_message(), " (",
                       response.partial_success().rejected_spans(), " spans rejected)"));
    }
    return {};
  }

  Error shutdown(const RequestContext&) override {
    stopped_.store(true);
    return {};
  }

 private:
  const Options options_;
  const std::unique_ptr<collector::TraceService::Stub> stub_;
  std::atomic<bool> stopped_{false};
};

}  // namespace

void toOtlp(const std::vector<SpanData>& spans, ExportTraceServiceRequest* out) {
  std::map<const Resource*, pdata::gen::ResourceSpans*> resources;
  std::map<std::tuple<const Resource*, std::string, std::string>, pdata::gen::ScopeSpans*> scopes;
  for (const SpanData& d : spans) {
    const Resource* res = d.resource.get();
    pdata::gen::ResourceSpans*& rs = resources[res];
    if (!rs) {
      rs = out->add_resource_spans();
      if (res) {
        setAttributes(res->attributes, rs->mutable_resource()->mutable_attributes());
        rs->set_schema_url(res->schemaUrl);
      }
    }
    const std::string scopeName = d.scope ? d.scope->name : "";
    const std::string scopeVersion = d.scope ? d.scope->version : "";
    pdata::gen::ScopeSpans*& ss = scopes[{res, scopeName, scopeVersion}];
    if (!ss) {
      ss = rs->add_scope_spans();
      ss->mutable_scope()->set_name(scopeName);
      ss->mutable_scope()->set_version(scopeVersion);
    }
    fillSpan(d, ss->add_spans());
  }
}

Result<std::shared_ptr<SpanExporter>> makeSpanExporter(Options options) {
  if (options.endpoint.empty()) return errors::make("no OTLP endpoint given");
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (options.insecure) {
    credentials = grpc::InsecureChannelCredentials();
  } else {
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = systemRoots();
    credentials = grpc::SslCredentials(tls);
  }
  if (!credentials) return errors::make("no channel credentials could be made");
  std::shared_ptr<grpc::Channel> channel = grpc::CreateChannel(options.endpoint, credentials);
  if (!channel) return errors::make("no channel to " + options.endpoint + " could be made");
  return std::shared_ptr<SpanExporter>(std::make_shared<Exporter>(std::move(options), channel));
}

}  // namespace platform::tracing::otlpgrpc
