// Writing answers: what the socket takes at once from where the request ran, the rest from the
// loop under the write limit and the minimum rate, and the close that lets the last answer
// reach its client.
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "platform/httpx/connection.h"
#include "platform/memory/buffers.h"

namespace platform::httpx {

namespace {

// Appends a header text on one line: line breaks go out as blanks.
void appendOneLine(std::string& out, std::string_view v) {
  const size_t at = out.size();
  out.append(v);
  for (size_t i = at; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
}

}  // namespace

bool bodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

// The head of an answer: the status line, the handler's header fields, and the framing fields that
// are the server's alone.
std::string answerHead(const Response& res, int version, bool close, bool keepAliveHeader) {
  const int status = res.effectiveStatus();
  std::string head;
  head.reserve(128);
  head.append(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  absl::StrAppend(&head, status);
  head.push_back(' ');
  head.append(statusText(status));
  head.append("\r\n");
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
    appendOneLine(head, name);
    head.append(": ");
    appendOneLine(head, value);
    head.append("\r\n");
  }
  if (bodyAllowed(status)) {
    if (!hasType && !res.body.empty()) head.append("Content-Type: text/plain; charset=utf-8\r\n");
    head.append("Content-Length: ");
    absl::StrAppend(&head, res.body.size());
    head.append("\r\n");
  }
  if (close) {
    head.append("Connection: close\r\n");
  } else if (keepAliveHeader) {
    head.append("Connection: keep-alive\r\n");
  }
  head.append("\r\n");
  return head;
}

// Sends what of the answer the socket takes now, from this thread, without waiting.
template <class Stream>
auto Session<Stream>::sendArrived(Answer& out) -> Sent {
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

// On the I/O threads: sends the rest of the answer. Each wait for the client to take bytes is
// bounded by the write limit, and the client must take the answer at the minimum rate (see
// watchAnswerRate); its bytes count under the bound of the answers held so.
template <class Stream>
void Session<Stream>::send(std::shared_ptr<Answer> out) {
  const size_t total = out->head.size() + out->body.size();
  if (out->written == total) {
    out->ok = true;
    return sent(std::move(out));
  }
  if (out->held == 0) {
    sending_ = out;
    out->held = core_->holdAnswer(this->shared_from_this(), total, out->ready);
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
template <class Stream>
size_t Session<Stream>::answerTaken(const Answer& out) {
  int queued = 0;
  if (::ioctl(lowest(stream_).socket().native_handle(), SIOCOUTQ, &queued) != 0) queued = 0;
  return out.written - std::min(out.written, static_cast<size_t>(std::max(queued, 0)));
}

// Checks, whenever it is due, that the client has taken the answer at the minimum rate since it
// was ready (after the grace period), and closes the connection when it has not.
template <class Stream>
void Session<Stream>::watchAnswerRate(const std::shared_ptr<Answer>& out) {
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
template <class Stream>
void Session<Stream>::sent(std::shared_ptr<Answer> out) {
  if (out->held != 0) {
    core_->releaseAnswer(out->ready, out->held);
    sending_.reset();
    if (answerTimer_) answerTimer_->cancel();
    slot_->due(std::nullopt);
  }
  // The answer's memory goes now, also when it is gone with the connection.
  out->head = std::string();
  memory::giveBuffer(out->body, out->hold, out->bufferAsked);
  const bool again = out->ok && !out->close;
  if (out->hooks.empty()) return finish(again);
  core_->runHandler(
      [self = this->shared_from_this(), out = std::move(out), again, work = keepLoop()] {
        self->runHooks(out->hooks);
        out->ctx.cancel();
        net::post(self->stream_.get_executor(), [self, again] { self->finish(again); });
      });
}

// Closes so that the last answer reaches the client: the sending side first, then whatever
// the client still sends is read and dropped for a short while, or, when the answer came before
// the request's body was read, for as long as the client goes on sending it (kLingerGap,
// kLingerTime): closing with unread bytes would reset the connection and could destroy the answer
// on its way.
template <class Stream>
void Session<Stream>::lingerClose() {
  // Closing anyway: the first to go when room must be made.
  slot_->due(std::chrono::steady_clock::now());
  hangup_.release(lowest(stream_).socket().is_open() ? fd() : -1);
  if (bodyLeft_) lingerUntil_ = std::chrono::steady_clock::now() + kLingerTime;
  lowest(stream_).expires_after(kLinger);
  if constexpr (kIsTls<Stream>) {
    stream_.async_shutdown(
        [self = this->shared_from_this()](boost::system::error_code) { self->abort(); });
  } else {
    if (clientDone()) return abort();
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    drain();
  }
}

template <class Stream>
void Session<Stream>::drain() {
  buffer_.clear();
  if (bodyLeft_) {
    const auto left = lingerUntil_ - std::chrono::steady_clock::now();
    if (left <= left.zero()) return abort();
    lowest(stream_).expires_after(std::min<std::chrono::steady_clock::duration>(left, kLingerGap));
  }
  stream_.async_read_some(buffer_.prepare(65536),
                          [self = this->shared_from_this()](boost::system::error_code ec, size_t) {
                            if (ec) return self->abort();
                            self->drain();
                          });
}

// The members defined here, for both streams.
#define HTTPX_SESSION_WRITE_MEMBERS(S)                                                  \
  template auto S::sendArrived(Answer& out)->Sent;                                      \
  template void S::send(std::shared_ptr<Answer> out);                                   \
  template size_t S::answerTaken(const Answer& out);                                    \
  template void S::watchAnswerRate(const std::shared_ptr<Answer>& out);                 \
  template void S::sent(std::shared_ptr<Answer> out);                                   \
  template void S::lingerClose();                                                       \
  template void S::drain();
HTTPX_SESSION_WRITE_MEMBERS(PlainSession)
HTTPX_SESSION_WRITE_MEMBERS(TlsSession)
#undef HTTPX_SESSION_WRITE_MEMBERS

}  // namespace platform::httpx
