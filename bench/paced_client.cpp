// An open-loop HTTP client (not a test): its requests go out on a schedule of their own, at
// exponential intervals as from many independent callers, not when the previous answer arrives, and
// a request's latency counts from when it was due to when its whole answer has arrived, so that a
// slow answer shows in the latency of every request it holds up.
//
//   paced_client --port P --path /logs --body FILE --connections N --mean-ms M [options]
//       N kept-alive connections, each posting the body at exponential intervals of mean M ms, the
//       next one due M ms (on average) after the previous one was due; a connection whose answer is
//       still out when its next request is due sends that one as soon as the answer has arrived.
//   paced_client --port P --path /logs --body FILE --new-per-second R [options]
//       R new connections a second, due at exponential intervals: each connects, posts the body
//       once with `Connection: close`, reads the answer and closes.
//
// Options: --host A (default 127.0.0.1), --duration S (seconds measured, default 10), --warmup S
// (seconds run before, default 2), --drain S (the most it waits after the window for the window's
// answers, default 10), --threads T (each an epoll loop of its own, the connections or the rate
// split between them; default 1), --content-type T, --cpu-pid PID (repeatable: the user + system
// CPU time of these processes over the window, per answer that arrived in it).
//
// It prints the window's requests (those due in it): due, sent, answered by status, failed by
// kind, still unanswered after the drain; the rate asked and the rate it sent at; the latency
// percentiles; how late it sent requests due on a free connection (its own lag, from the schedule
// to the send); its own CPU in cores and the time its threads waited for a core (on a shared
// machine, the cause of most lag); and the servers' CPU per request when given their processes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

int64_t now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * kSecond + ts.tv_nsec;
}

void sleepUntil(int64_t t) {
  const timespec ts{static_cast<time_t>(t / kSecond), static_cast<long>(t % kSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "paced_client: %s\n", message.c_str());
  std::exit(1);
}

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string path = "/";
  std::string bodyFile;
  std::string contentType = "application/json";
  int connections = 0;      // kept-alive connections, each paced on its own
  double meanMs = 0;        // their mean interval
  double newPerSecond = 0;  // or: new connections a second, one request each
  double duration = 10;
  double warmup = 2;
  double drain = 10;
  int threads = 1;
  std::vector<int> cpuPids;

  bool keptAlive() const { return connections > 0; }
  double askedRate() const { return keptAlive() ? connections * 1000.0 / meanMs : newPerSecond; }
};

double number(const std::string& name, const std::string& value) {
  double v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || !(v >= 0))
    die("--" + name + ": not a number: " + value);
  return v;
}

Options parse(int argc, char** argv) {
  Options o;
  const std::map<std::string, std::function<void(const std::string&)>> setters = {
      {"host", [&](const std::string& v) { o.host = v; }},
      {"port", [&](const std::string& v) { o.port = static_cast<int>(number("port", v)); }},
      {"path", [&](const std::string& v) { o.path = v; }},
      {"body", [&](const std::string& v) { o.bodyFile = v; }},
      {"content-type", [&](const std::string& v) { o.contentType = v; }},
      {"connections",
       [&](const std::string& v) { o.connections = static_cast<int>(number("connections", v)); }},
      {"mean-ms", [&](const std::string& v) { o.meanMs = number("mean-ms", v); }},
      {"new-per-second",
       [&](const std::string& v) { o.newPerSecond = number("new-per-second", v); }},
      {"duration", [&](const std::string& v) { o.duration = number("duration", v); }},
      {"warmup", [&](const std::string& v) { o.warmup = number("warmup", v); }},
      {"drain", [&](const std::string& v) { o.drain = number("drain", v); }},
      {"threads",
       [&](const std::string& v) { o.threads = static_cast<int>(number("threads", v)); }},
      {"cpu-pid",
       [&](const std::string& v) { o.cpuPids.push_back(static_cast<int>(number("cpu-pid", v))); }},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (!arg.starts_with("--")) die("unexpected argument " + arg);
    arg.erase(0, 2);
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.erase(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      die("--" + arg + " takes a value");
    }
    const auto it = setters.find(arg);
    if (it == setters.end()) die("unknown option --" + arg);
    it->second(value);
  }
  if (o.port <= 0 || o.bodyFile.empty()) die("give --port and --body");
  if (o.keptAlive() == (o.newPerSecond > 0))
    die("give either --connections and --mean-ms or --new-per-second");
  if (o.keptAlive() && o.meanMs <= 0) die("--connections takes --mean-ms");
  if (o.threads < 1 || o.duration <= 0) die("--threads and --duration must be positive");
  if (o.keptAlive() && o.threads > o.connections) o.threads = o.connections;
  return o;
}

