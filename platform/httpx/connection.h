// Inside the package: one connection's session, which the files session*.cpp implement together:
// session.cpp its course and the handler's run, session_read.cpp the reading of requests under the
// server's framing rules, limits and timeouts, session_write.cpp the writing of answers, and
// session_tls.cpp the start of a connection on a TLS port, which tells a TLS handshake from plain
// HTTP. The members are instantiated for the two streams (PlainSession, TlsSession) in the file
// that defines them.
#pragma once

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

#include "platform/httpx/hangup.h"
#include "platform/httpx/request_parser.h"
#include "platform/httpx/session.h"
#include "platform/memory/body_reservation.h"
#include "platform/memory/process_limit.h"

namespace platform::httpx {

namespace bhttp = boost::beast::http;

// How long a closing connection waits for the client to read the last answer and go (see
// Session::lingerClose). One whose request was answered before its body was read reads and drops
// what the client goes on sending, until kLingerGap passes without a byte or kLingerTime in all,
// so that a client still sending its body reads the answer rather than a reset.
inline constexpr std::chrono::milliseconds kLinger{500};
inline constexpr std::chrono::seconds kLingerGap{5};
inline constexpr std::chrono::seconds kLingerTime{30};
// Bytes read per wait for the start of a request.
inline constexpr size_t kFirstRead = 8192;
// Bytes of a body of declared length read at a time straight into the body, and the most bytes
// one read of a chunked body adds to what is buffered.
inline constexpr size_t kBodyStep = 65536;
// The most bytes of a body the loop reads for one connection before it lets the others have a
// turn.
inline constexpr size_t kBodyTurn = 16 * kBodyStep;
// How long a request whose body gets no reservation under the process's memory limit waits for
// the requests in flight to give some back, and how often it looks.
inline constexpr std::chrono::milliseconds kReserveWait{1000};
inline constexpr std::chrono::milliseconds kReserveRetry{10};
// How often a body that holds a large share of the process's limit while it arrives looks whether
// it is to give way to the first in the admission queue (see Session::watchGiveWay), and the rate below which
// it counts as slow to arrive, once a second has passed.
inline constexpr std::chrono::milliseconds kGiveWayLook{250};
inline constexpr size_t kSlowBodyRate = size_t{1} << 20;

// Whether an answer of this status carries a body (session_write.cpp).
bool bodyAllowed(int status);
// The head of an answer: the status line, the handler's header fields, and the framing fields that
// are the server's alone (session_write.cpp).
std::string answerHead(const Response& res, int version, bool close, bool keepAliveHeader);

template <class Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

// One connection. Waiting for and reading a request happen on its loop's thread; the handler runs
// there too for a small request (in place, see Loop), else on a worker thread. Where the handler
// ran, what of the answer the socket takes at once is sent (on a plain connection), and the
// connection goes back to its loop (at once when that thread drives it, else by a post), which
// sends the rest of the answer (always, on a TLS connection) and waits for the next request.
template <class Stream>
class Session : public ConnBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(std::shared_ptr<Server::Core> core, std::unique_ptr<Slot> slot, Stream stream,
          beast::flat_buffer buffer, std::string remote, std::string refusal = "")
      : core_(std::move(core)),
        slot_(std::move(slot)),
        stream_(std::move(stream)),
        buffer_(std::move(buffer)),
        remote_(std::move(remote)),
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
  // Starts a plain connection whose socket `fd` is in no poller yet on what has arrived of its
  // first request (session_read.cpp).
  void startArrived(int fd);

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

