// One connection's session: requests read under the server's framing rules, limits and timeouts,
// the handler run on a worker thread, and the answers written; and the start of a connection on a
// TLS port, which tells a TLS handshake from plain HTTP.
#include "platform/httpx/session.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/httpx/fault.h"
#include "platform/httpx/hangup.h"
#include "platform/httpx/workers.h"
#include "platform/strings/growth.h"

namespace platform::httpx {

namespace bhttp = boost::beast::http;

// A string body whose reader appends what arrives. The library's own first opens room for it
// (zero-filling every byte) and then copies into it: for a body of megabytes that fill is a pass
// over memory of its own.
struct StringBody : bhttp::string_body {
  class reader {
   public:
    template <bool isRequest, class Fields>
    explicit reader(bhttp::header<isRequest, Fields>& /*head*/, value_type& b) : body_(b) {}

    // The room for a body of declared length is taken once its head is checked (with spare bytes
    // after it), not here.
    void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& ec) {
      ec = {};
      if (length && *length > body_.max_size()) ec = bhttp::error::buffer_overflow;
    }

    template <class ConstBufferSequence>
    size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
      const size_t extra = net::buffer_size(buffers);
      if (extra > body_.max_size() - body_.size()) {
        ec = bhttp::error::buffer_overflow;
        return 0;
      }
      ec = {};
      for (const auto b : beast::buffers_range_ref(buffers)) {
        const char* p = static_cast<const char*>(b.data());
        // Bytes received straight into the body's end are where they belong already.
        if (b.size() <= body_.size() && p == body_.data() + body_.size() - b.size()) continue;
        body_.append(p, b.size());
      }
      return extra;
    }

    void finish(boost::system::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using Parser = bhttp::request_parser<StringBody>;

namespace {

// How long a closing connection waits for the client to read the last answer and go (see
// Session::lingerClose).
constexpr std::chrono::milliseconds kLinger{500};
// Bytes read per wait for the start of a request.
constexpr size_t kFirstRead = 8192;
// Spare bytes reserved after a body of declared length: this many, and a share of the length.
constexpr size_t kBodySlack = 64;
constexpr size_t kBodySlackShare = 8;
// Bytes of a body of declared length read at a time straight into the body.
constexpr size_t kBodyStep = 65536;

// The path of a request target, percent-decoded and without the query; false when the target has
// no path (origin form "/...", absolute form "http://host/...", or "*") or holds a bad escape.
bool targetPath(std::string_view target, std::string* path, std::string* why) {
  if (target == "*") {
    *path = "*";
    return true;
  }
  if (!target.empty() && target.front() != '/') {
    // The absolute form: scheme "://" authority, then the path.
    const size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || scheme == 0) {
      *why = "invalid request target";
      return false;
    }
    const size_t slash = target.find_first_of("/?", scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    if (target.front() == '?') *path = "/";
  }
  if (target.empty()) {
    *why = "invalid request target";
    return false;
  }
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 2 >= target.size() ||
        !absl::ascii_isxdigit(static_cast<unsigned char>(target[i + 1])) ||
        !absl::ascii_isxdigit(static_cast<unsigned char>(target[i + 2]))) {
      *why = absl::StrCat("invalid URL escape \"", std::string(target.substr(i, 3)), "\"");
      return false;
    }
    const auto hex = [](char h) {
      return absl::ascii_isdigit(static_cast<unsigned char>(h))
                 ? h - '0'
                 : absl::ascii_tolower(static_cast<unsigned char>(h)) - 'a' + 10;
    };
    out.push_back(static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2])));
    i += 2;
  }
  if (path->empty()) *path = std::move(out);
  return true;
}

// Why the head of `msg` cannot be served, as (status, reason); status 0 when it can. The rules of
// HTTP/1.1 message framing: the body's length must be certain, so one Content-Length of digits or
// Transfer-Encoding "chunked" alone, never both; an HTTP/1.1 request names exactly one Host, a
// valid one.
std::pair<int, std::string> checkHead(const bhttp::request<StringBody>& msg) {
  if (msg.version() / 10 != 1) return {505, "unsupported protocol version"};
  if (msg.version() == 11) {
    const size_t hosts = msg.count(bhttp::field::host);
    if (hosts == 0) return {400, "missing required Host header"};
    if (hosts > 1) return {400, "too many Host headers"};
    // A host is a name or an address with an optional port: never empty, never with blanks.
    const std::string_view host = msg[bhttp::field::host];
    if (host.empty() || host.find_first_of(" \t") != std::string_view::npos) {
      return {400, "invalid Host header"};
    }
  }
  const size_t lengths = msg.count(bhttp::field::content_length);
  if (lengths > 1) return {400, "multiple Content-Length headers"};
  if (lengths == 1) {
    const std::string_view v = msg[bhttp::field::content_length];
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) {
          return absl::ascii_isdigit(static_cast<unsigned char>(c));
        })) {
      return {400, "bad Content-Length"};
    }
  }
  if (msg.count(bhttp::field::transfer_encoding) == 0) return {0, ""};
  if (lengths > 0) return {400, "both Content-Length and Transfer-Encoding"};
  if (msg.version() == 10) return {400, "Transfer-Encoding in an HTTP/1.0 request"};
  std::vector<std::string> codings;
  auto [first, last] = msg.equal_range(bhttp::field::transfer_encoding);
  for (auto f = first; f != last; ++f) {
    const std::string value(f->value());
    for (absl::string_view c : absl::StrSplit(value, ',')) {
      codings.emplace_back(absl::AsciiStrToLower(absl::StripAsciiWhitespace(c)));
    }
  }
  if (codings.empty() || codings.back() != "chunked") {
    return {400, "the final transfer coding is not chunked"};
  }
  if (codings.size() > 1) {
    return {501, absl::StrCat("unsupported transfer encoding: \"",
                              std::string(msg[bhttp::field::transfer_encoding]), "\"")};
  }
  return {0, ""};
}

