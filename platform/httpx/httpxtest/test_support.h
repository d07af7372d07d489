// Helpers for tests of HTTP servers: a server running on a loopback port, a small HTTP/1.1 client,
// raw exchanges of bytes, a certificate authority made with OpenSSL, and a small TLS client.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/httpx/server.h"

namespace platform::httpx::testing {

// A server on 127.0.0.1 with a free port, serving on a thread of its own.
class RunningServer {
 public:
  // Listens on `address` (a free port of 127.0.0.1 by default).
  explicit RunningServer(Handler handler, ServerOptions options = {},
                         const std::string& address = "127.0.0.1:0") {
    auto listener = Listener::listen(address);
    EXPECT_TRUE(listener.ok()) << listener.error().text();
    auto server = Server::create(std::move(*listener), std::move(handler), std::move(options));
    EXPECT_TRUE(server.ok()) << server.error().text();
    server_ = std::move(*server);
    thread_ = std::thread([this] { serveResult_ = server_->serve(); });
  }
  // A test that cares about the shutdown result calls stop() itself.
  ~RunningServer() { errors::discard(stop()); }

  Server& server() { return *server_; }
  int port() const { return server_->port(); }

  // Shuts down with `ctx` and waits for serve() to return; the shutdown result.
  Error stop(const RequestContext& ctx = RequestContext::background()) {
    if (!thread_.joinable()) return {};
    Error e = server_->shutdown(ctx);
    thread_.join();
    return e;
  }
  const Error& serveResult() const { return serveResult_; }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  Error serveResult_;
};

// An answer as a client received it.
struct ClientResponse {
  int status = 0;
  Headers headers;
  std::string body;

  std::string header(std::string_view name) const { return headerValue(headers, name); }
  bool hasHeader(std::string_view name) const { return headers.find(name) != headers.end(); }
};

// A small HTTP/1.1 client for tests, over one connection that is kept alive between requests
// when asked to (and reopened when the server closed it).
class Client {
 public:
  Client(std::string host, int port) : host_(std::move(host)), port_(port) {}

  void keepAlive(bool on) { keepAlive_ = on; }
  // Limits each wait to connect, send or receive (30 s by default).
  void timeoutSeconds(int s) { timeoutSeconds_ = s; }

  // One request; nullopt when the connection or the exchange failed. `chunked` sends the body
  // with chunked framing instead of a Content-Length.
  std::optional<ClientResponse> send(const std::string& method, const std::string& target,
                                     const Headers& headers = {}, const std::string& body = "",
                                     bool chunked = false) {
    namespace bhttp = boost::beast::http;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool reused = socket_.has_value();
      if (!socket_ && !connect()) return std::nullopt;
      bhttp::request<bhttp::string_body> req;
      req.method_string(method);
      req.target(target);
      req.version(11);
      req.set(bhttp::field::host, host_);
      for (const auto& [name, value] : headers) req.insert(name, value);
      if (!keepAlive_ && req.find(bhttp::field::connection) == req.end()) {
        req.set(bhttp::field::connection, "close");
      }
      req.body() = body;
      if (chunked) {
        req.chunked(true);
      } else if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        req.content_length(body.size());
      }
      boost::system::error_code ec;
      bhttp::write(*socket_, req, ec);
      bhttp::response_parser<bhttp::string_body> parser;
      parser.body_limit(boost::none);
      parser.skip(method == "HEAD");
      if (!ec) bhttp::read(*socket_, buffer_, parser, ec);
      if (ec) {
        socket_.reset();
        buffer_.clear();
        // A kept-alive connection the server closed meanwhile: once more on a new one.
        if (reused) continue;
        return std::nullopt;
      }
      ClientResponse out;
      auto& res = parser.get();
      out.status = static_cast<int>(res.result_int());
      for (const auto& f : res)
        out.headers.emplace(std::string(f.name_string()), std::string(f.value()));
      out.body = std::move(res.body());
      if (!keepAlive_ || !res.keep_alive()) {
        socket_.reset();
        buffer_.clear();
      }
      return out;
    }
    return std::nullopt;
  }

  std::optional<ClientResponse> get(const std::string& target, const Headers& headers = {}) {
    return send("GET", target, headers);
  }
  std::optional<ClientResponse> post(const std::string& target, const std::string& body,
                                     const std::string& contentType, Headers headers = {}) {
    headers.emplace("Content-Type", contentType);
    return send("POST", target, headers, body);
  }

 private:
  bool connect() {
    socket_.emplace(io_);
    boost::system::error_code ec;
    boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address(host_, ec),
                                      static_cast<uint16_t>(port_));
    if (ec) return false;
    socket_->open(ep.protocol(), ec);
    if (ec) return false;
    timeval tv{timeoutSeconds_, 0};
    ::setsockopt(socket_->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(socket_->native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    socket_->connect(ep, ec);
    if (ec) {
      socket_.reset();
      return false;
    }
    return true;
  }

  std::string host_;
  int port_;
  bool keepAlive_ = false;
  int timeoutSeconds_ = 30;
  boost::asio::io_context io_;
  std::optional<boost::asio::ip::tcp::socket> socket_;
  boost::beast::flat_buffer buffer_;
};