  // A connection a worker has is cut once it is back on its loop (see toLoop).
  void cut() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (self->onWorker_) {
        self->cutPending_ = true;
      } else {
        self->cutNow();
      }
    });
  }

  // Completes a TLS handshake that begins with the bytes already read, then serves
  // (session_tls.cpp).
  void handshake();

 private:
  // What follows a request head.
  enum class Next { Gone, Answer, Body, ContinueThenBody, WaitForReservation };

  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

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
    // The answer's count under the process's memory limit, until it is sent.
    memory::ExternalMemory hold;
    // The bytes the request's body buffer was taken for (0 for a body grown as it came): the
    // buffer, holding the answer, goes back to the pool for the next body of about that size.
    size_t bufferAsked = 0;
  };

  // A request taken from the parser, on its way to the handler.
  struct Pending {
    Request req;
    int version = 11;
    bool head = false;
  };

  // From a worker thread: hands the connection back to its loop, which goes on with `then`; a cut
  // asked for meanwhile is done first (`then` still runs, to end what the connection was doing).
  template <class Then>
  void toLoop(Then then) {
    net::post(stream_.get_executor(), [self = this->shared_from_this(), then = std::move(then)] {
      self->onWorker_ = false;
      if (std::exchange(self->cutPending_, false)) self->cutNow();
      then(*self);
    });
  }

  // From where the request ran: the connection goes back to its loop, which goes on with `then`:
  // here and now when this thread drives the loop (the request ran in place), else as toLoop
  // posts it. A connection whose request ran in place and held its loop until it was taken over
  // runs its next requests on workers.
  template <class Then>
  void handBack(Then then) {
    attach();
    const bool here = slot_->loop().drivenHere();
    if (std::exchange(inPlace_, false) && !here) slowInPlace_ = true;
    if (!here) return toLoop(std::move(then));
    onWorker_ = false;
    if (std::exchange(cutPending_, false)) cutNow();
    then(*this);
  }

  // Keeps the connection's loop running while a worker has the connection.
  auto keepLoop() {
    return net::prefer(slot_->loop().ioc.get_executor(), net::execution::outstanding_work.tracked);
  }

  int fd() { return detachedFd_ >= 0 ? detachedFd_ : lowest(stream_).socket().native_handle(); }

  enum class Sent { All, Partly, Failed };

  static beast::tcp_stream& lowest(Stream& s) { return beast::get_lowest_layer(s); }

  // The connection's course, and the handler's run (session.cpp).
  void abort();
  void cutNow();
  void waitUntil(std::optional<std::chrono::steady_clock::time_point> at);
  void expire(const std::optional<std::chrono::steady_clock::duration>& d);
  void dispatch();
  std::shared_ptr<Answer> respond(Pending& p);
  void runHooks(std::vector<std::function<void()>>& hooks);
  void serve(Pending p);
  void attach();
  void endRequest();
  void finish(bool again);

  // Reading requests (session_read.cpp).
  void newParser();
  void nextRequest();
  void watchIdle(std::chrono::steady_clock::time_point until);
  void begin();
  void expireHead();
  void readHead();
  boost::system::error_code feedHead();
  bool foldedHead();
  Next afterHead(boost::system::error_code ec);
  void afterBody(boost::system::error_code ec);
  void onHead(boost::system::error_code ec);
  void proceed(Next next);
  bool otherMajorVersion() const;
  void expireBody();
  void readBody();
  void onBody(boost::system::error_code ec);
  Next bodyNext() const;
  // Whether the body's reservation holds its next bytes (or, once whole, its request's work);
  // `refused` sets the body's error that its answer gives.
  enum class BodyReserve { held, wait, refused };
  BodyReserve reserveForBody(size_t incoming);
  bool bodySlow() const;
  void waitForReservation(Next then);
  void watchGiveWay();
  Next refuse(int status, std::string why);
  // The request read, into a request just made (take: into `p`, just made).
  void makeRequest(Request& req);
  void take(Pending& p);
  boost::system::error_code receive();
  bool directBody() const;
  net::mutable_buffer openBody();
  boost::system::error_code bodyArrived(size_t got);
  boost::system::error_code receiveBody();
  boost::system::error_code receiveInto(char* to, size_t room, size_t* got);
  const std::string& localAddress();
  bool bodyBuffered();
  template <class Done>
  boost::system::error_code parseArrived(Done done);
  bool serveInline(Pending* p);
  bool closeInline();
  // Whether the client sends nothing more: it asked for the connection's close with its request,
  // which was read whole, nothing after it. Its connection closes at once after the answer (the
  // close it would wait for follows anyway); otherwise the close waits for the client's end,
  // reading what comes meanwhile, lest unread bytes reset the connection before the answer is
  // read.
  bool clientDone() const { return clientCloses_ && !bodyLeft_ && buffer_.size() == 0; }

  // Writing answers (session_write.cpp).
  Sent sendArrived(Answer& out);
  void send(std::shared_ptr<Answer> out);
  size_t answerTaken(const Answer& out);
  void watchAnswerRate(const std::shared_ptr<Answer>& out);
  void sent(std::shared_ptr<Answer> out);
  void lingerClose();
  void drain();

  // TLS (session_tls.cpp).
  void reportHandshake(const boost::system::error_code& ec);

  std::shared_ptr<Server::Core> core_;
  std::unique_ptr<Slot> slot_;
  Stream stream_;
  // Watches the socket for the client going away while a handler runs; declared after the
  // stream, so that it goes before the socket closes.
  hangup::Watch hangup_;
  beast::flat_buffer buffer_;
  const std::string remote_;
  // The connection's own address, once asked for (see localAddress).
  std::string local_;
  // Set on a TLS port for a client that spoke plain HTTP: every request is refused with it.
  const std::string wrongProtocol_;
  std::optional<RequestParser> parser_;
  bool first_ = true;
  bool waiting_ = false;
  bool active_ = false;
  bool keepAlive_ = false;
  // The request being read asked for the connection's close (set once its head is judged).
  bool clientCloses_ = false;
  bool closeAfter_ = false;
  // The socket's descriptor while it is out of the poller (-1 otherwise): from the accept of a
  // connection whose first request came with it until the connection goes back to its loop.
  int detachedFd_ = -1;
  // The request handed over runs in place (see dispatch), and a request of the connection's held
  // its loop until it was taken over.
  bool inPlace_ = false;
  bool slowInPlace_ = false;
  // On the loop's thread: a worker has the connection (from dispatch until toLoop), and a cut
  // was asked for meanwhile.
  bool onWorker_ = false;
  bool cutPending_ = false;
  Error bodyError_;
  int refusedStatus_ = 0;
  std::string refusedReason_;
  // The answer being sent from the I/O threads, and the timer of its minimum rate.
  std::shared_ptr<Answer> sending_;
  std::optional<net::steady_timer> answerTimer_;
  // The timer of the idle limit between requests (see watchIdle), the time it is armed for, and
  // the present wait's limit.
  std::optional<net::steady_timer> idleTimer_;
  std::optional<std::chrono::steady_clock::time_point> idleArmed_;
  std::chrono::steady_clock::time_point idleUntil_;
  // When the head of the request being read began (its time limit runs from there).
  std::chrono::steady_clock::time_point headStart_;
  // How far the buffered head was checked for folded lines, from the buffer's start (max once its
  // end was seen), and whether one was found.
  size_t foldScan_ = 0;
  bool folded_ = false;
  // When the body of the request being read began to arrive.
  std::chrono::steady_clock::time_point bodyStart_;
  // The body's bytes before the room openBody opened at its end.
  size_t bodyFilled_ = 0;
  // The request's body under the process's memory limit with its work reservation beside it,
  // taken as the body arrives (memory::BodyReservation), until the request is handed over: the
  // body's count then stays here until the handler's answer takes its place, and the work
  // reservation goes to the handler with the request. The end of the wait for a reservation, and
  // the timer of that wait and of the look whether to give way.
  std::optional<memory::BodyReservation> reservation_;
  memory::ExternalMemory bodyExternal_;
  size_t bufferAsked_ = 0;      // the bytes the body's buffer was taken for (0: grown as it came)
  size_t workFor_ = 0;          // the body's bytes its work reservation was taken for
  bool headReserved_ = false;   // reserved at the head (all of the body as known or expected)
  bool bufferPooled_ = false;   // the body's buffer came from the pool (its pages written)
  std::optional<memory::Admission> admitted_;
  bool givingWay_ = false;  // the body is to give way: its read ends, and its request is refused
  bool watching_ = false;   // watchGiveWay's look is due
  // The last request was answered before its body was whole: the close lingers for the rest.
  bool bodyLeft_ = false;
  std::chrono::steady_clock::time_point lingerUntil_;
  std::optional<std::chrono::steady_clock::time_point> reserveUntil_;
  std::optional<net::steady_timer> reserveTimer_;
};

using PlainSession = Session<beast::tcp_stream>;
using TlsSession = Session<net::ssl::stream<beast::tcp_stream>>;

}  // namespace platform::httpx