// Header values go out on one line.
std::string oneLine(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

bool bodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

// The head of an answer: the status line, the handler's header fields, and the framing fields that
// are the server's alone.
std::string answerHead(const Response& res, int version, bool close, bool keepAliveHeader) {
  const int status = res.effectiveStatus();
  std::string head = absl::StrCat(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ", status, " ",
                                  std::string(statusText(status)), "\r\n");
  bool hasType = false;
  for (const auto& [name, value] : res.headers) {
    if (absl::EqualsIgnoreCase(name, "Content-Length") ||
        absl::EqualsIgnoreCase(name, "Transfer-Encoding") ||
        absl::EqualsIgnoreCase(name, "Connection")) {
      continue;
    }
    if (absl::EqualsIgnoreCase(name, "Content-Type")) {
      if (hasType) continue;
      hasType = true;
    }
    absl::StrAppend(&head, oneLine(name), ": ", oneLine(value), "\r\n");
  }
  if (bodyAllowed(status)) {
    if (!hasType && !res.body.empty()) {
      absl::StrAppend(&head, "Content-Type: text/plain; charset=utf-8\r\n");
    }
    absl::StrAppend(&head, "Content-Length: ", res.body.size(), "\r\n");
  }
  if (close) {
    absl::StrAppend(&head, "Connection: close\r\n");
  } else if (keepAliveHeader) {
    absl::StrAppend(&head, "Connection: keep-alive\r\n");
  }
  head.append("\r\n");
  return head;
}

template <class Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

// One connection. Waiting for and reading a request happen on the I/O threads (the connection's
// strand); the handler runs on a worker thread. On a plain connection the worker sends what of the
// answer the socket takes at once and, when that is all of it, goes on with the next request when
// it follows at once (serveInline); otherwise the connection returns to the I/O threads, which send
// the rest of the answer (always, on a TLS connection) and wait for the next request.
template <class Stream>
class Session : public ConnBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(std::shared_ptr<Server::Core> core, std::unique_ptr<Slot> slot, Stream stream,
          beast::flat_buffer buffer, std::string remote, std::string local,
          std::string refusal = "")
      : core_(std::move(core)),
        slot_(std::move(slot)),
        stream_(std::move(stream)),
        buffer_(std::move(buffer)),
        remote_(std::move(remote)),
        local_(std::move(local)),
        wrongProtocol_(std::move(refusal)) {
    headStart_ = slot_->since;
  }

  ~Session() override {
    if (detachedFd_ >= 0) ::close(detachedFd_);
    core_->forget(this);
  }

  // Starts on the first request; the head's deadline runs from the connection's start.
  void start() {
    slot_->enroll(this->weak_from_this());
    nextRequest();
  }

  void closeIfWaiting() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (self->waiting_) self->abort();
    });
  }

  void cutAnswer(uint64_t id) override {
    net::post(stream_.get_executor(), [self = this->shared_from_this(), id] {
      if (self->sending_ && self->sending_->held == id) self->cutNow();
    });
  }

  void cut() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->cutNow(); });
  }

  // Completes a TLS handshake that begins with the bytes already read, then serves.
  void handshake() {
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

 private:
  void reportHandshake(const boost::system::error_code& ec) {
    if (core_->stoppingFlag) return;
    std::string why = ec.message();
    if (ec == net::error::eof || ec == net::ssl::error::stream_truncated) why = "EOF";
    if (ec == beast::error::timeout) why = "i/o timeout";
    core_->report(absl::StrCat("http: TLS handshake error from ", remote_, ": ", why));
  }

  void abort() {
    boost::system::error_code ignored;
    lowest(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest(stream_).close();
  }

  // Closes with a reset: what the socket still holds to send is dropped with it.
  void cutNow() {
    boost::system::error_code ignored;
    lowest(stream_).socket().set_option(net::socket_base::linger(true, 0), ignored);
    lowest(stream_).close();
  }

  // The deadline of the present wait for the client, for the stream and for the slot (see
  // Server::Core::makeRoom).
  void waitUntil(std::optional<std::chrono::steady_clock::time_point> at) {
    if (at) {
      lowest(stream_).expires_at(*at);
    } else {
      lowest(stream_).expires_never();
    }
    slot_->due(at);
  }

  void expire(const std::optional<std::chrono::steady_clock::duration>& d) {
    if (d) {
      lowest(stream_).expires_after(*d);
    } else {
      lowest(stream_).expires_never();
    }
  }

  // Waits for the first bytes of the next request (at once when they are buffered already).
  void newParser() {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(
        std::min<size_t>(core_->options.maxHeaderBytes, std::numeric_limits<uint32_t>::max())));
    parser_->body_limit(boost::none);
    parser_->eager(true);
    foldScan_ = 0;
    folded_ = false;
  }

  void nextRequest() {
    newParser();
    if (buffer_.size() > 0) return begin();
    if (!core_->setWaiting(this, this->shared_from_this())) return abort();
    waiting_ = true;
    // The first request's head runs on the deadline set when the connection began.
    if (!first_) {
      std::optional<std::chrono::steady_clock::time_point> at;
      if (core_->idleLimit) at = std::chrono::steady_clock::now() + *core_->idleLimit;
      waitUntil(at);
    }
    stream_.async_read_some(
        buffer_.prepare(kFirstRead),
        [self = this->shared_from_this()](boost::system::error_code ec, size_t n) {
          self->waiting_ = false;
          if (ec) return self->abort();
          self->buffer_.commit(n);
          self->begin();
        });
  }

  void begin() {
    if (!core_->beginRequest(this, first_, &closeAfter_)) return abort();
    active_ = true;
    if (!first_) {
      headStart_ = std::chrono::steady_clock::now();
      expireHead();
    }
    readHead();
  }

  // The deadline of the head being read: the header limit under the present slot pressure,
  // counted from the head's start.
  void expireHead() {
    std::optional<std::chrono::steady_clock::time_point> at;
    if (const auto limit = core_->headerLimitNow()) at = headStart_ + *limit;
    waitUntil(at);
  }

  // Reads until the request's head is whole (on the deadline set before).
  void readHead() {
    const boost::system::error_code ec = feedHead();
    if (ec != bhttp::error::need_more) return onHead(ec);
    stream_.async_read_some(
        buffer_.prepare(kFirstRead),
        [self = this->shared_from_this()](boost::system::error_code e, size_t n) {
          self->buffer_.commit(n);
          if (e == net::error::eof) {
            e = self->parser_->got_some() ? bhttp::error::partial_message
                                          : bhttp::error::end_of_stream;
          }
          if (e) return self->onHead(e);
          // A head that keeps trickling in meets a limit that shrinks as the slots run out.
          if (self->core_->slotPressure() > 0) self->expireHead();
          self->readHead();
        });
  }

  // Hands the buffered bytes to the parser until the head is whole ({}), more bytes are needed
  // (need_more) or the head is refused. The raw bytes are checked for folded lines before the
  // parser sees them: it would join them.
  boost::system::error_code feedHead() {
    if (parser_->is_header_done()) return {};
    if (foldedHead()) {
      folded_ = true;
      return bhttp::error::bad_field;
    }
    if (buffer_.size() == 0) return bhttp::error::need_more;
    // The head alone: its caps are set before any of the body is taken.
    parser_->eager(false);
    boost::system::error_code ec;
    const size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    // The parser takes the lines of a head one by one as they are whole.
    if (foldScan_ != std::numeric_limits<size_t>::max()) foldScan_ -= std::min(foldScan_, used);
    if (ec) return ec;
    return parser_->is_header_done() ? boost::system::error_code() : bhttp::error::need_more;
  }

  // True when a line of the buffered head begins with a space or a tab (obs-fold: a header field
  // continued on the next line). The scan goes on from where it stopped and ends at the head's
  // empty line.
  bool foldedHead() {
    const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    for (size_t i = std::max<size_t>(foldScan_, 1); i < data.size(); ++i) {
      if (data[i - 1] != '\n') continue;
      if (data[i] == ' ' || data[i] == '\t') return true;
      if (data[i] == '\r' || data[i] == '\n') {
        // The empty line: what follows is the body.
        foldScan_ = std::numeric_limits<size_t>::max();
        return false;
      }
    }
    foldScan_ = std::max(foldScan_, data.size());
    return false;
  }

  // What follows a request head.
  enum class Next { Gone, Answer, Body, ContinueThenBody };

  // Judges the head just read (or the error reading it gave): refusals, the body's cap, and
  // whether a body follows.
  Next afterHead(boost::system::error_code ec) {
    if (folded_) return refuse(400, "obs-fold in a header field");
    if (ec) {
      // The client went away or ran out of time before its request was whole: nothing to answer.
      if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
          ec == net::error::eof || ec == beast::error::timeout ||
          ec.category() != bhttp::make_error_code(bhttp::error::end_of_stream).category()) {
        return Next::Gone;
      }
      if (ec == bhttp::error::header_limit) return refuse(431, "request header too large");
      if (ec == bhttp::error::bad_version && otherMajorVersion()) {
        return refuse(505, "unsupported protocol version");
      }
      return refuse(400, ec.message());
    }
    if (!wrongProtocol_.empty()) return refuse(400, wrongProtocol_);
    auto [status, why] = checkHead(parser_->get());
    if (status != 0) return refuse(status, why);
    keepAlive_ = parser_->keep_alive();
    if (parser_->is_done()) return Next::Answer;
    const auto declared = parser_->content_length();
    const size_t cap = core_->options.maxBodyBytes;
    if (cap != 0 && declared && *declared > cap) {
      // Not read at all: the connection closes after the answer.
      bodyError_ = errors::make("http: request body too large");
      return Next::Answer;
    }
    if (cap != 0) parser_->body_limit(cap);
    // Room after a body of known length lets a handler parse the body in place (JSON parsers read
    // a little past the end of their text), and write in its storage an answer somewhat larger
    // than the body once the body is read.
    if (declared) {
      const auto length = static_cast<size_t>(*declared);
      parser_->get().body().reserve(length + length / kBodySlackShare + kBodySlack);
    }
    bodyStart_ = std::chrono::steady_clock::now();
    const auto& msg = parser_->get();
    if (msg.version() == 11 &&
        absl::EqualsIgnoreCase(std::string(msg[bhttp::field::expect]), "100-continue")) {
      return Next::ContinueThenBody;
    }
    return Next::Body;
  }

  // The body ended with `ec`: the read error the handler is told of.
  void afterBody(boost::system::error_code ec) {
    if (!ec) return;
    if (ec == bhttp::error::body_limit) {
      bodyError_ = errors::make("http: request body too large");
    } else if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
               ec == net::error::eof) {
      bodyError_ = errors::make("unexpected EOF");
    } else if (ec == beast::error::timeout) {
      bodyError_ = errors::make(absl::StrCat("read tcp ", local_, "->", remote_, ": i/o timeout"));
    } else if (ec.category() == bhttp::make_error_code(bhttp::error::body_limit).category()) {
      bodyError_ = errors::make("malformed chunked encoding");
    } else {
      bodyError_ =
          errors::make(absl::StrCat("read tcp ", local_, "->", remote_, ": ", ec.message()));
    }
  }

  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

  void onHead(boost::system::error_code ec) {
    waitUntil(std::nullopt);
    proceed(afterHead(ec));
  }

  // On the I/O threads: what follows a head that was judged.
  void proceed(Next next) {
    switch (next) {
      case Next::Gone:
        return finish(false);
      case Next::Answer:
        return dispatch();
      case Next::Body:
        return readBody();
      case Next::ContinueThenBody:
        expire(core_->writeLimit);
        net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                         [self = this->shared_from_this()](boost::system::error_code e, size_t) {
                           if (e) return self->finish(false);
                           // The client sends its body once it has read this.
                           self->bodyStart_ = std::chrono::steady_clock::now();
                           self->readBody();
                         });
        return;
    }
  }

  // True when the request line names HTTP of another major version ("HTTP/2.0").
  bool otherMajorVersion() const {
    const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const std::string_view line = data.substr(0, data.find("\r\n"));
    const size_t sp = line.rfind(' ');
    if (sp == std::string_view::npos) return false;
    const std::string_view v = line.substr(sp + 1);
    return v.size() == 8 && v.substr(0, 5) == "HTTP/" && absl::ascii_isdigit(v[5]) && v[6] == '.' &&
           absl::ascii_isdigit(v[7]) && v[5] != '1';
  }

  // The deadline of the next bytes of a body: the read limit from now and, once the grace period
  // has passed, the time by which the bytes received so far meet the minimum rate (which rises as
  // the connection slots run out).
  void expireBody() {
    using clock = std::chrono::steady_clock;
    std::optional<clock::time_point> at;
    if (core_->readLimit) at = clock::now() + *core_->readLimit;
    const size_t rate = core_->minBodyRate();
    if (rate != 0) {
      const double seconds =
          static_cast<double>(parser_->get().body().size()) / static_cast<double>(rate);
      const auto due = bodyStart_ + absl::ToChronoNanoseconds(core_->options.bodyRateGrace) +
                       std::chrono::duration_cast<clock::duration>(
                           std::chrono::duration<double>(std::min(seconds, 1e9)));
      if (!at || due < *at) at = due;
    }
    waitUntil(at);
  }

  void readBody() {
    expireBody();
    bhttp::async_read_some(stream_, buffer_, *parser_,
                           [self = this->shared_from_this()](boost::system::error_code ec, size_t) {
                             self->onBody(ec);
                           });
  }

  void onBody(boost::system::error_code ec) {
    waitUntil(std::nullopt);
    if (!ec && !parser_->is_done()) return readBody();
    afterBody(ec);
    dispatch();
  }

  Next refuse(int status, std::string why) {
    refusedStatus_ = status;
    refusedReason_ = std::move(why);
    return Next::Answer;
  }

  // The request as the handler sees it.
  Request makeRequest() {
    Request req;
    auto& msg = parser_->get();
    const std::string_view target(msg.target());
    if (!target.empty()) {
      req.method = std::string(msg.method_string());
      req.target = std::string(target);
      req.proto = absl::StrCat("HTTP/", msg.version() / 10, ".", msg.version() % 10);
      std::string why;
      if (!targetPath(target, &req.path, &why) && refusedStatus_ == 0) {
        refusedStatus_ = 400;
        refusedReason_ = why;
      }
    }
    for (const auto& f : msg) {
      req.headers.emplace(std::string(f.name_string()), std::string(f.value()));
    }
    if (refusedStatus_ == 0) req.body = std::move(msg.body());
    req.bodyError = bodyError_;
    req.refusedStatus = refusedStatus_;
    req.refusedReason = refusedReason_;
    req.remoteAddr = remote_;
    req.ctx = RequestContext::background().withCancel();
    return req;
  }

  struct Answer {
    std::string head;
    std::string body;
    bool close = false;
    bool ok = false;
    size_t written = 0;
    // The handler's afterWrite hooks, run on a worker once the answer is out, and the request's
    // context, cancelled after them.
    std::vector<std::function<void()>> hooks;
    RequestContext ctx;
    // When the answer was ready, and its place among the answers sent from the I/O threads (see
    // Server::Core::holdAnswer; 0 while it has none).
    std::chrono::steady_clock::time_point ready;
    uint64_t held = 0;
  };

  // A request taken from the parser, on its way to the handler.
  struct Pending {
    Request req;
    int version = 11;
    bool head = false;
  };

  Pending take() {
    Pending p;
    p.req = makeRequest();
    closeAfter_ = closeAfter_ || !keepAlive_ || refusedStatus_ != 0 || bodyError_;
    p.version = parser_->get().version();
    p.head = parser_->get().method() == bhttp::verb::head;
    parser_.reset();
    return p;
  }

  // Hands the request to a worker thread, which runs the handler.
  void dispatch() {
    auto p = std::make_shared<Pending>(take());
    detach();
    // The tracked executor keeps the I/O threads running while the worker has the request.
    core_->runHandler(
        [self = this->shared_from_this(), p,
         work = net::prefer(core_->ioc.get_executor(), net::execution::outstanding_work.tracked)] {
          self->serve(std::move(*p));
        });
  }

  // Runs the handler; the answer to send, with the hooks to run once it is sent.
  std::shared_ptr<Answer> respond(Pending& p) {
    Request& req = p.req;
    Response res;
    try {
      // A client that goes away before its answer is written cancels the request's work. One that
      // sent its next request already (bytes read or, on a plain connection, still unread) and
      // closed its sending side still waits for the answers.
      const auto watching =
          buffer_.size() == 0 ? hangup::watch(fd(), req.ctx, !kIsTls<Stream>) : nullptr;
      core_->handler(req, res);
    } catch (...) {
      core_->report(fault::report(std::current_exception()));
      res = Response();
      res.status = 500;
    }
    if (req.refusedStatus != 0) {
      auto keep = std::move(res.afterWrite);
      res = Response();
      refusalAnswer(req, res);
      res.afterWrite = std::move(keep);
    }
    const bool close = closeAfter_ || core_->stoppingFlag ||
                       absl::EqualsIgnoreCase(res.header("Connection"), "close");
    auto out = std::make_shared<Answer>();
    out->head = answerHead(res, p.version, close, p.version == 10 && !close);
    if (!p.head && bodyAllowed(res.effectiveStatus())) out->body = std::move(res.body);
    out->close = close;
    out->hooks = std::move(res.afterWrite);
    out->ctx = req.ctx;
    return out;
  }

  void runHooks(std::vector<std::function<void()>>& hooks) {
    for (auto& hook : hooks) {
      try {
        if (hook) hook();
      } catch (...) {
        core_->report(fault::report(std::current_exception()));
      }
    }
  }

  // On the worker thread: the handler, then the answer. On a plain connection the worker sends
  // what the socket takes at once; when that is the whole answer, the connection is served on from
  // this thread while its client keeps sending requests at once (see serveInline). Whatever is
  // left, and every answer on a TLS connection, goes out from the I/O threads: a client slow to
  // take its answer holds no thread.
  void serve(Pending p) {
    for (;;) {
      auto out = respond(p);
      if (out->hooks.empty()) out->ctx.cancel();
      out->ready = std::chrono::steady_clock::now();
      if constexpr (!kIsTls<Stream>) {
        const Sent sent = sendArrived(*out);
        if (sent != Sent::Partly) {
          out->ok = sent == Sent::All;
          if (!out->ok) out->body = std::string();
          runHooks(out->hooks);
          out->ctx.cancel();
          const bool keep = out->ok && !out->close;
          // The answer is out: its storage goes before the next request's body is read.
          out.reset();
          if (!keep) {
            attach();
            return net::post(stream_.get_executor(),
                             [self = this->shared_from_this()] { self->finish(false); });
          }
          if (!serveInline(&p)) return;
          continue;
        }
        attach();
      }
      net::post(stream_.get_executor(), [self = this->shared_from_this(), out = std::move(out)] {
        self->send(out);
      });
      return;
    }
  }

  // How long a worker that answered on a plain connection waits for the next request there
  // before the connection goes back to waiting on the I/O threads.
  static constexpr int kGraceMillis = 2;

  int fd() { return detachedFd_ >= 0 ? detachedFd_ : lowest(stream_).socket().native_handle(); }

  // While a worker has a plain connection, its socket is out of the I/O threads' poller: the worker
  // waits on it by itself, and each segment the client sends would otherwise wake an I/O thread
  // for nothing. It goes back (attach) before the connection returns to the I/O threads. On a
  // failure the socket stays where it is.
  void detach() {
    if constexpr (!kIsTls<Stream>) {
      auto& socket = lowest(stream_).socket();
      boost::system::error_code ec;
      // The connection's protocol, asked of the socket once.
      if (!protocol_) {
        const tcp protocol = socket.local_endpoint(ec).protocol();
        if (ec) return;
        protocol_ = protocol;
      }
      const int fd = socket.release(ec);
      if (ec) return;
      detachedFd_ = fd;
    }
  }

  void attach() {
    if (detachedFd_ < 0) return;
    const int fd = std::exchange(detachedFd_, -1);
    boost::system::error_code ec;
    lowest(stream_).socket().assign(*protocol_, fd, ec);
    // Not taken back: the connection ends, as its socket stays closed to the I/O threads.
    if (ec) ::close(fd);
  }

  enum class Sent { All, Partly, Failed };

  // Sends what of the answer the socket takes now, from this thread, without waiting.
  Sent sendArrived(Answer& out) {
    const size_t total = out.head.size() + out.body.size();
    while (out.written < total) {
      iovec iov[2];
      int n = 0;
      if (out.written < out.head.size()) {
        iov[n++] = {out.head.data() + out.written, out.head.size() - out.written};
        if (!out.body.empty()) iov[n++] = {out.body.data(), out.body.size()};
      } else {
        const size_t off = out.written - out.head.size();
        iov[n++] = {out.body.data() + off, out.body.size() - off};
      }
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = n;
      const ssize_t w = ::sendmsg(fd(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        out.written += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Sent::Partly;
      return Sent::Failed;
    }
    return Sent::All;
  }

  // Waits until the socket is ready for `events` or `d` passes (false then); no limit without d.
  bool waitFd(short events, const std::optional<std::chrono::steady_clock::duration>& d) {
    const int ms = d ? static_cast<int>(std::max<int64_t>(
                           1, std::chrono::ceil<std::chrono::milliseconds>(*d).count()))
                     : -1;
    pollfd pfd{fd(), events, 0};
    for (;;) {
      const int rc = ::poll(&pfd, 1, ms);
      if (rc > 0) return true;
      if (rc == 0) return false;
      if (errno != EINTR) return false;
    }
  }

  // Reads what the client sent and has arrived into the buffer, without waiting (would_block when
  // nothing has).
  boost::system::error_code receive() {
    auto space = buffer_.prepare(65536);
    size_t got = 0;
    auto ec = receiveInto(static_cast<char*>(space.data()), space.size(), &got);
    buffer_.commit(got);
    return ec;
  }

  // Reads the next bytes of a body of declared length that have arrived, the read buffer being
  // empty, straight into the body: room is opened there without being written, and the parser is
  // handed the bytes where they lie (the body's reader keeps them in place).
  boost::system::error_code receiveBody() {
    std::string& body = parser_->get().body();
    const size_t filled = body.size();
    const size_t room =
        static_cast<size_t>(std::min<uint64_t>(*parser_->content_length_remaining(), kBodyStep));
    strings::resizeForOverwrite(body, filled + room);
    size_t got = 0;
    auto ec = receiveInto(body.data() + filled, room, &got);
    body.resize(filled + got);
    if (ec) return ec;
    const size_t used = parser_->put(net::buffer(body.data() + filled, got), ec);
    if (!ec && used != got) ec = bhttp::error::bad_content_length;
    return ec;
  }

  // Reads at most `room` bytes that have arrived to `to` (*got of them), without waiting.
  boost::system::error_code receiveInto(char* to, size_t room, size_t* got) {
    for (;;) {
      const ssize_t n = ::recv(fd(), to, room, MSG_DONTWAIT);
      if (n > 0) {
        *got = static_cast<size_t>(n);
        return {};
      }
      if (n == 0) return net::error::eof;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return net::error::would_block;
      return boost::system::error_code(errno, boost::system::system_category());
    }
  }

  // Feeds the parser what has arrived until `done` holds: would_block when more must arrive first.
  template <class Done>
  boost::system::error_code parseArrived(Done done) {
    for (;;) {
      if (done()) return {};
      if (!parser_->is_header_done()) {
        const auto ec = feedHead();
        if (ec && ec != bhttp::error::need_more) return ec;
      } else if (buffer_.size() > 0) {
        boost::system::error_code ec;
        const size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec && ec != bhttp::error::need_more) return ec;
        if (!ec && used > 0) continue;
      }
      if (done()) return {};
      // Once the head of a request with a declared body length is read, the rest of the body goes
      // straight into the body.
      const bool direct = parser_->is_header_done() && !parser_->chunked() &&
                          parser_->content_length_remaining().value_or(0) > 0 &&
                          buffer_.size() == 0;
      boost::system::error_code ec = direct ? receiveBody() : receive();
      if (ec == net::error::eof) {
        return parser_->got_some() ? bhttp::error::partial_message : bhttp::error::end_of_stream;
      }
      if (ec) return ec;
    }
  }

  // The request is over: the connection's state for the next one.
  void endRequest() {
    if (active_) {
      active_ = false;
      core_->endRequest();
    }
    bodyError_ = Error();
    refusedStatus_ = 0;
    refusedReason_.clear();
  }

  // On the worker thread, after an answer on a plain kept-alive connection: serves the next request
  // here when it has wholly arrived (the client sent it at once). Otherwise the connection goes
  // back to the I/O threads, which read the rest of a request begun here or wait for the next one
  // (false then, also when the connection closes).
  bool serveInline(Pending* p) {
    endRequest();
    first_ = false;
    const auto back = [this](auto then) {
      attach();
      net::post(stream_.get_executor(), [self = this->shared_from_this(), then] { then(*self); });
      return false;
    };
    const auto close = [](Session& s) { s.finish(false); };
    if (buffer_.size() == 0) {
      if (!waitFd(POLLIN, std::chrono::milliseconds(kGraceMillis))) {
        return back([](Session& s) { s.nextRequest(); });
      }
      const auto ec = receive();
      if (ec == net::error::would_block) return back([](Session& s) { s.nextRequest(); });
      if (ec) return back(close);
    }
    newParser();
    if (!core_->beginRequest(this, false, &closeAfter_)) return back(close);
    active_ = true;
    auto ec = parseArrived([this] { return parser_->is_header_done(); });
    if (ec == net::error::would_block) {
      // The head's time runs from here.
      return back([](Session& s) {
        s.headStart_ = std::chrono::steady_clock::now();
        s.expireHead();
        s.readHead();
      });
    }
    Next next = afterHead(ec);
    if (next == Next::Gone) return back(close);
    // The client waits for the interim answer before it sends the body.
    if (next == Next::ContinueThenBody)
      return back([](Session& s) { s.proceed(Next::ContinueThenBody); });
    if (next == Next::Body) {
      parser_->eager(true);
      ec = parseArrived([this] { return parser_->is_done(); });
      if (ec == net::error::would_block) return back([](Session& s) { s.readBody(); });
      afterBody(ec);
    }
    *p = take();
    return true;
  }

  // On the I/O threads: sends the rest of the answer. Each wait for the client to take bytes is
  // bounded by the write limit, and the client must take the answer at the minimum rate (see
  // watchAnswerRate); its bytes count under the bound of the answers held so.
  void send(std::shared_ptr<Answer> out) {
    const size_t total = out->head.size() + out->body.size();
    if (out->written == total) {
      out->ok = true;
      return sent(std::move(out));
    }
    if (out->held == 0) {
      sending_ = out;
      out->held = core_->holdAnswer(this->shared_from_this(), total);
      watchAnswerRate(out);
    }
    std::array<net::const_buffer, 2> bufs;
    if (out->written < out->head.size()) {
      bufs[0] = net::buffer(out->head.data() + out->written, out->head.size() - out->written);
      bufs[1] = net::buffer(out->body);
    } else {
      const size_t off = out->written - out->head.size();
      bufs[0] = net::buffer(out->body.data() + off, out->body.size() - off);
    }
    expire(core_->writeLimit);
    stream_.async_write_some(
        bufs, [self = this->shared_from_this(), out](boost::system::error_code ec, size_t w) {
          self->lowest(self->stream_).expires_never();
          if (ec) return self->sent(out);
          out->written += w;
          self->send(out);
        });
  }

  // The bytes of the answer being sent that its client has acknowledged: those written less those
  // still queued on the socket.
  size_t answerTaken(const Answer& out) {
    int queued = 0;
    if (::ioctl(lowest(stream_).socket().native_handle(), SIOCOUTQ, &queued) != 0) queued = 0;
    return out.written - std::min(out.written, static_cast<size_t>(std::max(queued, 0)));
  }

  // Checks, whenever it is due, that the client has taken the answer at the minimum rate since it
  // was ready (after the grace period), and closes the connection when it has not.
  void watchAnswerRate(const std::shared_ptr<Answer>& out) {
    const size_t rate = core_->options.minAnswerBytesPerSecond;
    if (rate == 0) return;
    using clock = std::chrono::steady_clock;
    const double seconds = static_cast<double>(answerTaken(*out)) / static_cast<double>(rate);
    const auto due = out->ready + absl::ToChronoNanoseconds(core_->options.answerRateGrace) +
                     std::chrono::duration_cast<clock::duration>(
                         std::chrono::duration<double>(std::min(seconds, 1e9)));
    if (due <= clock::now()) return cutNow();
    slot_->due(due);
    if (!answerTimer_) answerTimer_.emplace(stream_.get_executor());
    answerTimer_->expires_at(due);
    answerTimer_->async_wait([self = this->shared_from_this(), out](boost::system::error_code ec) {
      if (ec || self->sending_ != out) return;
      self->watchAnswerRate(out);
    });
  }

  // On the I/O threads: the answer is out, or sending it failed. The hooks run on a worker, and
  // the connection goes on once they have.
  void sent(std::shared_ptr<Answer> out) {
    if (out->held != 0) {
      core_->releaseAnswer(out->held);
      sending_.reset();
      if (answerTimer_) answerTimer_->cancel();
      slot_->due(std::nullopt);
    }
    // The answer's memory goes now, also when it is gone with the connection.
    out->head = std::string();
    out->body = std::string();
    const bool again = out->ok && !out->close;
    if (out->hooks.empty()) return finish(again);
    core_->runHandler(
        [self = this->shared_from_this(), out = std::move(out), again,
         work = net::prefer(core_->ioc.get_executor(), net::execution::outstanding_work.tracked)] {
          self->runHooks(out->hooks);
          out->ctx.cancel();
          net::post(self->stream_.get_executor(), [self, again] { self->finish(again); });
        });
  }

  static beast::tcp_stream& lowest(Stream& s) { return beast::get_lowest_layer(s); }

  // The request is over: on to the next one, or close.
  void finish(bool again) {
    endRequest();
    if (!again || closeAfter_) return lingerClose();
    first_ = false;
    if (buffer_.capacity() > 4 * kFirstRead && buffer_.size() == 0) buffer_.shrink_to_fit();
    nextRequest();
  }

  // Closes so that the last answer reaches the client: the sending side first, then whatever
  // the client still sends is read and dropped for a short while (closing with unread bytes would
  // reset the connection and could destroy the answer on its way).
  void lingerClose() {
    // Closing anyway: the first to go when room must be made.
    slot_->due(std::chrono::steady_clock::now());
    lowest(stream_).expires_after(kLinger);
    if constexpr (kIsTls<Stream>) {
      stream_.async_shutdown(
          [self = this->shared_from_this()](boost::system::error_code) { self->abort(); });
    } else {
      boost::system::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      drain();
    }
  }

  void drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(16384), [self = this->shared_from_this()](
                                                        boost::system::error_code ec, size_t) {
      if (ec) return self->abort();
      self->drain();
    });
  }

  std::shared_ptr<Server::Core> core_;
  std::unique_ptr<Slot> slot_;
  Stream stream_;
  beast::flat_buffer buffer_;
  const std::string remote_, local_;
  // Set on a TLS port for a client that spoke plain HTTP: every request is refused with it.
  const std::string wrongProtocol_;
  std::optional<Parser> parser_;
  bool first_ = true;
  bool waiting_ = false;
  bool active_ = false;
  bool keepAlive_ = false;
  bool closeAfter_ = false;
  // The socket's descriptor while it is out of the poller (-1 otherwise), and its protocol.
  int detachedFd_ = -1;
  std::optional<tcp> protocol_;
  Error bodyError_;
  int refusedStatus_ = 0;
  std::string refusedReason_;
  // The answer being sent from the I/O threads, and the timer of its minimum rate.
  std::shared_ptr<Answer> sending_;
  std::optional<net::steady_timer> answerTimer_;
  // When the head of the request being read began (its time limit runs from there).
  std::chrono::steady_clock::time_point headStart_;
  // How far the buffered head was checked for folded lines, from the buffer's start (max once its
  // end was seen), and whether one was found.
  size_t foldScan_ = 0;
  bool folded_ = false;
  // When the body of the request being read began to arrive.
  std::chrono::steady_clock::time_point bodyStart_;
};

