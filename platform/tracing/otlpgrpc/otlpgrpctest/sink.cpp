#include "platform/tracing/otlpgrpc/otlpgrpctest/sink.h"

namespace platform::tracing::otlpgrpctest {

TraceSink::TraceSink() {
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
  builder.RegisterService(this);
  server_ = builder.BuildAndStart();
}

TraceSink::~TraceSink() { server_->Shutdown(); }

grpc::Status TraceSink::Export(grpc::ServerContext*,
                               const collector::ExportTraceServiceRequest* request,
                               collector::ExportTraceServiceResponse* response) {
  std::lock_guard l(mu_);
  requests_.push_back(*request);
  if (rejectAll_) {
    int spans = 0;
    for (const auto& rs : request->resource_spans())
      for (const auto& ss : rs.scope_spans()) spans += ss.spans_size();
    response->mutable_partial_success()->set_rejected_spans(spans);
    response->mutable_partial_success()->set_error_message("not today");
  }
  return grpc::Status::OK;
}

std::vector<collector::ExportTraceServiceRequest> TraceSink::requests() {
  std::lock_guard l(mu_);
  return requests_;
}

std::vector<opentelemetry::proto::trace::v1::ResourceSpans> TraceSink::resourceSpans() {
  std::lock_guard l(mu_);
  std::vector<opentelemetry::proto::trace::v1::ResourceSpans> out;
  for (const auto& r : requests_)
    for (const auto& rs : r.resource_spans()) out.push_back(rs);
  return out;
}

void TraceSink::rejectAll() {
  std::lock_guard l(mu_);
  rejectAll_ = true;
}

}  // namespace platform::tracing::otlpgrpctest
