// Test support: an OTLP/gRPC trace endpoint on a loopback port that keeps what it receives.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"

namespace platform::tracing::otlpgrpctest {

namespace collector = opentelemetry::proto::collector::trace::v1;

class TraceSink final : public collector::TraceService::Service {
 public:
  TraceSink();
  ~TraceSink() override;

  grpc::Status Export(grpc::ServerContext*, const collector::ExportTraceServiceRequest* request,
                      collector::ExportTraceServiceResponse* response) override;

  // "127.0.0.1:<port>".
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<collector::ExportTraceServiceRequest> requests();
  // Every resource of every request, in arrival order.
  std::vector<opentelemetry::proto::trace::v1::ResourceSpans> resourceSpans();
  // From now on every span is reported back as rejected (a partial success).
  void rejectAll();

 private:
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
  std::mutex mu_;
  bool rejectAll_ = false;                                      // guarded by mu_
  std::vector<collector::ExportTraceServiceRequest> requests_;  // guarded by mu_
};

}  // namespace platform::tracing::otlpgrpctest
