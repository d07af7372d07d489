#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <absl/time/clock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"

namespace morvex::components::lookupprocessor::lookuptest {

struct HTTPServer::Impl {
  std::unique_ptr<httplib::Server> server;
};

HTTPServer::HTTPServer(HTTPHandler handler, const Certs* certs, bool requireClientCert,
                       std::string cert, std::string key)
    : impl_(std::make_unique<Impl>()), handler_(std::move(handler)), tls_(certs != nullptr) {
  if (certs) {
    if (cert.empty()) {
      cert = certs->serverCert;
      key = certs->serverKey;
    }
    impl_->server = std::make_unique<httplib::SSLServer>(
        cert.c_str(), key.c_str(), requireClientCert ? certs->caCert.c_str() : nullptr);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  impl_->server->set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        HTTPRequest r;
        r.method = req.method;
        r.target = req.target;
        r.path = req.path;
        r.params.insert(req.params.begin(), req.params.end());
        r.headers.insert(req.headers.begin(), req.headers.end());
        r.at = absl::Now();
        {
          std::lock_guard l(mu_);
          seen_.push_back(r);
        }
        HTTPAnswer a = handler_(r);
        for (absl::Time until = absl::Now() + a.delay; absl::Now() < until && !stopping_;)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.status = a.status;
        for (const auto& [k, v] : a.headers) res.set_header(k, v);
        res.set_content(a.body, a.contentType.c_str());
        return httplib::Server::HandlerResponse::Handled;
      });
  port_ = impl_->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) ADD_FAILURE() << "test HTTP server did not bind";
  thread_ = std::thread([this] { impl_->server->listen_after_bind(); });
  for (int i = 0; i < 400 && !impl_->server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

HTTPServer::~HTTPServer() {
  stopping_ = true;
  impl_->server->stop();
  thread_.join();
}

void HTTPServer::capAtTLS12() {
  if (auto* tls = dynamic_cast<httplib::SSLServer*>(impl_->server.get())) {
    SSL_CTX_set_max_proto_version(tls->ssl_context(), TLS1_2_VERSION);
  }
}

std::string HTTPServer::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<HTTPRequest> HTTPServer::requests() const {
  std::lock_guard l(mu_);
  return seen_;
}

}  // namespace morvex::components::lookupprocessor::lookuptest
