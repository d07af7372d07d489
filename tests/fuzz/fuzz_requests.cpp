// Runs generated requests through the transform road in process, with every registered processor
// type, and checks each answer: status 200, 400 or 500 only, a JSON body of the success shape
// (with a JSON batch) or of the error shape. A crash or a sanitizer report ends the process; the
// seeds of the requests under way are written first, so that `--show SEED` prints one again.
//
//   fuzz_requests --from 1 --count 2000 [--threads 8] [--budget BYTES] [--corpus DIR] [--stats]
//                                    --budget: each request's working-memory budget, and batches
//                                    grown to up to four times it (Generator::makeLarge), so that
//                                    the work meets the budget's refusal at varied allocations
//                   [--refuse-each N]
//                                    --refuse-each: each request is sent once to count the
//                                    allocations A its budget may refuse, then again with the
//                                    refusal injected at allocation k, for every k up to A when A
//                                    is at most N, else at N points spread over 1..A; each answer
//                                    is the budget's 500, or a normal one where k was not reached
//                   [--log-limit BYTES] [--grow BYTES]
//                                    --log-limit: processors log at debug level, the bytes of log
//                                    each request writes on its thread are counted, and a request
//                                    that writes more than BYTES is a failure; --grow: batches
//                                    grown to up to BYTES (Generator::makeLarge) under the
//                                    service's own budget
//   fuzz_requests --show SEED        prints the request of SEED as one line of JSON
//   fuzz_requests --replay FILE      sends such a request (printed, perhaps cut down) once
//   fuzz_requests --admit FILE       writes the corpus's processors.jsonl to FILE with the
//                                    configurations that work alone marked "accepted"
#include <signal.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "api/apitest/apitest.h"
#include "internal/factories/factories.h"
#include "platform/log/log.h"
#include "platform/memory/budget.h"
#include "platform/memory/injected.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"
#include "tests/fuzz/generator.h"

#ifndef MORVEX_FUZZ_CORPUS
#define MORVEX_FUZZ_CORPUS "tests/fuzz/corpus"
#endif

// Huge allocations a mutated request asks for are answered as the service answers them (out of
// memory) instead of ending the run.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:handle_abort=1";
}