// An answer's head as far as this client reads it.
struct Head {
  int status = 0;
  bool close = false;  // the server closes the connection after it
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool containsIgnoringCase(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (equalsIgnoringCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// The length of the whole answer at the start of `in`: 0 while it has not all arrived, -1 when it
// is not an answer this client reads. `untilClose` says that its body runs to the connection's end.
long answerLength(std::string_view in, Head& head, bool& untilClose) {
  const size_t headEnd = in.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return in.size() > 65536 ? -1 : 0;
  if (!in.starts_with("HTTP/1.") || headEnd < 12) return -1;
  const auto [p, ec] = std::from_chars(in.data() + 9, in.data() + 12, head.status);
  if (ec != std::errc() || head.status < 200) return -1;
  long contentLength = -1;
  bool chunked = false;
  for (size_t line = in.find("\r\n") + 2; line < headEnd;) {
    const size_t end = in.find("\r\n", line);
    const std::string_view field = in.substr(line, end - line);
    line = end + 2;
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return -1;
    const std::string_view name = field.substr(0, colon);
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (equalsIgnoringCase(name, "content-length")) {
      if (std::from_chars(value.data(), value.data() + value.size(), contentLength).ec !=
          std::errc())
        return -1;
    } else if (equalsIgnoringCase(name, "transfer-encoding")) {
      chunked = containsIgnoringCase(value, "chunked");
    } else if (equalsIgnoringCase(name, "connection")) {
      head.close = containsIgnoringCase(value, "close");
    }
  }
  size_t at = headEnd + 4;
  if (head.status == 204 || head.status == 304) return static_cast<long>(at);
  if (chunked) {
    for (;;) {
      const size_t end = in.find("\r\n", at);
      if (end == std::string_view::npos) return 0;
      size_t size = 0;
      if (std::from_chars(in.data() + at, in.data() + end, size, 16).ec != std::errc()) return -1;
      at = end + 2;
      if (size == 0) {
        // Trailer fields, then an empty line.
        if (in.substr(at).starts_with("\r\n")) return static_cast<long>(at + 2);
        const size_t trailers = in.find("\r\n\r\n", at);
        return trailers == std::string_view::npos ? 0 : static_cast<long>(trailers + 4);
      }
      if (in.size() < at + size + 2) return 0;
      at += size + 2;
    }
  }
  if (contentLength >= 0)
    return in.size() >= at + contentLength ? static_cast<long>(at + contentLength) : 0;
  untilClose = true;
  return 0;
}

// What one thread counted. The window's requests are those due in it.
struct Stats {
  uint64_t due = 0;
  uint64_t sent = 0;              // of the window's requests, those sent
  uint64_t sentInWindow = 0;      // requests sent in the window, whenever due: the rate kept
  uint64_t answeredInWindow = 0;  // answers whole in the window, whenever due: the servers' work
  uint64_t unanswered = 0;
  std::map<int, uint64_t> statuses;
  std::map<std::string, uint64_t> errors;
  std::vector<int64_t> latencies;  // ns, from due to the whole answer
  std::vector<int64_t> lags;       // ns, from due to the send (or connect), on a free connection

  void add(Stats&& o) {
    due += o.due, sent += o.sent, sentInWindow += o.sentInWindow,
        answeredInWindow += o.answeredInWindow;
    unanswered += o.unanswered;
    for (const auto& [k, v] : o.statuses) statuses[k] += v;
    for (const auto& [k, v] : o.errors) errors[k] += v;
    latencies.insert(latencies.end(), o.latencies.begin(), o.latencies.end());
    lags.insert(lags.end(), o.lags.begin(), o.lags.end());
  }
};

struct Conn {
  int fd = -1;
  uint32_t generation = 0;  // counts the connections the slot has held: an event names one
  bool connected = false;
  bool busy = false;     // a request is out and its answer not whole yet
  bool closing = false;  // answered; waits for the server to close (a new connection's end)
  bool writeWait = false;
  int64_t due = 0;  // the outstanding request's
  size_t written = 0;
  std::deque<int64_t> waiting;  // due times of the requests waiting for the connection
  std::string in;
};

// One thread's connections and schedule, served by an epoll loop of its own.
class Worker {
 public:
  Worker(const Options& o, const std::string& request, const sockaddr_in& addr, int index,
         int connections, double rate)
      : o_(o),
        request_(request),
        addr_(addr),
        random_(0x9e3779b97f4a7c15ULL * (index + 1)),
        interval_(o.keptAlive() ? 1.0 / (o.meanMs * 1e6) : rate / kSecond),
        conns_(connections) {
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    if (ep_ < 0) die("epoll_create1: " + std::string(std::strerror(errno)));
  }
  ~Worker() { close(ep_); }

  // Kept-alive connections: opens them all; false when one could not be opened within 10 s.
  bool open() {
    for (size_t s = 0; s < conns_.size(); ++s) {
      if (!connect(s)) return false;
    }
    const int64_t deadline = now() + 10 * kSecond;
    size_t open = 0;
    while (open < conns_.size() && now() < deadline) {
      wait(deadline);
      open = 0;
      for (size_t s = 0; s < conns_.size(); ++s) {
        if (conns_[s].fd < 0) return false;
        open += conns_[s].connected;
      }
    }
    return open == conns_.size();
  }

  void run(int64_t start, int64_t windowStart, int64_t windowEnd) {
    ws_ = windowStart, we_ = windowEnd;
    using Entry = std::pair<int64_t, size_t>;  // due, connection
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> schedule;
    int64_t nextNew = kNever;
    if (o_.keptAlive()) {
      for (size_t s = 0; s < conns_.size(); ++s) schedule.emplace(start + interval(), s);
    } else {
      nextNew = start + interval();
    }
    const int64_t drainEnd = we_ + static_cast<int64_t>(o_.drain * kSecond);
    for (;;) {
      const int64_t t = now();
      while (!schedule.empty() && schedule.top().first <= t) {
        const auto [due, s] = schedule.top();
        schedule.pop();
        if (due >= we_) continue;
        dueOnKept(s, due);
        schedule.emplace(due + interval(), s);
      }
      for (; nextNew <= t; nextNew += interval()) {
        if (nextNew >= we_) {
          nextNew = kNever;
          break;
        }
        dueOnNew(nextNew);
      }
      int64_t next = schedule.empty() ? nextNew : schedule.top().first;
      if (next == kNever) {
        if (pending_ == 0 || t >= drainEnd) break;
        next = drainEnd;
      }
      wait(next);
    }
    for (Conn& c : conns_) {
      if (c.busy && inWindow(c.due)) ++stats.unanswered;
      for (const int64_t due : c.waiting) stats.unanswered += inWindow(due);
      if (c.fd >= 0) close(c.fd);
    }
  }

  Stats stats;

 private:
  bool inWindow(int64_t t) const { return t >= ws_ && t < we_; }
  int64_t interval() { return static_cast<int64_t>(interval_(random_)); }

  // Waits for events until `until` at the latest and serves them.
  void wait(int64_t until) {
    const int64_t left = std::max<int64_t>(0, until - now());
    const timespec timeout{static_cast<time_t>(left / kSecond), static_cast<long>(left % kSecond)};
    const int n = epoll_pwait2(ep_, events_, std::size(events_), &timeout, nullptr);
    if (n < 0 && errno != EINTR) die("epoll_pwait2: " + std::string(std::strerror(errno)));
    for (int i = 0; i < n; ++i) {
      onEvent(events_[i].data.u64 >> 32, static_cast<uint32_t>(events_[i].data.u64),
              events_[i].events);
    }
  }

  void dueOnKept(size_t s, int64_t due) {
    ++pending_;
    stats.due += inWindow(due);
    Conn& c = conns_[s];
    if (c.fd < 0) {
      c.waiting.push_back(due);
      connect(s);
    } else if (!c.connected || c.busy) {
      c.waiting.push_back(due);
    } else {
      if (inWindow(due)) stats.lags.push_back(now() - due);
      send(s, due);
    }
  }

  void dueOnNew(int64_t due) {
    ++pending_;
    stats.due += inWindow(due);
    if (inWindow(due)) stats.lags.push_back(now() - due);
    size_t s;
    if (free_.empty()) {
      s = conns_.size();
      conns_.emplace_back();
    } else {
      s = free_.back();
      free_.pop_back();
    }
    conns_[s].waiting.push_back(due);
    connect(s);
  }

  void watch(size_t s, int op, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = (static_cast<uint64_t>(s) << 32) | conns_[s].generation;
    if (epoll_ctl(ep_, op, conns_[s].fd, &ev) != 0)
      die("epoll_ctl: " + std::string(std::strerror(errno)));
  }

  // Opens connection `s`; false when it failed at once (its waiting requests then failed).
  bool connect(size_t s) {
    Conn& c = conns_[s];
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      fail(s, "connect");
      return false;
    }
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(c.fd, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) == 0) {
      c.connected = true;
      watch(s, EPOLL_CTL_ADD, EPOLLIN);
      sendWaiting(s);
    } else if (errno == EINPROGRESS) {
      watch(s, EPOLL_CTL_ADD, EPOLLOUT);
    } else {
      fail(s, "connect");
      return false;
    }
    return true;
  }

  void sendWaiting(size_t s) {
    Conn& c = conns_[s];
    if (c.waiting.empty()) return;
    const int64_t due = c.waiting.front();
    c.waiting.pop_front();
    send(s, due);
  }

  void send(size_t s, int64_t due) {
    Conn& c = conns_[s];
    c.busy = true;
    c.due = due;
    c.written = 0;
    stats.sent += inWindow(due);
    stats.sentInWindow += inWindow(now());
    flush(s);
  }

  void flush(size_t s) {
    Conn& c = conns_[s];
    while (c.written < request_.size()) {
      const ssize_t n =
          ::send(c.fd, request_.data() + c.written, request_.size() - c.written, MSG_NOSIGNAL);
      if (n > 0) {
        c.written += n;
      } else if (errno == EAGAIN) {
        if (!c.writeWait) watch(s, EPOLL_CTL_MOD, EPOLLIN | EPOLLOUT);
        c.writeWait = true;
        return;
      } else if (errno != EINTR) {
        fail(s, "reset");
        return;
      }
    }
    if (c.writeWait) watch(s, EPOLL_CTL_MOD, EPOLLIN);
    c.writeWait = false;
  }

  void onEvent(size_t s, uint32_t generation, uint32_t events) {
    Conn& c = conns_[s];
    if (c.fd < 0 || c.generation != generation) return;
    if (!c.connected) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        fail(s, "connect");
        return;
      }
      c.connected = true;
      watch(s, EPOLL_CTL_MOD, EPOLLIN);
      sendWaiting(s);
      return;
    }
    if ((events & EPOLLOUT) && c.busy) {
      flush(s);
      if (c.generation != generation) return;
    }
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) read(s);
  }

  void read(size_t s) {
    Conn& c = conns_[s];
    const uint32_t generation = c.generation;
    bool eof = false;
    for (;;) {
      const ssize_t n = recv(c.fd, buffer_, sizeof buffer_, 0);
      if (n > 0) {
        if (!c.closing) c.in.append(buffer_, n);
        if (static_cast<size_t>(n) < sizeof buffer_) break;
      } else if (n == 0) {
        eof = true;
        break;
      } else if (errno == EAGAIN) {
        break;
      } else if (errno != EINTR) {
        fail(s, "reset");
        return;
      }
    }
    if (c.closing) {
      if (eof) end(s);
      return;
    }
    while (!c.in.empty()) {
      if (!c.busy) {
        fail(s, "bad answer");
        return;
      }
      Head head;
      bool untilClose = false;
      long length = answerLength(c.in, head, untilClose);
      if (length < 0) {
        fail(s, "bad answer");
        return;
      }
      if (length == 0 && untilClose && eof) length = static_cast<long>(c.in.size());
      if (length == 0) break;
      c.in.erase(0, length);
      answered(s, head.status);
      if (!o_.keptAlive()) {
        // Waits for the server to close first: the closed connection's TIME_WAIT is then the
        // server's, and 2,000 new connections a second do not run through the client's ports.
        c.closing = head.close || untilClose;
        if (!c.closing || eof) end(s);
        return;
      }
      if (head.close || untilClose) {
        end(s);
        return;
      }
      sendWaiting(s);
      if (c.generation != generation) return;
    }
    if (eof) {
      if (c.busy) {
        fail(s, "closed");
      } else {
        end(s);
      }
    }
  }

  void answered(size_t s, int status) {
    Conn& c = conns_[s];
    const int64_t t = now();
    c.busy = false;
    --pending_;
    stats.answeredInWindow += inWindow(t);
    if (inWindow(c.due)) {
      stats.latencies.push_back(t - c.due);
      ++stats.statuses[status];
    }
  }

  // The outstanding request failed, and the waiting ones too when the connection could not be
  // opened; the connection ends.
  void fail(size_t s, const char* kind) {
    Conn& c = conns_[s];
    if (c.busy) {
      c.busy = false;
      --pending_;
      if (inWindow(c.due)) ++stats.errors[kind];
    }
    if (!c.connected) {
      for (const int64_t due : c.waiting) {
        --pending_;
        if (inWindow(due)) ++stats.errors[kind];
      }
      c.waiting.clear();
    }
    end(s);
  }

  // Closes connection `s`. A kept-alive one opens again at once when requests wait for it, else
  // when its next one is due; a new one's slot is free again.
  void end(size_t s) {
    Conn& c = conns_[s];
    if (c.fd >= 0) close(c.fd);
    std::deque<int64_t> waiting = std::move(c.waiting);
    const uint32_t generation = c.generation + 1;
    c = Conn{};
    c.generation = generation;
    if (!o_.keptAlive()) {
      free_.push_back(s);
      return;
    }
    c.waiting = std::move(waiting);
    if (!c.waiting.empty()) connect(s);
  }

  const Options& o_;
  const std::string& request_;
  const sockaddr_in addr_;
  std::mt19937_64 random_;
  std::exponential_distribution<double> interval_;
  std::vector<Conn> conns_;
  std::vector<size_t> free_;
  int ep_ = -1;
  int64_t ws_ = kNever, we_ = kNever;
  int64_t pending_ = 0;  // requests due and neither answered nor failed
  epoll_event events_[512];
  char buffer_[65536];
};

