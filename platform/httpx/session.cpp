// One connection's session: its course from request to request, and the handler run on a worker
// thread (connection.h says where the rest is).
#include <absl/strings/match.h>
#include <unistd.h>

#include "platform/httpx/connection.h"
#include "platform/httpx/fault.h"
#include "platform/httpx/hangup.h"
#include "platform/httpx/workers.h"
#include "platform/memory/buffers.h"

namespace platform::httpx {

template <class Stream>
void Session<Stream>::abort() {
  boost::system::error_code ignored;
  lowest(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  lowest(stream_).close();
}

// Closes with a reset: what the socket still holds to send is dropped with it.
template <class Stream>
void Session<Stream>::cutNow() {
  boost::system::error_code ignored;
  lowest(stream_).socket().set_option(net::socket_base::linger(true, 0), ignored);
  lowest(stream_).close();
  slot_->release();
}

// The deadline of the present wait for the client, for the stream and for the slot (see
// Server::Core::makeRoom).
template <class Stream>
void Session<Stream>::waitUntil(std::optional<std::chrono::steady_clock::time_point> at) {
  if (at) {
    lowest(stream_).expires_at(*at);
  } else {
    lowest(stream_).expires_never();
  }
  slot_->due(at);
}

template <class Stream>
void Session<Stream>::expire(const std::optional<std::chrono::steady_clock::duration>& d) {
  if (d) {
    lowest(stream_).expires_after(*d);
  } else {
    lowest(stream_).expires_never();
  }
}

// Hands the request over to run its handler: a small one runs on this thread, the loop's, as soon
// as the loop's present handler returns (see Loop::runHere); a larger one, or one whose
// connection's last request held its loop too long, goes to a worker thread.
template <class Stream>
void Session<Stream>::dispatch() {
  auto p = std::make_shared<Pending>();
  take(*p);
  onWorker_ = true;
  inPlace_ = core_->options.maxHandlers <= 0 && !slowInPlace_ &&
             p->req.body.size() <= kInPlaceBody && Loop::runsInPlace();
  // The tracked executor keeps the connection's loop running while the request runs.
  auto job = [self = this->shared_from_this(), p, work = keepLoop()] { self->serve(std::move(*p)); };
  if (inPlace_) return slot_->loop().runHere(std::move(job));
  core_->runHandler(std::move(job));
}

// Runs the handler; the answer to send, with the hooks to run once it is sent.
template <class Stream>
auto Session<Stream>::respond(Pending& p) -> std::shared_ptr<Answer> {
  Request& req = p.req;
  Response res;
  // Room for the few fields an answer carries (its type, the request's id).
  res.headers.reserve(4);
  try {
    // A client that goes away before its answer is written cancels the request's work. One that
    // sent its next request already (bytes read or, on a plain connection, still unread) and
    // closed its sending side still waits for the answers.
    const bool watching = buffer_.size() == 0;
    if (watching) hangup_.arm(fd(), req.ctx, !kIsTls<Stream>);
    struct Disarm {
      hangup::Watch* w;
      ~Disarm() {
        if (w) w->disarm();
      }
    } const disarm{watching ? &hangup_ : nullptr};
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
  // Until it is sent, the answer is held under the process's memory limit in place of the
  // request's body (whose storage it often is).
  req.body = std::string();
  out->hold = std::move(bodyExternal_);
  out->bufferAsked = std::exchange(bufferAsked_, 0);
  // What the answer takes past the body's buffer comes from the reservation the request was admitted with
  // for its work, the rest of which goes back now.
  const size_t answerBytes = out->head.capacity() + out->body.capacity();
  if (req.admitted && answerBytes > out->hold.bytes()) {
    out->hold.absorb(*req.admitted, answerBytes - out->hold.bytes());
  }
  req.admitted.reset();
  out->hold.set(answerBytes);
  out->close = close;
  out->hooks = std::move(res.afterWrite);
  out->ctx = req.ctx;
  return out;
}

template <class Stream>
void Session<Stream>::runHooks(std::vector<std::function<void()>>& hooks) {
  for (auto& hook : hooks) {
    try {
      if (hook) hook();
    } catch (...) {
      core_->report(fault::report(std::current_exception()));
    }
  }
}

// Where the request runs (a worker, or its loop's thread in place): the handler, then the answer.
// On a plain connection what the socket takes at once is sent from here; when that is the whole
// answer, a next request that came with this one is served here too (see serveInline). Whatever
// is left, and every answer on a TLS connection, goes out from the loop: a client slow to take its
// answer holds no thread.
template <class Stream>
void Session<Stream>::serve(Pending p) {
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
        // The answer is out: its storage goes (pooled for a next body when large) before the next
        // request's body is read.
        memory::giveBuffer(out->body, out->hold, out->bufferAsked);
        out.reset();
        if (!keep) {
          if (clientDone() && closeInline()) return;
          return handBack([](Session& s) { s.finish(false); });
        }
        if (!serveInline(&p)) return;
        continue;
      }
    }
    return handBack([out = std::move(out)](Session& s) { s.send(out); });
  }
}

// A plain connection whose first request came with it has its socket in no poller yet (see
// startArrived); it joins the loop's as the connection goes back to its loop. On a failure the
// connection ends, its socket closed to the loop.
template <class Stream>
void Session<Stream>::attach() {
  if (detachedFd_ < 0) return;
  const int fd = std::exchange(detachedFd_, -1);
  if (adopt(lowest(stream_).socket(), core_->protocol, fd)) ::close(fd);
}

// The request is over: the connection's state for the next one.
template <class Stream>
void Session<Stream>::endRequest() {
  if (active_) {
    active_ = false;
    core_->endRequest();
  }
  bodyError_ = Error();
  refusedStatus_ = 0;
  refusedReason_.clear();
}

// The request is over: on to the next one, or close.
template <class Stream>
void Session<Stream>::finish(bool again) {
  endRequest();
  if (!again || closeAfter_) return lingerClose();
  first_ = false;
  if (buffer_.capacity() > 4 * kFirstRead && buffer_.size() == 0) buffer_.shrink_to_fit();
  nextRequest();
}

// The members defined here, for both streams.
#define HTTPX_SESSION_MEMBERS(S)                                                        \
  template void S::abort();                                                             \
  template void S::cutNow();                                                            \
  template void S::waitUntil(std::optional<std::chrono::steady_clock::time_point> at);  \
  template void S::expire(const std::optional<std::chrono::steady_clock::duration>& d); \
  template void S::dispatch();                                                          \
  template auto S::respond(Pending& p)->std::shared_ptr<Answer>;                        \
  template void S::runHooks(std::vector<std::function<void()>>& hooks);                 \
  template void S::serve(Pending p);                                                    \
  template void S::attach();                                                            \
  template void S::endRequest();                                                        \
  template void S::finish(bool again);
HTTPX_SESSION_MEMBERS(PlainSession)
HTTPX_SESSION_MEMBERS(TlsSession)
#undef HTTPX_SESSION_MEMBERS

}  // namespace platform::httpx