namespace morvex::fuzz {
namespace {

namespace apitest = api::apitest;
using api::logsAPI;
using api::metricsAPI;
using api::traceAPI;

// The seed each worker is running, for the report of a crash.
constexpr int kMaxThreads = 64;
std::atomic<uint64_t> inFlight[kMaxThreads];

void writeInFlight() {
  char line[64];
  const char head[] = "\nfuzz_requests: seeds under way:";
  (void)!::write(2, head, sizeof head - 1);
  for (auto& seed : inFlight) {
    const uint64_t s = seed.load();
    if (s == 0) continue;
    const int n = std::snprintf(line, sizeof line, " %llu", static_cast<unsigned long long>(s));
    (void)!::write(2, line, static_cast<size_t>(n));
  }
  (void)!::write(2, "\n", 1);
}

[[maybe_unused]] void onFatalSignal(int sig) {
  writeInFlight();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The log of one request: its bytes and lines, and the bytes of each message.
struct RequestLog {
  size_t bytes = 0, lines = 0;
  std::map<std::string, size_t> byMessage;
};

// Counts the log lines written on a thread that follows a request (a request runs on its
// worker's thread, processors' per-item loops on the request's) into that request's RequestLog,
// and the bytes of lines written on other threads (processors' timers) in one sum.
class CountingSink : public platform::log::Sink {
 public:
  void write(std::string_view line) override {
    RequestLog* log = current;
    if (log == nullptr) {
      elsewhere_ += line.size();
      return;
    }
    log->bytes += line.size();
    ++log->lines;
    std::string_view message;
    if (const size_t at = line.find(R"("message":")"); at != std::string_view::npos) {
      message = line.substr(at + 11);
      message = message.substr(0, std::min<size_t>(message.find("\","), 120));
    }
    log->byMessage[std::string(message)] += line.size();
  }
  uint64_t elsewhere() const { return elsewhere_.load(); }

  // The request whose lines this thread's writes are.
  static thread_local RequestLog* current;

 private:
  std::atomic<uint64_t> elsewhere_{0};
};
thread_local RequestLog* CountingSink::current = nullptr;

// Follows the request of this thread while it lives.
struct FollowLog {
  explicit FollowLog(RequestLog& log) { CountingSink::current = &log; }
  ~FollowLog() { CountingSink::current = nullptr; }
  FollowLog(const FollowLog&) = delete;
  FollowLog& operator=(const FollowLog&) = delete;
};

std::vector<ProcessorType> registeredTypes() {
  std::vector<ProcessorType> types;
  for (const auto& f : internal::factories::defaultProcessors()) {
    using platform::component::Stability;
    ProcessorType t{f->type().str(), f->alias(), {}};
    t.signals[kLogs] = f->LogsStability() != Stability::Undefined;
    t.signals[kMetrics] = f->MetricsStability() != Stability::Undefined;
    t.signals[kTraces] = f->TracesStability() != Stability::Undefined;
    types.push_back(std::move(t));
  }
  return types;
}

// Files that paths in the corpus are pointed at: an indicator list, CSV and JSON lookup tables.
// They keep one place, so that a request printed by --show names them as the run did; each is
// written beside and renamed into place, so that processes running side by side never see one
// half written.
std::vector<std::string> standInFiles() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "morvex_fuzz_files";
  std::error_code err;
  std::filesystem::create_directories(dir, err);
  if (err) return {};
  const std::vector<std::pair<std::string, std::string>> files = {
      {"indicators.txt", "10.0.0.1\n192.168.1.1\nevil.example.com\nbob@example.com\n"},
      {"table.csv", "key,value,other\n10.0.0.1,a,b\nx,\"q,uoted\",\nbob@example.com,c,d\n"},
      {"table.json", R"({"10.0.0.1":{"value":"a"},"x":"y","n":1})"},
      {"list.json", R"([{"key":"10.0.0.1","value":"a"},{"key":"x","value":{"nested":[1,2]}}])"},
  };
  std::vector<std::string> paths;
  for (const auto& [name, text] : files) {
    const std::filesystem::path beside = dir / (name + "." + std::to_string(::getpid()));
    std::ofstream(beside) << text;
    std::filesystem::rename(beside, dir / name, err);
    paths.push_back(dir / name);
  }
  return paths;
}

// The codec's fixtures: every field and every value kind of each signal.
void addFixtures(Corpus& corpus) {
  namespace fx = platform::otlpjson::testing;
  if (auto t = platform::otlpjson::encodeLogs(fx::logsFixture()); t.ok())
    corpus.payloads[kLogs].push_back(*t);
  if (auto t = platform::otlpjson::encodeMetrics(fx::metricsFixture()); t.ok())
    corpus.payloads[kMetrics].push_back(*t);
  if (auto t = platform::otlpjson::encodeTraces(fx::tracesFixture()); t.ok())
    corpus.payloads[kTraces].push_back(*t);
}

apitest::Answer send(const apitest::Road& road, Signal signal, const std::string& payload,
                     const std::string& processors) {
  switch (signal) {
    case kLogs:
      return road.transform<logsAPI>(payload, processors);
    case kMetrics:
      return road.transform<metricsAPI>(payload, processors);
    default:
      return road.transform<traceAPI>(payload, processors);
  }
}

bool numbersAreJson(const Json& v) {
  if (v.kind == Json::Number) {
    static const std::regex number(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
    return std::regex_match(v.text, number);
  }
  for (const Json& item : v.items)
    if (!numbersAreJson(item)) return false;
  return true;
}

// "" when the answer has a shape the service may give, else what is wrong with it.
std::string checkAnswer(const apitest::Answer& a) {
  if (a.status != 200 && a.status != 400 && a.status != 500)
    return "status " + std::to_string(a.status);
  simdjson::dom::parser parser;
  simdjson::dom::object doc;
  if (parser.parse(a.body).get(doc) != simdjson::SUCCESS) return "the answer is no JSON object";
  if (a.status == 200) {
    std::string_view payload;
    double change = 0;
    int64_t in = 0, out = 0;
    if (doc["otlp_json_payload"].get_string().get(payload) != simdjson::SUCCESS ||
        doc["percent_change"].get_double().get(change) != simdjson::SUCCESS ||
        doc["input_size_bytes"].get_int64().get(in) != simdjson::SUCCESS ||
        doc["result_size_bytes"].get_int64().get(out) != simdjson::SUCCESS || doc.size() != 4)
      return "a 200 answer without the success shape";
    // Whole numbers beyond 64 bits are JSON too (doubles written out), which simdjson refuses.
    const auto batch = parseJson(payload);
    if (!batch || batch->kind != Json::Object || !numbersAreJson(*batch))
      return "the answer's batch is no JSON object";
    return "";
  }
  std::string_view status, message;
  if (doc["status"].get_string().get(status) != simdjson::SUCCESS ||
      doc["message"].get_string().get(message) != simdjson::SUCCESS || doc.size() != 2)
    return "an error answer without the error shape";
  if (status != (a.status == 400 ? "Bad Request" : "Unexpected Error"))
    return "status text " + std::string(status) + " with " + std::to_string(a.status);
  return "";
}

// The allocations at which a request of `allocations` refusable ones is refused in turn: all of
// them when they are at most `most`, else `most` points spread over them evenly from an offset the
// seed picks, so that runs of many seeds meet every stretch of the work.
std::vector<uint64_t> refusalPoints(uint64_t allocations, uint64_t most, uint64_t seed) {
  std::vector<uint64_t> points;
  if (allocations <= most) {
    for (uint64_t k = 1; k <= allocations; ++k) points.push_back(k);
    return points;
  }
  const double stride = static_cast<double>(allocations) / static_cast<double>(most);
  std::mt19937_64 rng(seed);
  const double offset = stride * std::uniform_real_distribution<double>(0, 1)(rng);
  for (uint64_t i = 0; i < most; ++i)
    points.push_back(1 + static_cast<uint64_t>(offset + static_cast<double>(i) * stride));
  return points;
}

// "" when `a`, the answer of a request refused at one of its allocations (`refused`: the refusal
// was reached), is one it may have, else what is wrong with it.
std::string checkRefusedAnswer(const apitest::Answer& a, bool refused) {
  std::string wrong = checkAnswer(a);
  if (!wrong.empty() || !refused) return wrong;
  if (a.status != 500 ||
      a.message.find("request exceeds its working-memory budget") == std::string::npos)
    return "refused, but answered " + std::to_string(a.status) + " " + a.message.substr(0, 200);
  return "";
}

// One line of JSON: {"signal": ..., "processors": "<text>", "payload": "<text>"}.
void show(const Request& r, std::ostream& out) {
  out << R"({"signal":")" << kSignalNames[r.signal] << R"(","processors":")" << escape(r.processors)
      << R"(","payload":")" << escape(r.payload) << "\"}\n";
}

struct Options {
  uint64_t from = 1, count = 1000;
  int threads = 8;
  size_t budget = 0;        // 0: the service's default
  uint64_t refuseEach = 0;  // 0: no injected refusals
  size_t logLimit = 0;      // 0: the processors' log is not kept
  size_t grow = 0;          // 0: batches as the generator makes them
  std::string corpus = MORVEX_FUZZ_CORPUS;
  bool stats = false;
  std::optional<uint64_t> show;
  std::string replay;
  std::string admit;
};

int run(const Options& o) {
  // Nothing may wait on a real network: cloud metadata and agent endpoints point at a loopback
  // port where nothing listens, and no Kubernetes service is announced.
  ::setenv("AWS_EC2_METADATA_SERVICE_ENDPOINT", "http://127.0.0.1:1", 1);
  ::setenv("GCE_METADATA_HOST", "127.0.0.1:1", 1);
  ::setenv("CONSUL_HTTP_ADDR", "127.0.0.1:1", 1);
  ::setenv("DOCKER_HOST", "tcp://127.0.0.1:1", 1);
  for (const char* name : {"KUBERNETES_SERVICE_HOST", "KUBERNETES_SERVICE_PORT", "KUBECONFIG",
                           "ECS_CONTAINER_METADATA_URI", "ECS_CONTAINER_METADATA_URI_V4"})
    ::unsetenv(name);

  if (o.budget != 0) platform::memory::setRequestBudget(o.budget);

  const std::vector<ProcessorType> types = registeredTypes();
  Corpus corpus = Corpus::load(o.corpus, types);
  addFixtures(corpus);
  const std::vector<std::string> fixtures = {corpus.payloads[kLogs].back(),
                                             corpus.payloads[kMetrics].back(),
                                             corpus.payloads[kTraces].back()};
  const Generator gen(std::move(corpus), types, standInFiles());
  const auto logSink = std::make_shared<CountingSink>();
  const apitest::Road road(internal::factories::defaultProcessors(),
                           o.logLimit != 0
                               ? platform::log::Logger::create(platform::log::Level::Debug, logSink)
                               : platform::log::Logger());
  if (!o.admit.empty()) {
    // Which configurations work on their own, over the codec's fixtures (steps that wait for a
    // timer hold a thread for a second, hence the many threads).
    const std::string lines = gen.admit(
        [&](Signal s, const std::string& chain) {
          return send(road, s, fixtures[s], chain).status == 200;
        },
        32);
    std::ofstream(o.admit) << lines;
    return 0;
  }
  // With a budget of its own, the run's batches are grown to up to four times it.
  const auto make = [&](uint64_t seed) {
    if (o.grow != 0) return gen.makeLarge(seed, o.grow);
    return o.budget != 0 ? gen.makeLarge(seed, 4 * o.budget) : gen.make(seed);
  };
  if (o.show) {
    show(make(*o.show), std::cout);
    return 0;
  }
  if (!o.replay.empty()) {
    std::ifstream in(o.replay);
    std::stringstream text;
    text << in.rdbuf();
    const auto request = parseJson(text.str());
    if (!request || request->kind != Json::Object) {
      std::cerr << "fuzz_requests: " << o.replay << " holds no request\n";
      return 2;
    }
    std::string signal, processors, payload;
    for (size_t i = 0; i < request->keys.size(); ++i) {
      const std::string value = unescape(request->items[i].text);
      if (request->keys[i] == "signal") signal = value;
      if (request->keys[i] == "processors") processors = value;
      if (request->keys[i] == "payload") payload = value;
    }
    int s = 0;
    while (s < 2 && kSignalNames[s] != signal) ++s;
    const apitest::Answer a = send(road, static_cast<Signal>(s), payload, processors);
    std::cout << a.status << " " << a.body.substr(0, 2000) << "\n";
    const std::string wrong = checkAnswer(a);
    if (!wrong.empty()) std::cout << "WRONG: " << wrong << "\n";
    return wrong.empty() ? 0 : 1;
  }

#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own handlers report faults; they call this before the process ends.
  __sanitizer_set_death_callback(writeInFlight);
#else
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, onFatalSignal);
#endif