// A connection to 127.0.0.1:port of raw bytes; -1 when it cannot be made. Waits for answers are
// limited to `timeoutSeconds`. With `source` (another loopback address, "127.0.0.2") the
// connection comes from there, as another client's would.
// Whether the server has closed `fd` (what arrived before is read and dropped); does not wait.
inline bool closedByServer(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }
}

// A body's length and a hash of its bytes, ended by ';'.
inline std::string digest(const std::string& body) {
  uint64_t sum = 1469598103934665603ull;
  for (unsigned char c : body) sum = (sum ^ c) * 1099511628211ull;
  return std::to_string(body.size()) + ":" + std::to_string(sum) + ";";
}

// Polls `ready` every 20 ms until it holds or `seconds` pass. The bounds given are many times what
// a loaded machine needs; they only end a test that fails.
template <class Ready>
bool eventually(Ready ready, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline int rawConnect(int port, int timeoutSeconds = 10, const char* source = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (source != nullptr) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{timeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What arrives on `fd` until the peer closes (or the wait limit passes); `closed` tells which.
inline std::string rawReadAll(int fd, bool* closed = nullptr) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) out.append(buf, static_cast<size_t>(n));
  if (closed) *closed = n == 0 || (n < 0 && errno == ECONNRESET);
  return out;
}

// Sends `bytes` on a new connection to 127.0.0.1:port and returns everything that comes back
// until the server closes (or 10 s pass).
inline std::string rawExchange(int port, const std::string& bytes) {
  const int fd = rawConnect(port);
  if (fd < 0) return "";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out = rawReadAll(fd);
  ::close(fd);
  return out;
}

// A temporary directory removed with its files at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "httpx_XXXXXX";
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

struct KeyAndCert {
  KeyPtr key{nullptr, &EVP_PKEY_free};
  CertPtr cert{nullptr, &X509_free};
};

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `cn`: a CA when `ca`, otherwise a leaf for "localhost" and 127.0.0.1 with the
// extended key usage `eku` ("clientAuth", "serverAuth", or none when empty). Self-signed when
// `issuer` is null.
inline KeyAndCert makeCert(const std::string& cn, bool ca, const std::string& eku,
                           const KeyAndCert* issuer) {
  static std::atomic<long> serial{1};
  KeyAndCert out;
  out.key.reset(EVP_EC_gen("P-256"));
  out.cert.reset(X509_new());
  X509* x = out.cert.get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, out.key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509* issuerCert = issuer ? issuer->cert.get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(issuerCert));
  addExtension(x, issuerCert, NID_subject_key_identifier, "hash");
  if (ca) {
    addExtension(x, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(x, issuerCert, NID_basic_constraints, "CA:FALSE");
    addExtension(x, issuerCert, NID_key_usage, "critical,digitalSignature");
    addExtension(x, issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    if (!eku.empty()) addExtension(x, issuerCert, NID_ext_key_usage, eku.c_str());
  }
  if (issuer) addExtension(x, issuerCert, NID_authority_key_identifier, "keyid:always");
  X509_sign(x, issuer ? issuer->key.get() : out.key.get(), EVP_sha256());
  return out;
}

inline void writeCert(const std::string& path, const KeyAndCert& kc) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  PEM_write_X509(f, kc.cert.get());
  std::fclose(f);
}

inline void writeKey(const std::string& path, const KeyAndCert& kc) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  PEM_write_PrivateKey(f, kc.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

struct TlsClientOptions {
  int maxVersion = 0;  // e.g. TLS1_2_VERSION; 0: no limit
  std::string caFile;
  std::string certFile, keyFile;
};

// Sends `request` over TLS to 127.0.0.1:port and reads until the server closes; what it answered,
// or none when the connection, the handshake or the exchange failed.
inline std::optional<std::string> tlsExchange(int port, const std::string& request,
                                              const TlsClientOptions& o) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                        &SSL_CTX_free);
  if (o.maxVersion) SSL_CTX_set_max_proto_version(ctx.get(), o.maxVersion);
  if (!o.caFile.empty()) SSL_CTX_load_verify_locations(ctx.get(), o.caFile.c_str(), nullptr);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (!o.certFile.empty()) {
    SSL_CTX_use_certificate_chain_file(ctx.get(), o.certFile.c_str());
    SSL_CTX_use_PrivateKey_file(ctx.get(), o.keyFile.c_str(), SSL_FILETYPE_PEM);
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  SSL* ssl = SSL_new(ctx.get());
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, "localhost");
  SSL_set1_host(ssl, "localhost");
  std::optional<std::string> answer;
  if (SSL_connect(ssl) == 1 &&
      SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
    answer.emplace();
    char buf[4096];
    int n;
    while ((n = SSL_read(ssl, buf, sizeof(buf))) > 0) answer->append(buf, n);
  }
  SSL_free(ssl);
  ::close(fd);
  ERR_clear_error();
  return answer;
}

// One "GET path" over TLS to 127.0.0.1:port; the answer's status, or -1 when the connection, the
// handshake or the exchange failed.
inline int tlsGet(int port, const std::string& path, const TlsClientOptions& o) {
  const auto answer = tlsExchange(
      port, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", o);
  if (!answer || answer->rfind("HTTP/1.1 ", 0) != 0 || answer->size() < 12) return -1;
  return std::atoi(answer->substr(9, 3).c_str());
}

}  // namespace platform::httpx::testing