using PlainSession = Session<beast::tcp_stream>;
using TlsSession = Session<net::ssl::stream<beast::tcp_stream>>;

// The start of a connection on a TLS port: a TLS handshake goes to a TLS session, plain HTTP to a
// session that refuses it.
class Detector : public ConnBase, public std::enable_shared_from_this<Detector> {
 public:
  Detector(std::shared_ptr<Server::Core> core, std::unique_ptr<Slot> slot, beast::tcp_stream stream,
           std::string remote, std::string local)
      : core_(std::move(core)),
        slot_(std::move(slot)),
        stream_(std::move(stream)),
        remote_(std::move(remote)),
        local_(std::move(local)) {}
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
          std::move(buffer_), remote_, local_);
      return s->handshake();
    }
    auto s = std::make_shared<PlainSession>(core_, std::move(slot_), std::move(stream_),
                                            std::move(buffer_), remote_, local_,
                                            "client sent an HTTP request to an HTTPS server");
    s->start();
  }

  std::shared_ptr<Server::Core> core_;
  std::unique_ptr<Slot> slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string remote_, local_;
};

}  // namespace

void serveConnection(std::shared_ptr<Server::Core> core, std::unique_ptr<Slot> slot,
                     beast::tcp_stream stream, std::string remote, std::string local) {
  if (core->sslContext) {
    std::make_shared<Detector>(std::move(core), std::move(slot), std::move(stream),
                               std::move(remote), std::move(local))
        ->start();
    return;
  }
  std::make_shared<PlainSession>(std::move(core), std::move(slot), std::move(stream),
                                 beast::flat_buffer(), std::move(remote), std::move(local))
      ->start();
}

}  // namespace platform::httpx