  std::atomic<uint64_t> next{o.from};
  const uint64_t end = o.from + o.count;
  std::mutex mu;
  std::vector<std::array<uint64_t, 4>> perType(types.size());  // requests, 200, 400, 500
  uint64_t failures = 0, slow = 0;
  std::vector<size_t> logBytes;  // of each request, with --log-limit
  std::map<std::string, uint64_t> unexpected;  // the 500 answers by the start of their message
  const auto started = std::chrono::steady_clock::now();
  // The requests sent again with a refusal injected: how many, how many were refused by it, and
  // the types of the chains it refused.
  uint64_t injected = 0, injectedRefused = 0;
  std::vector<uint64_t> refusedByType(types.size());
  const auto refuseInTurn = [&](const Request& r, uint64_t allocations) {
    for (const uint64_t k : refusalPoints(allocations, o.refuseEach, r.seed)) {
      const platform::memory::InjectedRefusal refusal(k);
      const apitest::Answer a = send(road, r.signal, r.payload, r.processors);
      const bool refused = refusal.refused();
      const std::string wrong = checkRefusedAnswer(a, refused);
      std::lock_guard lock(mu);
      ++injected;
      if (refused) {
        ++injectedRefused;
        for (int t : r.types) ++refusedByType[t];
      }
      if (!wrong.empty()) {
        ++failures;
        std::cerr << "FAIL seed " << r.seed << " refused at allocation " << k << " of "
                  << allocations << ": " << wrong << "\n  answer " << a.status << " "
                  << a.body.substr(0, 500) << "\n  request:\n";
        show(r, std::cerr);
      }
    }
  };
  auto worker = [&](int slot) {
    for (uint64_t seed; (seed = next.fetch_add(1)) < end;) {
      inFlight[slot] = seed;
      const Request r = make(seed);
      const auto t0 = std::chrono::steady_clock::now();
      uint64_t allocations = 0;
      RequestLog requestLog;
      const apitest::Answer a = [&] {
        apitest::Answer answer = [&] {
          const FollowLog follow(requestLog);
          return send(road, r.signal, r.payload, r.processors);
        }();
        if (o.refuseEach == 0) return answer;
        // Counted as sent again, its chain resolved from the cache as it is then.
        const platform::memory::InjectedRefusal counting(0);
        send(road, r.signal, r.payload, r.processors);
        allocations = counting.allocations();
        return answer;
      }();
      const auto took = std::chrono::steady_clock::now() - t0;
      const std::string wrong = checkAnswer(a);
      if (o.refuseEach != 0) refuseInTurn(r, allocations);
      std::lock_guard lock(mu);
      const int column = a.status == 200 ? 1 : a.status == 400 ? 2 : 3;
      for (int t : r.types) {
        ++perType[t][0];
        ++perType[t][column];
      }
      if (a.status == 500) ++unexpected[a.message.substr(0, 100)];
      if (o.logLimit != 0) {
        logBytes.push_back(requestLog.bytes);
        if (requestLog.bytes > o.logLimit) {
          ++failures;
          std::vector<std::pair<size_t, std::string>> most;
          for (const auto& [message, bytes] : requestLog.byMessage)
            most.emplace_back(bytes, message);
          std::sort(most.rbegin(), most.rend());
          std::cerr << "FAIL seed " << seed << ": " << requestLog.bytes << " bytes of log in "
                    << requestLog.lines << " lines, more than " << o.logLimit << "; most by:";
          for (size_t i = 0; i < std::min<size_t>(most.size(), 3); ++i)
            std::cerr << " \"" << most[i].second << "\" " << most[i].first << " bytes;";
          std::cerr << "\n  request:\n";
          show(r, std::cerr);
        }
      }
      if (took > std::chrono::seconds(10)) {
        ++slow;
        std::cerr << "slow: seed " << seed << " took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
      }
      if (!wrong.empty()) {
        ++failures;
        std::cerr << "FAIL seed " << seed << ": " << wrong << "\n  answer " << a.status << " "
                  << a.body.substr(0, 500) << "\n  request:\n";
        show(r, std::cerr);
      }
    }
    inFlight[slot] = 0;
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < std::clamp(o.threads, 1, kMaxThreads); ++i) workers.emplace_back(worker, i);
  for (auto& w : workers) w.join();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  uint64_t refused = 0;  // answered with the budget's refusal
  for (const auto& [message, n] : unexpected)
    if (message.find("request exceeds its working-memory budget") != std::string::npos)
      refused += n;
  std::cout << "fuzz_requests: seeds " << o.from << ".." << end - 1 << ": " << o.count
            << " requests in " << static_cast<int>(seconds) << " s, " << failures
            << " wrong answers, " << slow << " slower than 10 s";
  if (o.budget != 0) std::cout << ", " << refused << " refused by a budget of " << o.budget;
  std::cout << std::endl;  // written before the leak check at exit
  if (o.logLimit != 0 && !logBytes.empty()) {
    std::sort(logBytes.begin(), logBytes.end());
    const size_t over = static_cast<size_t>(
        logBytes.end() - std::upper_bound(logBytes.begin(), logBytes.end(), o.logLimit));
    std::cout << "fuzz_requests: log bytes per request: min " << logBytes.front() << ", median "
              << logBytes[logBytes.size() / 2] << ", 99th percentile "
              << logBytes[logBytes.size() * 99 / 100] << ", max " << logBytes.back() << "; "
              << over << " above " << o.logLimit << "; " << logSink->elsewhere()
              << " bytes written on other threads\n";
    std::cout.flush();
  }
  if (o.refuseEach != 0) {
    std::cout << "fuzz_requests: " << injected << " requests sent again with a refusal injected, "
              << injectedRefused << " of them refused\n";
    // Every type should meet the refusal somewhere in the run.
    std::string never;
    for (size_t t = 0; t < types.size(); ++t)
      if (refusedByType[t] == 0) never += " " + types[t].type;
    if (!never.empty()) std::cout << "fuzz_requests: types never refused:" << never << "\n";
    std::cout.flush();
  }
  if (o.stats) {
    std::cout << "type requests 200 400 500\n";
    for (size_t t = 0; t < types.size(); ++t)
      std::cout << types[t].type << " " << perType[t][0] << " " << perType[t][1] << " "
                << perType[t][2] << " " << perType[t][3] << "\n";
    for (const auto& [message, n] : unexpected)
      std::cout << "500 x" << n << ": " << message << "\n";
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace morvex::fuzz

int main(int argc, char** argv) {
  morvex::fuzz::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--stats") {
      o.stats = true;
      continue;
    }
    ++i;
    if (arg == "--from")
      o.from = std::strtoull(value, nullptr, 10);
    else if (arg == "--count")
      o.count = std::strtoull(value, nullptr, 10);
    else if (arg == "--threads")
      o.threads = std::atoi(value);
    else if (arg == "--budget")
      o.budget = std::strtoull(value, nullptr, 10);
    else if (arg == "--refuse-each")
      o.refuseEach = std::strtoull(value, nullptr, 10);
    else if (arg == "--log-limit")
      o.logLimit = std::strtoull(value, nullptr, 10);
    else if (arg == "--grow")
      o.grow = std::strtoull(value, nullptr, 10);
    else if (arg == "--corpus")
      o.corpus = value;
    else if (arg == "--show")
      o.show = std::strtoull(value, nullptr, 10);
    else if (arg == "--replay")
      o.replay = value;
    else if (arg == "--admit")
      o.admit = value;
    else {
      std::cerr << "fuzz_requests: unknown flag " << arg << "\n";
      return 2;
    }
  }
  if (o.from == 0) o.from = 1;  // 0 marks an idle worker
  return morvex::fuzz::run(o);
}
