// The service in a memory control group of its own, as it runs in a container: the kernel kills a
// process that passes the group's limit, so what these tests hold is that no request, nor any mix
// of them, gets the service killed, and that a refusal says the truth and reaches its caller.
// They make a group under cgroup v1's memory controller or cgroup v2 (with its memory controller)
// where the test may, and are skipped with a message where neither can be made.
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace morvex::tests {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr size_t kMiB = size_t{1} << 20;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A memory control group made for one test, removed with it.
class MemoryGroup {
 public:
  // A group of `limit` bytes; empty() when none can be made here (why() says why).
  explicit MemoryGroup(size_t limit) {
    const std::string name = absl::StrCat("morvex-test-", ::getpid(), "-", next_++);
    const std::string v1 = "/sys/fs/cgroup/memory";
    if (fs::exists(v1 + "/memory.limit_in_bytes") && make(v1 + "/" + name)) {
      v2_ = false;
      if (writeFile(path_ + "/memory.limit_in_bytes", std::to_string(limit))) return;
      why_ = "cannot set memory.limit_in_bytes";
      remove();
      return;
    }
    // cgroup v2: a child of the test's own group, or of the root, whose memory controller is on.
    for (const std::string& parent : v2Parents()) {
      if (readFile(parent + "/cgroup.controllers").find("memory") == std::string::npos) continue;
      writeFile(parent + "/cgroup.subtree_control", "+memory");
      if (readFile(parent + "/cgroup.subtree_control").find("memory") == std::string::npos) {
        continue;
      }
      if (!make(parent + "/" + name)) continue;
      v2_ = true;
      if (writeFile(path_ + "/memory.max", std::to_string(limit))) {
        writeFile(path_ + "/memory.swap.max", "0");
        return;
      }
      remove();
    }
    if (why_.empty()) why_ = "neither a cgroup v1 memory controller nor a cgroup v2 one to use";
  }
  ~MemoryGroup() { remove(); }
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;

  bool empty() const { return path_.empty(); }
  const std::string& why() const { return why_; }

  // The arguments that start `argv` inside the group (its shell moves itself in, then runs it).
  std::vector<std::string> inside(std::vector<std::string> argv) const {
    std::vector<std::string> out = {"/bin/sh", "-c",
                                    "echo $$ > " + path_ + "/cgroup.procs && exec \"$0\" \"$@\""};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }

  // How many times the kernel killed a process of the group for passing its limit.
  int oomKills() const {
    const std::string text = readFile(path_ + (v2_ ? "/memory.events" : "/memory.oom_control"));
    for (absl::string_view line : absl::StrSplit(text, '\n')) {
      if (absl::StartsWith(line, "oom_kill ")) return std::stoi(std::string(line.substr(9)));
    }
    return 0;
  }

 private:
  static std::vector<std::string> v2Parents() {
    std::vector<std::string> out;
    std::string root = "/sys/fs/cgroup";
    if (!fs::exists(root + "/cgroup.controllers")) root = "/sys/fs/cgroup/unified";
    if (!fs::exists(root + "/cgroup.controllers")) return out;
    for (absl::string_view line : absl::StrSplit(readFile("/proc/self/cgroup"), '\n')) {
      if (absl::StartsWith(line, "0::")) out.push_back(root + std::string(line.substr(3)));
    }
    out.push_back(root);
    return out;
  }

  bool make(const std::string& path) {
    std::error_code ec;
    if (!fs::create_directory(path, ec)) {
      why_ = absl::StrCat("cannot make ", path, ": ", ec.message());
      return false;
    }
    path_ = path;
    why_.clear();
    return true;
  }

  void remove() {
    if (path_.empty()) return;
    // Whatever is left in it goes first.
    for (absl::string_view pid : absl::StrSplit(readFile(path_ + "/cgroup.procs"), '\n')) {
      if (!pid.empty()) ::kill(std::stoi(std::string(pid)), SIGKILL);
    }
    for (int i = 0; i < 100 && ::rmdir(path_.c_str()) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    path_.clear();
  }

  static inline std::atomic<int> next_{0};
  std::string path_;
  std::string why_;
  bool v2_ = false;
};

// The service started in `group` with `args` besides its ports.
struct GroupService {
  GroupService(const MemoryGroup& group, std::vector<std::string> args) {
    std::vector<std::string> argv = {kvjBinary(), "--port", std::to_string(ports.api),
                                     "--metrics-enabled=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    process = std::make_unique<Process>(group.inside(std::move(argv)));
    started = process->waitForLine("\"message\":\"Morvex started\"").has_value();
  }
  bool alive() const { return ::kill(process->pid(), 0) == 0; }
  Ports ports;
  std::unique_ptr<Process> process;
  bool started = false;
};

// A logs request of about `bytes` bytes: records of a short body and one attribute each (about 160
// bytes a record, as logs usually come), with `chain` as its processors.
std::string logsBody(size_t bytes, const std::string& chain = "[]") {
  std::string records;
  records.reserve(bytes + 256);
  for (size_t i = 0; records.size() < bytes; ++i) {
    absl::StrAppend(&records, i == 0 ? "" : ",", R"({\"timeUnixNano\":\")",
                    1700000000000000000 + i, R"(\",\"body\":{\"stringValue\":\"user=alice src=10.0.)",
                    i / 256 % 256, ".", i % 256, R"(\"},\"attributes\":[{\"key\":\"id\",\"value\":)",
                    R"({\"intValue\":\")", i, R"(\"}}]})");
  }
  return absl::StrCat(R"({"otlp_json_payload":"{\"resourceLogs\":[{\"scopeLogs\":[{\"logRecords\":[)",
                      records, R"(]}]}]}","processors":)", chain, "}");
}

HttpRequest logsRequest(std::string body, bool chunked = false) {
  HttpRequest r;
  r.method = "POST";
  r.target = "/logs";
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  r.chunked = chunked;
  r.keptBodyBytes = 4096;
  return r;
}

// Reads an answer's status line on `fd` within `timeout`: its status, 0 when the connection ended
// (or was reset) before it came.
int readStatus(int fd, std::chrono::milliseconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count() / 1000),
             static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::string got;
  char buf[4096];
  while (got.find("\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return 0;
    got.append(buf, static_cast<size_t>(n));
  }
  return std::stoi(got.substr(9, 3));
}

// Makes `var`, a group of `limit` bytes, or skips the test saying why none can be made.
#define MAKE_GROUP(var, limit)                                                 \
  auto var = std::make_unique<MemoryGroup>(limit);                             \
  if (var->empty()) GTEST_SKIP() << "no memory control group: " << var->why(); \
  static_assert(true)

// A request that could not be served even alone is refused, in either framing, with 413 and what
// it needs, and the process lives; before, a 146 MB body at a 256 MiB limit in a 384 MiB group got
// the process killed.
TEST(MemoryGroup, ARequestTooLargeForTheLimitIsRefusedAndTheProcessLives) {
  struct Case {
    const char* name;
    size_t group;
    size_t limit;  // 0: the default, 75% of the group's
    size_t body;
  };
  const Case cases[] = {
      {"146 MB at a 256 MiB limit in 384 MiB", 384 * kMiB, 256 * kMiB, 146'000'000},
      {"234 MB at the default limit in 640 MiB", 640 * kMiB, 0, 234'000'000},
  };
  for (const Case& c : cases) {
    MAKE_GROUP(g, c.group);
    std::vector<std::string> args;
    if (c.limit != 0) args = {"--memory-limit", std::to_string(c.limit)};
    GroupService service(*g, args);
    ASSERT_TRUE(service.started) << c.name << ": " << service.process->stdoutText();
    const std::string body = logsBody(c.body);
    for (const bool chunked : {false, true}) {
      const auto answer = http(service.ports.api, logsRequest(body, chunked), absl::Seconds(120));
      ASSERT_TRUE(answer) << c.name << (chunked ? ", chunked" : ", declared");
      EXPECT_EQ(answer->status, 413) << c.name << ": " << answer->body;
      EXPECT_THAT(answer->body,
                  HasSubstr("the request needs more memory than the service's limit allows"));
      EXPECT_TRUE(service.alive()) << c.name;
    }
    EXPECT_EQ(g->oomKills(), 0) << c.name;
    const auto small = post(service.ports.api, "/logs", transformBody(kLogsPayload));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200) << c.name << ": it serves on";
  }
}

// A request whose reservation by the rule is more than the limit, but that fits alone, is served
// alone in either framing, the same answer for both.
TEST(MemoryGroup, ARequestThatFitsAloneIsServedAloneInEitherFraming) {
  MAKE_GROUP(g, 512 * kMiB);
  GroupService service(*g, {"--memory-limit", std::to_string(256 * kMiB)});
  ASSERT_TRUE(service.started);
  const std::string body = logsBody(30'000'000);
  const auto declared = http(service.ports.api, logsRequest(body), absl::Seconds(60));
  const auto chunked = http(service.ports.api, logsRequest(body, true), absl::Seconds(60));
  ASSERT_TRUE(declared);
  ASSERT_TRUE(chunked);
  EXPECT_EQ(declared->status, 200) << declared->body;
  EXPECT_EQ(chunked->status, 200) << chunked->body;
  EXPECT_EQ(chunked->body, declared->body);
  EXPECT_EQ(g->oomKills(), 0);
}

// An upload that arrives slowly holds the reservation of what has arrived: requests beside it are
// served meanwhile. Before, one 28 MB upload at 2 KB/s at a 256 MiB limit had every 1 MB request
// answered 503 for as long as it lasted.
TEST(MemoryGroup, ASlowUploadDoesNotShutTheOthersOut) {
  MAKE_GROUP(g, 384 * kMiB);
  GroupService service(*g, {"--memory-limit", std::to_string(256 * kMiB)});
  ASSERT_TRUE(service.started);
  const std::string slowBody = logsBody(28'000'000);
  const int slow = connectTo(service.ports.api);
  ASSERT_GE(slow, 0);
  const std::string head =
      absl::StrCat("POST /logs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n",
                   "Content-Length: ", slowBody.size(), "\r\n\r\n");
  ASSERT_EQ(::send(slow, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // 2 KB a second, above the body's minimum rate.
    for (size_t at = 0; !done.load() && at + 200 < slowBody.size(); at += 200) {
      if (::send(slow, slowBody.data() + at, 200, MSG_NOSIGNAL) != 200) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const HttpRequest request = logsRequest(logsBody(1'000'000));
  int answered = 0, all = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < until) {
    const auto answer = http(service.ports.api, request, absl::Seconds(10));
    ++all;
    if (answer && answer->status == 200) ++answered;
  }
  done = true;
  trickle.join();
  ::close(slow);
  EXPECT_GE(answered * 10, all * 9) << answered << " of " << all << " answered 200";
  EXPECT_TRUE(service.alive());
}

// A request needing a small share of the limit is let in while a large one holds it or runs past
// it; before, nearly all of them were answered 503 at once beside a large one.
TEST(MemoryGroup, SmallRequestsAreServedBesideALargeOne) {
  MAKE_GROUP(g, 2048 * kMiB);
  GroupService service(*g, {"--memory-limit", std::to_string(1024 * kMiB)});
  ASSERT_TRUE(service.started);
  const std::string chain =
      R"x([{"type":"transform","params":{"log_statements":["set(log.attributes[\"env\"], \"prod\")"]}}])x";
  const HttpRequest large = logsRequest(logsBody(120'000'000, chain));
  const HttpRequest medium = logsRequest(logsBody(8'000'000, chain));
  const HttpRequest small = logsRequest(logsBody(20'000, chain));
  std::atomic<bool> done{false};
  const auto loop = [&](const HttpRequest& r) {
    return std::async(std::launch::async, [&] {
      std::map<int, int> statuses;
      while (!done.load()) {
        const auto answer = http(service.ports.api, r, absl::Seconds(60));
        ++statuses[answer ? answer->status : 0];
      }
      return statuses;
    });
  };
  auto largeClient = loop(large);
  std::vector<std::future<std::map<int, int>>> others;
  for (int i = 0; i < 4; ++i) others.push_back(loop(medium));
  std::vector<std::future<std::map<int, int>>> smalls;
  for (int i = 0; i < 2; ++i) smalls.push_back(loop(small));
  std::this_thread::sleep_for(std::chrono::seconds(6));
  done = true;
  largeClient.get();
  for (auto& f : others) f.get();
  int answered = 0, all = 0;
  for (auto& f : smalls) {
    for (const auto& [status, n] : f.get()) {
      all += n;
      if (status == 200) answered += n;
    }
  }
  ASSERT_GT(all, 0);
  EXPECT_GE(answered * 100, all * 95) << answered << " of " << all << " small requests answered";
  EXPECT_EQ(g->oomKills(), 0);
}

// A refusal sent before the body was read reaches a client still sending its body: the service
// reads and drops what comes until the client stops, rather than resetting the connection (which
// takes the answer with it). The client here sends 40 MB of a 300 MB body at 20 MB/s.
TEST(MemoryGroup, ARefusalBeforeTheBodyReachesAClientStillSending) {
  MAKE_GROUP(g, 1024 * kMiB);
  GroupService service(*g, {"--memory-limit", std::to_string(256 * kMiB)});
  ASSERT_TRUE(service.started);
  struct Case {
    const char* name;
    size_t declared;
    int status;
  };
  const Case cases[] = {
      {"a body past the body limit", 300'000'000, 400},
      {"a body that could not be served alone", 200'000'000, 413},
  };
  const std::string chunk(1 << 20, 'x');
  for (const Case& c : cases) {
    const int fd = connectTo(service.ports.api);
    ASSERT_GE(fd, 0);
    const std::string head =
        absl::StrCat("POST /logs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n",
                     "Content-Length: ", c.declared, "\r\n\r\n");
    bool sent = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    for (int i = 0; sent && i < 40; ++i) {
      sent = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(chunk.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(sent) << c.name << ": the connection was reset while the client sent ("
                      << std::strerror(errno) << ")";
    EXPECT_EQ(readStatus(fd, std::chrono::seconds(5)), c.status) << c.name;
    ::close(fd);
  }
  EXPECT_TRUE(service.alive());
}

}  // namespace
}  // namespace morvex::tests
