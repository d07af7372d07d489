// The start of a connection on a TLS port, which tells a TLS handshake from plain HTTP, the
// handshake itself, and the start of every connection just accepted.
#include <absl/strings/str_cat.h>
#include <unistd.h>

#include "platform/httpx/connection.h"

namespace platform::httpx {

// Completes a TLS handshake that begins with the bytes already read, then serves.
template <class Stream>
void Session<Stream>::handshake() {
  if constexpr (kIsTls<Stream>) {
    slot_->enroll(this->weak_from_this());
    if (!core_->setWaiting(this, this->shared_from_this())) return abort();
    waiting_ = true;
    stream_.async_handshake(
        net::ssl::stream_base::server, buffer_.data(),
        [self = this->shared_from_this()](boost::system::error_code ec, size_t used) {
          self->waiting_ = false;
          if (ec) {
            self->reportHandshake(ec);
            return self->abort();
          }
          self->buffer_.consume(used);
          self->nextRequest();
        });
  }
}

template <class Stream>
void Session<Stream>::reportHandshake(const boost::system::error_code& ec) {
  if (core_->stoppingFlag) return;
  std::string why = ec.message();
  if (ec == net::error::eof || ec == net::ssl::error::stream_truncated) why = "EOF";
  if (ec == beast::error::timeout) why = "i/o timeout";
  core_->report(absl::StrCat("http: TLS handshake error from ", remote_, ": ", why));
}

template void PlainSession::handshake();
template void TlsSession::handshake();
template void PlainSession::reportHandshake(const boost::system::error_code& ec);
template void TlsSession::reportHandshake(const boost::system::error_code& ec);

namespace {

// The start of a connection on a TLS port: a TLS handshake goes to a TLS session, plain HTTP to a
// session that refuses it.
class Detector : public ConnBase, public std::enable_shared_from_this<Detector> {
 public:
  Detector(std::shared_ptr<Server::Core> core, std::unique_ptr<Slot> slot, beast::tcp_stream stream,
           std::string remote)
      : core_(std::move(core)),
        slot_(std::move(slot)),
        stream_(std::move(stream)),
        remote_(std::move(remote)) {}
  ~Detector() override { core_->forget(this); }

  void start() {
    slot_->enroll(weak_from_this());
    if (!core_->setWaiting(this, shared_from_this())) return stream_.close();
    beast::async_detect_ssl(stream_, buffer_,
                            [self = shared_from_this()](boost::system::error_code ec, bool tls) {
                              self->onDetect(ec, tls);
                            });
  }

  void closeIfWaiting() override {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->stream_.close(); });
  }

  void cut() override { closeIfWaiting(); }

 private:
  void onDetect(boost::system::error_code ec, bool tls) {
    core_->forget(this);
    if (ec) return stream_.close();
    if (tls) {
      auto s = std::make_shared<TlsSession>(
          core_, std::move(slot_),
          net::ssl::stream<beast::tcp_stream>(std::move(stream_), *core_->sslContext),
          std::move(buffer_), remote_);
      return s->handshake();
    }
    auto s = std::make_shared<PlainSession>(core_, std::move(slot_), std::move(stream_),
                                            std::move(buffer_), remote_,
                                            "client sent an HTTP request to an HTTPS server");
    s->start();
  }

  std::shared_ptr<Server::Core> core_;
  std::unique_ptr<Slot> slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string remote_;
};

}  // namespace

void serveConnection(std::shared_ptr<Server::Core> core, std::unique_ptr<Slot> slot,
                     beast::tcp_stream stream, int fd, std::string remote) {
  if (core->sslContext) {
    if (adopt(stream.socket(), core->protocol, fd)) {
      ::close(fd);
      return;
    }
    std::make_shared<Detector>(std::move(core), std::move(slot), std::move(stream),
                               std::move(remote))
        ->start();
    return;
  }
  std::make_shared<PlainSession>(std::move(core), std::move(slot), std::move(stream),
                                 beast::flat_buffer(), std::move(remote))
      ->startArrived(fd);
}

}  // namespace platform::httpx
