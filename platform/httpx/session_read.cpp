// Reading a request under the server's framing rules, limits and timeouts: on the I/O threads,
// and on a worker thread for the next request that followed an answer at once.
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/httpx/connection.h"
#include "platform/httpx/sockets.h"
#include "platform/memory/process_limit.h"
#include "platform/memory/buffers.h"
#include "platform/strings/growth.h"

namespace platform::httpx {

namespace {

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

}  // namespace

// Waits for the first bytes of the next request (at once when they are buffered already).
template <class Stream>
void Session<Stream>::newParser() {
  parser_.emplace(static_cast<uint32_t>(
      std::min<size_t>(core_->options.maxHeaderBytes, std::numeric_limits<uint32_t>::max())));
  parser_->eager(true);
  foldScan_ = 0;
  folded_ = false;
  clientCloses_ = false;
  reserveUntil_.reset();
  reservation_.reset();
  admitted_.reset();
  workFor_ = 0;
  headReserved_ = false;
  bufferPooled_ = false;
  givingWay_ = false;
}

template <class Stream>
void Session<Stream>::nextRequest() {
  newParser();
  // A kept-alive connection idles from now until its next head is whole; a new one from when its
  // slot says.
  const auto now = std::chrono::steady_clock::now();
  if (!first_) slot_->idle(now);
  if (buffer_.size() > 0) return begin();
  if (!core_->setWaiting(this, this->shared_from_this())) return abort();
  waiting_ = true;
  // The first request's head runs on the deadline set when the connection began; the next one
  // must begin within the idle limit, which shrinks as the slots run out (see watchIdle).
  if (!first_) {
    std::optional<std::chrono::steady_clock::time_point> at;
    if (const auto limit = core_->idleLimitNow()) at = now + *limit;
    lowest(stream_).expires_never();
    slot_->due(at);
    if (at) watchIdle(*at);
  }
  stream_.async_read_some(buffer_.prepare(kFirstRead), [self = this->shared_from_this()](
                                                           boost::system::error_code ec, size_t n) {
    self->waiting_ = false;
    if (ec) return self->abort();
    self->buffer_.commit(n);
    self->begin();
  });
}

// The idle limit of a kept-alive connection waiting for its next request, by a timer of its own
// that is armed once for many requests: a wait that ends before `until` leaves it as it is, and
// when it goes off for a connection that waits still, it closes the connection once the present
// wait's limit has passed and else is armed again for it. A limit earlier than the one armed (the
// slots running out) arms it anew.
template <class Stream>
void Session<Stream>::watchIdle(std::chrono::steady_clock::time_point until) {
  idleUntil_ = until;
  if (idleArmed_ && *idleArmed_ <= until) return;
  if (!idleTimer_) idleTimer_.emplace(stream_.get_executor());
  idleArmed_ = until;
  idleTimer_->expires_at(until);
  // The timer lives with the session, which it does not keep alive.
  idleTimer_->async_wait([weak = this->weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->idleArmed_.reset();
    if (!self->waiting_) return;
    if (std::chrono::steady_clock::now() >= self->idleUntil_) return self->abort();
    self->watchIdle(self->idleUntil_);
  });
}

// On the loop's thread, as a plain connection begins: its socket `fd` joins the loop's poller only
// once the loop waits on it. What has arrived of the first request is read at once (a client
// sends it as it connects), and a request whose head, and body when it has one, came whole goes
// to a worker from here, its socket never in the poller.
template <class Stream>
void Session<Stream>::startArrived(int fd) {
  detachedFd_ = fd;
  slot_->enroll(this->weak_from_this());
  size_t got = 0;
  receiveInto(static_cast<char*>(buffer_.prepare(kFirstRead).data()), kFirstRead, &got);
  buffer_.commit(got);
  // Nothing yet (or the client closed, or failed): the loop waits for it.
  if (got == 0) {
    attach();
    return nextRequest();
  }
  // As begin() and onHead() go for a request read on the loop.
  newParser();
  core_->beginRequest(this, first_, &closeAfter_);
  active_ = true;
  const boost::system::error_code ec = feedHead();
  if (ec == bhttp::error::need_more) {
    attach();
    return readHead();
  }
  waitUntil(std::nullopt);
  slot_->idle(std::nullopt);
  const Next next = slot_->chosen() ? Next::Gone : afterHead(ec);
  if (next != Next::Answer && !(next == Next::Body && bodyBuffered())) attach();
  proceed(next);
}

template <class Stream>
void Session<Stream>::begin() {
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
template <class Stream>
void Session<Stream>::expireHead() {
  std::optional<std::chrono::steady_clock::time_point> at;
  if (const auto limit = core_->headerLimitNow()) at = headStart_ + *limit;
  waitUntil(at);
}

// Reads until the request's head is whole (on the deadline set before).
template <class Stream>
void Session<Stream>::readHead() {
  const boost::system::error_code ec = feedHead();
  if (ec != bhttp::error::need_more) return onHead(ec);
  stream_.async_read_some(buffer_.prepare(kFirstRead), [self = this->shared_from_this()](
                                                           boost::system::error_code e, size_t n) {
    self->buffer_.commit(n);
    if (e == net::error::eof) {
      e = self->parser_->got_some() ? bhttp::error::partial_message : bhttp::error::end_of_stream;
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
template <class Stream>
boost::system::error_code Session<Stream>::feedHead() {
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
template <class Stream>
bool Session<Stream>::foldedHead() {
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

// Judges the head just read (or the error reading it gave): refusals, the body's cap, and
// whether a body follows.
template <class Stream>
auto Session<Stream>::afterHead(boost::system::error_code ec) -> Next {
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
  auto [status, why] = parser_->check();
  if (status != 0) return refuse(status, why);
  keepAlive_ = parser_->keep_alive();
  clientCloses_ = !keepAlive_;
  if (parser_->is_done()) return Next::Answer;
  const auto declared = parser_->content_length();
  const size_t cap = core_->options.maxBodyBytes;
  if (cap != 0 && declared && *declared > cap) {
    // Not read at all: the connection closes after the answer.
    bodyError_ = errors::make("http: request body too large");
    return Next::Answer;
  }
  if (cap != 0) parser_->body_limit(cap);
  bodyStart_ = std::chrono::steady_clock::now();
  switch (reserveForBody(buffer_.size() + kBodyStep)) {
    case BodyReserve::held:
      return bodyNext();
    case BodyReserve::wait:
      return Next::WaitForReservation;
    case BodyReserve::refused:
      break;
  }
  // Refused before any of the body is read: the connection closes after the answer, reading
  // and dropping what the client goes on sending meanwhile (lingerClose).
  return Next::Answer;
}

// What follows a head whose body has its reservation.
template <class Stream>
auto Session<Stream>::bodyNext() const -> Next {
  if (parser_->version() == 11 && absl::EqualsIgnoreCase(parser_->expect(), "100-continue")) {
    return Next::ContinueThenBody;
  }
  return Next::Body;
}

namespace {
// The size of the last chunked body read whole: the next chunked body is expected to be as large
// (a client sends bodies of one size), and takes its reservation at its head as a body of
// declared length does.
std::atomic<size_t> lastChunkedBody{0};
}  // namespace

// The body's reservation under the process's memory limit (memory::BodyReservation), in the
// admission queue with the other requests, before its bytes are read. At its head, a body of
// declared length reserves all of itself and its request's work at once, and a chunked body as
// much as the chunked body before it; one that arrives slowly gives back all but what has arrived
// (watchGiveWay), and then, as a chunked body larger than expected does, reserves the rest as it
// arrives: its buffer what it will hold after its next read of up to `incoming` bytes, its work
// what that much of the body needs. Once the body is whole, its request reserves the work of all
// of it. A body of declared length is read into a buffer of its whole reservation (from the pool,
// or new, whose pages count once they are written); a chunked one grows its buffer by a half
// before a read that would not fit. A body that could not be served even alone is refused as soon
// as its size says so, and a request that can run only alone reserves no work until its body is
// whole.
template <class Stream>
auto Session<Stream>::reserveForBody(size_t incoming) -> BodyReserve {
  if (bodyError_) return BodyReserve::refused;
  std::string& body = parser_->body();
  if (!reservation_) reservation_.emplace();
  const size_t limit = memory::processLimit();
  const auto refuse = [&](Error why) {
    bodyError_ = std::move(why);
    return BodyReserve::refused;
  };
  const auto reserve = [&](size_t bodyBytes, size_t workFor, size_t total) {
    switch (reservation_->reserve(bodyBytes, workFor, total, bodySlow())) {
      case memory::BodyReservation::Status::held:
        workFor_ = std::max(workFor_, workFor);
        return BodyReserve::held;
      case memory::BodyReservation::Status::wait:
        return BodyReserve::wait;
      case memory::BodyReservation::Status::giveWay:
        break;
    }
    return refuse(memory::processMemoryFull());
  };
  const auto totalFor = [](size_t bytes) {
    return memory::bodyBufferBytes(bytes) + memory::workReservation(bytes);
  };
  const bool whole = parser_->is_done();
  if (const auto declared = parser_->content_length()) {
    const auto length = static_cast<size_t>(*declared);
    // Room after a body of known length lets a handler parse the body in place (JSON parsers read
    // a little past the end of their text), and write in its storage an answer somewhat larger
    // than the body once the body is read.
    const size_t asked = memory::bodyBufferBytes(length);
    if (bufferAsked_ == 0) {
      if (memory::beyondLimit(length)) return refuse(memory::beyondProcessLimit(asked + length));
      // The parser is new and has read the head alone: its body is empty.
      auto kept = memory::takePooledBuffer(asked, reservation_->body());
      bufferPooled_ = kept.has_value();
      body = kept ? std::move(*kept) : memory::freshBuffer(asked);
      bufferAsked_ = asked;
    }
    const size_t total = asked + memory::workReservation(length);
    // A request that can run only alone holds its body's bytes, and its work reservation once the
    // body is whole: held for it meanwhile, it would keep the others waiting as long as it does.
    const bool aloneOnly = total > limit;
    if (!headReserved_ && !aloneOnly) {
      const BodyReserve room = reserve(asked, length, total);
      headReserved_ = room == BodyReserve::held;
      return room;
    }
    const size_t step = std::max(asked / 8, size_t{1} << 20);
    const size_t need = whole ? length : std::min(length, body.size() + incoming);
    const size_t ahead = whole ? length : std::min(length, (need + step - 1) / step * step);
    const size_t workFor = whole || !aloneOnly ? ahead : 0;
    if (workFor <= workFor_ && reservation_->body().bytes() >= std::min(asked, need)) {
      return BodyReserve::held;
    }
    return reserve(std::min(asked, std::max(ahead, reservation_->body().bytes())), workFor, total);
  }
  const size_t size = body.size();
  if (whole) {
    if (memory::beyondLimit(size)) {
      return refuse(memory::beyondProcessLimit(memory::bodyBufferBytes(size) + size));
    }
    lastChunkedBody.store(size, std::memory_order_relaxed);
    if (workFor_ >= size) {
      // Expected larger than it came: the rest goes back.
      reservation_->shrink(body.capacity(), size);
      workFor_ = size;
      return BodyReserve::held;
    }
    return reserve(body.capacity(), size, totalFor(size));
  }
  if (!headReserved_) {
    // At its head, a chunked body reserves as much as the chunked body before it (clients send
    // bodies of one size), as a body of declared length reserves its own.
    const size_t expected = lastChunkedBody.load(std::memory_order_relaxed);
    if (expected > kBodyStep && totalFor(expected) <= limit) {
      const size_t room = memory::bodyBufferBytes(expected);
      const BodyReserve taken = reserve(room, expected, totalFor(expected));
      if (taken != BodyReserve::held) return taken;
      body.reserve(room);
      reservation_->body().set(body.capacity());
    }
    headReserved_ = true;
  }
  if (body.capacity() - size >= incoming) return BodyReserve::held;
  if (memory::beyondLimit(size + incoming)) {
    return refuse(memory::beyondProcessLimit(memory::bodyBufferBytes(size + incoming) + size + incoming));
  }
  size_t wanted = std::max(body.capacity() + body.capacity() / 2, size_t{kBodyStep});
  // No more than the body's cap allows, and the bytes that arrive pass the cap to be refused.
  if (const size_t cap = core_->options.maxBodyBytes; cap != 0) wanted = std::min(wanted, cap);
  wanted = std::max(wanted, size + incoming);
  // While the storage moves, the old one and the new one are both held.
  const bool aloneOnly = totalFor(wanted) > limit;
  const BodyReserve room =
      reserve(body.capacity() + wanted, aloneOnly ? 0 : size + incoming, totalFor(wanted));
  if (room != BodyReserve::held) return room;
  body.reserve(wanted);
  reservation_->body().set(body.capacity());
  return BodyReserve::held;
}

// Whether the body arrives slowly: below kSlowBodyRate on average, once kGiveWayLook has passed.
template <class Stream>
bool Session<Stream>::bodySlow() const {
  const auto elapsed = std::chrono::steady_clock::now() - bodyStart_;
  if (elapsed < kGiveWayLook) return false;
  return static_cast<double>(parser_->body().size()) <
         std::chrono::duration<double>(elapsed).count() * static_cast<double>(kSlowBodyRate);
}

// On the I/O threads: waits, for up to kReserveWait in all, for the reservation of the request's
// body (or, `then` being Next::Answer, of its work once the body is whole); then goes on with
// `then`, or, when the wait ends without one, answers the request with the service's memory taken (what is
// left of the body unread, the connection closing after the answer).
template <class Stream>
void Session<Stream>::waitForReservation(Next then) {
  // The socket waits in the poller (it may be cut meanwhile), also when it came with a whole
  // request (startArrived).
  attach();
  const BodyReserve room = reserveForBody(buffer_.size() + kBodyStep);
  if (room == BodyReserve::held) {
    reserveUntil_.reset();
    return proceed(then);
  }
  if (room == BodyReserve::refused) return dispatch();
  const auto now = std::chrono::steady_clock::now();
  if (!reserveUntil_) reserveUntil_ = now + kReserveWait;
  const auto& length = parser_->content_length();
  const bool small = memory::Ticket::isSmall(
      length ? memory::bodyBufferBytes(*length) + memory::workReservation(*length)
             : memory::bodyBufferBytes(parser_->body().size()) + memory::workReservation(parser_->body().size()));
  if (now >= *reserveUntil_ || reservation_->oldestPastLimit(small)) {
    bodyError_ = memory::processMemoryFull();
    return dispatch();
  }
  if (!reserveTimer_) reserveTimer_.emplace(stream_.get_executor());
  reserveTimer_->expires_after(kReserveRetry);
  reserveTimer_->async_wait([self = this->shared_from_this(), then](boost::system::error_code) {
    self->waitForReservation(then);
  });
}

// On the I/O threads, while a body that holds a large share of the process's limit arrives: looks
// every kGiveWayLook whether it arrives slowly, and then gives back all but the reservation of what has
// arrived (the rest it takes as it comes); and whether it is to give way to the first in the
// admission queue (being slow, or the youngest holding a reservation), and then ends the read
// under way, its request refused.
template <class Stream>
void Session<Stream>::watchGiveWay() {
  if (!reservation_ || memory::processLimit() == SIZE_MAX ||
      reservation_->bytes() < memory::processLimit() / memory::Ticket::kSlowShare) {
    return;
  }
  if (!reserveTimer_) reserveTimer_.emplace(stream_.get_executor());
  reserveTimer_->expires_after(kGiveWayLook);
  watching_ = true;
  reserveTimer_->async_wait([self = this->shared_from_this()](boost::system::error_code ec) {
    self->watching_ = false;
    // Not while a worker reads the body (it goes back to the loop, which looks again), nor once
    // the body is whole or its request went on.
    if (ec || self->onWorker_ || !self->reservation_ || !self->parser_ ||
        self->parser_->is_done() || self->bodyError_) {
      return;
    }
    const bool slow = self->bodySlow();
    if (slow) {
      // The reservation of what has arrived and of the next step: its storage (all of a pooled buffer,
      // written before) and its work's share.
      const size_t arrived = self->parser_->body().size() + kBodyStep;
      const size_t body = self->bufferPooled_ ? self->reservation_->body().bytes()
                                          : std::min(arrived, self->reservation_->body().bytes());
      const size_t workFor = std::min(arrived, self->workFor_);
      self->reservation_->shrink(body, workFor);
      self->workFor_ = workFor;
    }
    if (self->reservation_->mustGiveWay(slow)) {
      self->givingWay_ = true;
      boost::system::error_code ignored;
      lowest(self->stream_).socket().cancel(ignored);
      return;
    }
    self->watchGiveWay();
  });
}

// The body ended with `ec`: the read error the handler is told of.
template <class Stream>
void Session<Stream>::afterBody(boost::system::error_code ec) {
  if (!ec) return;
  if (ec == bhttp::error::body_limit) {
    bodyError_ = errors::make("http: request body too large");
  } else if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
             ec == net::error::eof) {
    bodyError_ = errors::make("unexpected EOF");
  } else if (ec == beast::error::timeout) {
    bodyError_ =
        errors::make(absl::StrCat("read tcp ", localAddress(), "->", remote_, ": i/o timeout"));
  } else if (ec.category() == bhttp::make_error_code(bhttp::error::body_limit).category()) {
    bodyError_ = errors::make("malformed chunked encoding");
  } else {
    bodyError_ =
        errors::make(absl::StrCat("read tcp ", localAddress(), "->", remote_, ": ", ec.message()));
  }
}

template <class Stream>
void Session<Stream>::onHead(boost::system::error_code ec) {
  waitUntil(std::nullopt);
  slot_->idle(std::nullopt);
  // Chosen to make room before its head was whole: it closes rather than begin to be served.
  if (slot_->chosen()) return proceed(Next::Gone);
  proceed(afterHead(ec));
}

// On the I/O threads: what follows a head that was judged.
template <class Stream>
void Session<Stream>::proceed(Next next) {
  switch (next) {
    case Next::Gone:
      return finish(false);
    case Next::Answer:
      return dispatch();
    case Next::Body:
      return readBody();
    case Next::WaitForReservation:
      return waitForReservation(bodyNext());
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
template <class Stream>
bool Session<Stream>::otherMajorVersion() const {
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
template <class Stream>
void Session<Stream>::expireBody() {
  using clock = std::chrono::steady_clock;
  std::optional<clock::time_point> at;
  if (core_->readLimit) at = clock::now() + *core_->readLimit;
  const size_t rate = core_->minBodyRate();
  if (rate != 0) {
    const double seconds = static_cast<double>(parser_->body().size()) / static_cast<double>(rate);
    const auto due = bodyStart_ + absl::ToChronoNanoseconds(core_->options.bodyRateGrace) +
                     std::chrono::duration_cast<clock::duration>(
                         std::chrono::duration<double>(std::min(seconds, 1e9)));
    if (!at || due < *at) at = due;
  }
  waitUntil(at);
}

template <class Stream>
void Session<Stream>::readBody() {
  // A read adds at most the buffered bytes and a step to a chunked body.
  switch (reserveForBody(buffer_.size() + kBodyStep)) {
    case BodyReserve::held:
      break;
    case BodyReserve::wait:
      return waitForReservation(Next::Body);
    case BodyReserve::refused:
      return dispatch();
  }
  expireBody();
  if (!watching_) watchGiveWay();
  // A wait that runs out closes the socket: the address the read error names is asked before.
  if (!bodyBuffered()) localAddress();
  if (!directBody()) {
    if (Parser* beast = parser_->beast()) {
      bhttp::async_read_some(stream_, buffer_, *beast,
                             [self = this->shared_from_this()](boost::system::error_code ec,
                                                               size_t) { self->onBody(ec); });
      return;
    }
    // A body of declared length after a plain head: what of it is buffered first, then the rest
    // straight into the body.
    boost::system::error_code ec;
    buffer_.consume(parser_->put(buffer_.data(), ec));
    return onBody(ec);
  }
  // The rest of a body of declared length arrives straight into the body, a step at a time.
  const net::mutable_buffer room = openBody();
  stream_.async_read_some(
      room, [self = this->shared_from_this()](boost::system::error_code ec, size_t n) {
        auto put = self->bodyArrived(n);
        if (ec == net::error::eof) ec = bhttp::error::partial_message;
        // On a plain connection, what more of the body has arrived meanwhile is taken now, without
        // waiting, so that a client sending fast costs one loop turn for many steps; at most
        // kBodyTurn bytes, so that the loop's other connections get their turns meanwhile.
        if constexpr (!kIsTls<Stream>) {
          if (!ec && !put) {
            const size_t until = self->parser_->body().size() + kBodyTurn;
            put = self->parseArrived(
                [&p = *self->parser_, until] { return p.is_done() || p.body().size() >= until; });
            if (put == net::error::would_block) put = {};
          }
        }
        self->onBody(ec ? ec : put);
      });
}

template <class Stream>
void Session<Stream>::onBody(boost::system::error_code ec) {
  waitUntil(std::nullopt);
  if (givingWay_) {
    // Its reservation goes to the first in the admission queue: the request is refused, the rest
    // of its body unread.
    bodyError_ = memory::processMemoryFull();
    return dispatch();
  }
  if (!ec && !parser_->is_done()) return readBody();
  afterBody(ec);
  // A whole body takes its request's work reservation before the request is handed over.
  if (!bodyError_) {
    switch (reserveForBody(0)) {
      case BodyReserve::held:
        break;
      case BodyReserve::wait:
        return waitForReservation(Next::Answer);
      case BodyReserve::refused:
        break;
    }
  }
  dispatch();
}

template <class Stream>
auto Session<Stream>::refuse(int status, std::string why) -> Next {
  refusedStatus_ = status;
  refusedReason_ = std::move(why);
  return Next::Answer;
}

// The request as the handler sees it.
template <class Stream>
void Session<Stream>::makeRequest(Request& req) {
  std::string target = parser_->target();
  if (!target.empty()) {
    const unsigned version = parser_->version();
    req.method = parser_->method();
    req.proto = version == 11   ? "HTTP/1.1"
                : version == 10 ? "HTTP/1.0"
                                : absl::StrCat("HTTP/", version / 10, ".", version % 10);
    std::string why;
    if (!targetPath(target, &req.path, &why) && refusedStatus_ == 0) {
      refusedStatus_ = 400;
      refusedReason_ = why;
    }
    req.target = std::move(target);
  }
  req.headers = parser_->takeFields();
  if (refusedStatus_ == 0) req.body = std::move(parser_->body());
  req.bodyError = bodyError_;
  if (reservation_) {
    bodyExternal_ = std::move(reservation_->body());
    if (!bodyError_ && refusedStatus_ == 0) admitted_.emplace(reservation_->takeWork());
    reservation_.reset();
  }
  if (admitted_) req.admitted = std::make_shared<memory::Admission>(std::move(*admitted_));
  admitted_.reset();
  req.bodyHeld = bodyExternal_.bytes();
  req.refusedStatus = refusedStatus_;
  req.refusedReason = refusedReason_;
  req.remoteAddr = remote_;
  req.ctx = RequestContext::background().withCancel();
}

template <class Stream>
void Session<Stream>::take(Pending& p) {
  makeRequest(p.req);
  closeAfter_ = closeAfter_ || !keepAlive_ || refusedStatus_ != 0 || bodyError_;
  bodyLeft_ = !parser_->is_done();
  p.version = static_cast<int>(parser_->version());
  p.head = parser_->isHead();
  parser_.reset();
}

// Reads what the client sent and has arrived into the buffer, without waiting (would_block when
// nothing has).
template <class Stream>
boost::system::error_code Session<Stream>::receive() {
  auto space = buffer_.prepare(65536);
  size_t got = 0;
  auto ec = receiveInto(static_cast<char*>(space.data()), space.size(), &got);
  buffer_.commit(got);
  return ec;
}

// Whether the next bytes of the request go straight into its body: its head is read, its body
// is of declared length and not whole yet, and nothing of it waits in the read buffer.
template <class Stream>
bool Session<Stream>::directBody() const {
  return parser_->is_header_done() && !parser_->chunked() &&
         parser_->content_length_remaining().value_or(0) > 0 && buffer_.size() == 0;
}

// Opens room at the end of a body of declared length (see directBody) for its next bytes, at
// most a step of them, without writing it; bodyArrived closes it.
template <class Stream>
net::mutable_buffer Session<Stream>::openBody() {
  std::string& body = parser_->body();
  bodyFilled_ = body.size();
  const size_t room =
      static_cast<size_t>(std::min<uint64_t>(*parser_->content_length_remaining(), kBodyStep));
  strings::resizeForOverwrite(body, bodyFilled_ + room);
  return net::buffer(body.data() + bodyFilled_, room);
}

// `got` bytes arrived in the room openBody opened: the rest of it goes, and the parser is handed
// the bytes where they lie (the body's reader keeps them in place).
template <class Stream>
boost::system::error_code Session<Stream>::bodyArrived(size_t got) {
  std::string& body = parser_->body();
  body.resize(bodyFilled_ + got);
  boost::system::error_code ec;
  if (got == 0) return ec;
  const size_t used = parser_->put(net::buffer(body.data() + bodyFilled_, got), ec);
  if (!ec && used != got) ec = bhttp::error::bad_content_length;
  return ec;
}

// Reads the next bytes of a body of declared length that have arrived straight into the body
// (see directBody), without waiting.
template <class Stream>
boost::system::error_code Session<Stream>::receiveBody() {
  const net::mutable_buffer room = openBody();
  size_t got = 0;
  const auto ec = receiveInto(static_cast<char*>(room.data()), room.size(), &got);
  const auto put = bodyArrived(got);
  return ec ? ec : put;
}

// Reads at most `room` bytes that have arrived to `to` (*got of them), without waiting.
template <class Stream>
boost::system::error_code Session<Stream>::receiveInto(char* to, size_t room, size_t* got) {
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

// The connection's own address, "ip:port": the listener's when it is bound to one address, else
// asked of the socket once.
template <class Stream>
const std::string& Session<Stream>::localAddress() {
  if (!core_->localAddress.empty()) return core_->localAddress;
  if (local_.empty()) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
      local_ = sockets::addressText(reinterpret_cast<const sockaddr*>(&ss));
    }
  }
  return local_;
}

// Whether the rest of the body of the request being read, of declared length after a plain head,
// is in the buffer.
template <class Stream>
bool Session<Stream>::bodyBuffered() {
  return !parser_->beast() && parser_->content_length_remaining().value_or(0) <= buffer_.size();
}

// Feeds the parser what has arrived until `done` holds: would_block when more must arrive first,
// or when the body's reservation does not hold what has (the I/O threads then wait for it, see
// readBody).
template <class Stream>
template <class Done>
boost::system::error_code Session<Stream>::parseArrived(Done done) {
  for (;;) {
    if (done()) return {};
    if (!parser_->is_header_done()) {
      const auto ec = feedHead();
      if (ec && ec != bhttp::error::need_more) return ec;
    } else if (buffer_.size() > 0) {
      if (reserveForBody(buffer_.size()) != BodyReserve::held) return net::error::would_block;
      boost::system::error_code ec;
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec && ec != bhttp::error::need_more) return ec;
      if (!ec && used > 0) continue;
    }
    if (done()) return {};
    // Once the head of a request with a declared body length is read, the rest of the body goes
    // straight into the body, once its reservation holds it.
    const bool direct = directBody();
    if (direct && reserveForBody(kBodyStep) != BodyReserve::held) return net::error::would_block;
    boost::system::error_code ec = direct ? receiveBody() : receive();
    if (ec == net::error::eof) {
      return parser_->got_some() ? bhttp::error::partial_message : bhttp::error::end_of_stream;
    }
    if (ec) return ec;
  }
}

// Where the request ran, after its answer on a plain kept-alive connection: serves the next
// request here when it came whole with the one answered (the client sent it without waiting).
// Otherwise the connection goes back to its loop, which reads the rest of a request begun here or
// waits for the next one (false then, also when the connection closes): no thread waits for a
// request that has not arrived.
template <class Stream>
bool Session<Stream>::serveInline(Pending* p) {
  endRequest();
  first_ = false;
  const auto back = [this](auto then) {
    handBack(std::move(then));
    return false;
  };
  const auto close = [](Session& s) { s.finish(false); };
  if (buffer_.size() == 0) return back([](Session& s) { s.nextRequest(); });
  // A request has begun: not idle, unless the connection was chosen to make room first (then it
  // closes, its slot going to the newcomer).
  slot_->idle(std::nullopt);
  if (slot_->chosen()) return back(close);
  newParser();
  if (!core_->beginRequest(this, false, &closeAfter_)) return back(close);
  active_ = true;
  auto ec = parseArrived([this] { return parser_->is_header_done(); });
  if (ec == net::error::would_block) {
    // The head's time runs from here.
    return back([](Session& s) {
      s.headStart_ = std::chrono::steady_clock::now();
      s.slot_->idle(s.headStart_);
      s.expireHead();
      s.readHead();
    });
  }
  Next next = afterHead(ec);
  if (next == Next::Gone) return back(close);
  // The client waits for the interim answer before it sends the body.
  if (next == Next::ContinueThenBody || next == Next::WaitForReservation) {
    return back([next](Session& s) { s.proceed(next); });
  }
  if (next == Next::Body) {
    parser_->eager(true);
    ec = parseArrived([this] { return parser_->is_done(); });
    if (ec == net::error::would_block) return back([](Session& s) { s.readBody(); });
    afterBody(ec);
  }
  // The next request in the place of the one answered.
  *p = Pending();
  take(*p);
  return true;
}

// Where the request ran, once the last answer on a plain connection whose socket is in no poller
// yet is out: the client is done (see clientDone), so the connection ends here, its loop not woken
// for it. False when the socket is in the loop's poller (the loop closes it).
template <class Stream>
bool Session<Stream>::closeInline() {
  if (detachedFd_ < 0) return false;
  hangup_.release(detachedFd_);
  endRequest();
  ::close(std::exchange(detachedFd_, -1));
  slot_->release();
  return true;
}

// The members defined here, for both streams.
#define HTTPX_SESSION_READ_MEMBERS(S)                                                    \
  template void S::newParser();                                                          \
  template void S::nextRequest();                                                        \
  template void S::watchIdle(std::chrono::steady_clock::time_point until);                \
  template void S::begin();                                                              \
  template void S::expireHead();                                                         \
  template void S::readHead();                                                           \
  template boost::system::error_code S::feedHead();                                      \
  template bool S::foldedHead();                                                         \
  template auto S::afterHead(boost::system::error_code ec)->Next;                        \
  template void S::afterBody(boost::system::error_code ec);                              \
  template void S::onHead(boost::system::error_code ec);                                 \
  template void S::proceed(Next next);                                                   \
  template bool S::otherMajorVersion() const;                                            \
  template void S::expireBody();                                                         \
  template void S::readBody();                                                           \
  template void S::onBody(boost::system::error_code ec);                                 \
  template auto S::bodyNext() const->Next;                                               \
  template auto S::reserveForBody(size_t incoming)->BodyReserve;                               \
  template bool S::bodySlow() const;                                                     \
  template void S::watchGiveWay();                                                       \
  template void S::waitForReservation(Next then);                                               \
  template auto S::refuse(int status, std::string why)->Next;                            \
  template void S::makeRequest(Request& req);                                            \
  template void S::take(Pending& p);                                                     \
  template boost::system::error_code S::receive();                                       \
  template bool S::directBody() const;                                                   \
  template net::mutable_buffer S::openBody();                                            \
  template boost::system::error_code S::bodyArrived(size_t got);                         \
  template boost::system::error_code S::receiveBody();                                   \
  template boost::system::error_code S::receiveInto(char* to, size_t room, size_t* got); \
  template const std::string& S::localAddress();                                         \
  template bool S::bodyBuffered();                                                       \
  template void S::startArrived(int fd);                                                 \
  template bool S::serveInline(Pending* p);                                              \
  template bool S::closeInline();
HTTPX_SESSION_READ_MEMBERS(PlainSession)
HTTPX_SESSION_READ_MEMBERS(TlsSession)
#undef HTTPX_SESSION_READ_MEMBERS

}  // namespace platform::httpx