// The user + system CPU time of the processes, in seconds.
double cpuSeconds(const std::vector<int>& pids) {
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const int pid : pids) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) die("no process " + std::to_string(pid));
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    double utime = 0, stime = 0;
    // After the name: state is the 3rd field of the line; utime and stime are the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    total += (utime + stime) / hz;
  }
  return total;
}

// The time this process's threads have waited for a core while ready to run, in seconds.
double ownRunDelaySeconds() {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(task.path() / "schedstat");
    double running = 0, waiting = 0;
    if (f >> running >> waiting) total += waiting / 1e9;
  }
  return total;
}

double ownCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Milliseconds at the percentiles of `ns` (sorted here), by nearest rank.
std::string percentiles(std::vector<int64_t>& ns,
                        const std::vector<std::pair<const char*, double>>& at) {
  std::sort(ns.begin(), ns.end());
  std::string out;
  char part[64];
  for (const auto& [name, p] : at) {
    double ms = 0;
    if (!ns.empty()) {
      const size_t rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(ns.size())));
      ms = static_cast<double>(ns[std::clamp<size_t>(rank, 1, ns.size()) - 1]) / 1e6;
    }
    std::snprintf(part, sizeof part, "%s%s %.3f", out.empty() ? "" : " ", name, ms);
    out += part;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  std::ifstream bodyFile(o.bodyFile, std::ios::binary);
  if (!bodyFile) die("cannot read " + o.bodyFile);
  const std::string body((std::istreambuf_iterator<char>(bodyFile)),
                         std::istreambuf_iterator<char>());
  std::string request = "POST " + o.path + " HTTP/1.1\r\nHost: " + o.host + ":" +
                        std::to_string(o.port) + "\r\nContent-Type: " + o.contentType +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                        (o.keptAlive() ? "" : "Connection: close\r\n") + "\r\n" + body;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  if (inet_pton(AF_INET, o.host.c_str(), &addr.sin_addr) != 1)
    die("--host: not an IPv4 address: " + o.host);
  // Wake-ups on time to the microsecond, not the default slack of 50 us (the threads inherit it).
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < o.threads; ++i) {
    const int connections =
        o.keptAlive() ? o.connections / o.threads + (i < o.connections % o.threads) : 0;
    workers.push_back(
        std::make_unique<Worker>(o, request, addr, i, connections, o.newPerSecond / o.threads));
  }
  int64_t start = 0;
  std::atomic<bool> opened{true};
  std::barrier ready(o.threads + 1, [&]() noexcept { start = now() + kSecond / 50; });
  const auto windowStart = [&] { return start + static_cast<int64_t>(o.warmup * kSecond); };
  const auto windowEnd = [&] { return windowStart() + static_cast<int64_t>(o.duration * kSecond); };
  std::vector<std::thread> threads;
  for (auto& w : workers) {
    threads.emplace_back([&, worker = w.get()] {
      if (o.keptAlive() && !worker->open()) opened = false;
      ready.arrive_and_wait();
      if (opened) worker->run(start, windowStart(), windowEnd());
    });
  }
  ready.arrive_and_wait();
  if (!opened) {
    for (auto& t : threads) t.join();
    die("could not open " + std::to_string(o.connections) + " connections to " + o.host + ":" +
        std::to_string(o.port));
  }
  sleepUntil(windowStart());
  const double server0 = cpuSeconds(o.cpuPids), own0 = ownCpuSeconds(),
               delay0 = ownRunDelaySeconds();
  sleepUntil(windowEnd());
  const double server1 = cpuSeconds(o.cpuPids), own1 = ownCpuSeconds(),
               delay1 = ownRunDelaySeconds();
  for (auto& t : threads) t.join();

  Stats all;
  for (auto& w : workers) all.add(std::move(w->stats));
  uint64_t answered = 0;
  std::string statuses, errors;
  for (const auto& [status, n] : all.statuses) {
    answered += n;
    statuses += (statuses.empty() ? "" : ", ") + std::to_string(status) + ": " + std::to_string(n);
  }
  uint64_t failed = 0;
  for (const auto& [kind, n] : all.errors) {
    failed += n;
    errors += (errors.empty() ? "" : ", ") + kind + ": " + std::to_string(n);
  }
  const double d = o.duration;
  if (o.keptAlive()) {
    std::printf(
        "asked %.1f/s: %d kept-alive connections at exponential intervals of mean %g ms; %d "
        "threads\n",
        o.askedRate(), o.connections, o.meanMs, o.threads);
  } else {
    std::printf(
        "asked %.1f/s: new connections at exponential intervals, one request each; %d threads\n",
        o.askedRate(), o.threads);
  }
  std::printf("window %g s after %g s of warm-up\n", d, o.warmup);
  std::printf("due %llu (%.1f/s)\n", static_cast<unsigned long long>(all.due), all.due / d);
  std::printf("sent %llu; achieved %.1f/s sent in the window\n",
              static_cast<unsigned long long>(all.sent), all.sentInWindow / d);
  std::printf("answered %llu (%s)\n", static_cast<unsigned long long>(answered), statuses.c_str());
  std::printf("errors %llu%s%s%s\n", static_cast<unsigned long long>(failed),
              errors.empty() ? "" : " (", errors.c_str(), errors.empty() ? "" : ")");
  std::printf("unanswered %llu\n", static_cast<unsigned long long>(all.unanswered));
  std::printf("latency_ms %s\n",
              percentiles(all.latencies,
                          {{"p50", 50}, {"p90", 90}, {"p99", 99}, {"p99.9", 99.9}, {"max", 100}})
                  .c_str());
  std::printf("lag_ms %s (from due to sent, when the connection was free)\n",
              percentiles(all.lags, {{"p50", 50}, {"p99", 99}, {"max", 100}}).c_str());
  std::printf("client_cpu %.3f cores; its threads waited %.1f ms for a core in the window\n",
              (own1 - own0) / d, (delay1 - delay0) * 1e3);
  if (!o.cpuPids.empty()) {
    const double cpu = server1 - server0;
    std::printf("server_cpu_us %.2f per request (%.2f s over %llu answers in the window)\n",
                all.answeredInWindow ? cpu / all.answeredInWindow * 1e6 : 0.0, cpu,
                static_cast<unsigned long long>(all.answeredInWindow));
  }
  return 0;
}
