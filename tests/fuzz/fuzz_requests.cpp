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
//   fuzz_requests --log-dedup --from 1 --count 2000 [--threads 8] [--large BYTES]
//                                    the log_dedup differential: each seed's log_dedup chain (its
//                                    settings of the identity, conditions and fields left out, a
//                                    short interval) over its batch, grown as --budget grows them
//                                    to up to BYTES with --large, and again with each scope's
//                                    records twice over; the aggregates answered are checked
//                                    against a plain reckoning of which records are one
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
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
  bool logDedup = false;
  size_t large = 0;  // --log-dedup: batches grown to up to this size (0: as made)
  std::optional<uint64_t> show;
  std::string replay;
  std::string admit;
};

// The log_dedup differential. Which records log_dedup counts as one, reckoned plainly: records
// are one when their resource (attributes, dropped count, schema), scope (name, version,
// attributes, dropped count, schema), body, severity, event name and attributes are; maps compare
// by their keys in order, the first of repeated keys counting; every NaN of one sign is one value.
namespace dedup {

namespace pd = platform::pdata;

std::string sized(std::string_view s) { return std::to_string(s.size()) + ":" + std::string(s); }

std::string valueText(const pd::AnyValue& v);

// `skip`: keys left out.
std::string mapText(const pd::KeyValues& kvs, const std::set<std::string>* skip = nullptr) {
  std::map<std::string, std::string> byKey;
  for (const auto& kv : kvs) {
    std::string key(kv.key());
    if (skip != nullptr && skip->count(key) != 0) continue;
    byKey.emplace(std::move(key), valueText(kv.value()));  // the first of repeated keys stays
  }
  std::string out = "{";
  for (const auto& [k, v] : byKey) out += sized(k) + v;
  return out + "}";
}

std::string valueText(const pd::AnyValue& v) {
  switch (v.value_case()) {
    case pd::AnyValue::kStringValue:
      return "s" + sized(v.string_value());
    case pd::AnyValue::kBoolValue:
      return v.bool_value() ? "T" : "F";
    case pd::AnyValue::kIntValue:
      return "i" + std::to_string(v.int_value()) + ";";
    case pd::AnyValue::kDoubleValue: {
      const double d = v.double_value();
      if (std::isnan(d)) return std::signbit(d) ? "d-nan;" : "dnan;";
      char text[64];
      std::snprintf(text, sizeof text, "d%a;", d);
      return text;
    }
    case pd::AnyValue::kBytesValue:
      return "b" + sized(v.bytes_value());
    case pd::AnyValue::kArrayValue: {
      std::string out = "[";
      for (const auto& e : v.array_value().values()) out += valueText(e);
      return out + "]";
    }
    case pd::AnyValue::kKvlistValue:
      return "m" + mapText(v.kvlist_value().values());
    default:
      return "e";
  }
}

std::string resourceText(const pd::ResourceLogs& rl) {
  return mapText(rl.resource().attributes()) +
         std::to_string(rl.resource().dropped_attributes_count()) + ";" + sized(rl.schema_url());
}

std::string scopeText(const pd::ScopeLogs& sl) {
  const auto& s = sl.scope();
  return sized(s.name()) + sized(s.version()) + mapText(s.attributes()) +
         std::to_string(s.dropped_attributes_count()) + ";" + sized(sl.schema_url());
}

std::string recordText(const pd::LogRecord& r, const std::set<std::string>* skip = nullptr) {
  return valueText(r.body()) + std::to_string(static_cast<int>(r.severity_number())) + ";" +
         sized(r.severity_text()) + sized(r.event_name()) + mapText(r.attributes(), skip);
}

// The aggregates of a batch, by resource, then scope, then record, each in the order of its
// first record: "<resource> <scope> <first record, the added attributes left out> x<count>".
std::vector<std::string> expected(const pd::LogsData& ld, const std::set<std::string>& added) {
  struct Scope {
    std::string text;
    std::vector<std::pair<std::string, int64_t>> aggregates;
    std::map<std::string, size_t> byRecord;
  };
  struct Resource {
    std::string text;
    std::vector<Scope> scopes;
    std::map<std::string, size_t> byScope;
  };
  std::vector<Resource> resources;
  std::map<std::string, size_t> byResource;
  for (const auto& rl : ld->resource_logs()) {
    for (const auto& sl : rl.scope_logs()) {
      if (sl.log_records().empty()) continue;
      const std::string rt = resourceText(rl), st = scopeText(sl);
      auto [ri, rnew] = byResource.emplace(rt, resources.size());
      if (rnew) resources.push_back({rt, {}, {}});
      Resource& res = resources[ri->second];
      auto [si, snew] = res.byScope.emplace(st, res.scopes.size());
      if (snew) res.scopes.push_back({st, {}, {}});
      Scope& scope = res.scopes[si->second];
      for (const auto& r : sl.log_records()) {
        auto [ai, anew] = scope.byRecord.emplace(recordText(r), scope.aggregates.size());
        if (anew) scope.aggregates.emplace_back(recordText(r, &added), 0);
        ++scope.aggregates[ai->second].second;
      }
    }
  }
  std::vector<std::string> out;
  for (const auto& res : resources)
    for (const auto& scope : res.scopes)
      for (const auto& [text, n] : scope.aggregates)
        out.push_back(res.text + " " + scope.text + " " + text + " x" + std::to_string(n));
  return out;
}

// The aggregates of an answer in the same form, the count read from `countKey`.
std::vector<std::string> answered(const pd::LogsData& ld, const std::set<std::string>& added,
                                  const std::string& countKey) {
  std::vector<std::string> out;
  for (const auto& rl : ld->resource_logs()) {
    for (const auto& sl : rl.scope_logs()) {
      for (const auto& r : sl.log_records()) {
        std::string count = "?";
        for (const auto& kv : r.attributes()) {
          if (kv.key() != countKey) continue;
          if (kv.value().value_case() == pd::AnyValue::kIntValue)
            count = std::to_string(kv.value().int_value());
          break;
        }
        out.push_back(resourceText(rl) + " " + scopeText(sl) + " " + recordText(r, &added) + " x" +
                      count);
      }
    }
  }
  return out;
}

// The seed's log_dedup configuration with the settings of the identity (conditions,
// include_fields, exclude_fields) left out and a short interval; the count attribute it names.
std::pair<std::string, std::string> chainOf(const Request& r) {
  std::string countKey = "log_count";
  Json params{Json::Object, {}, {}, {}};
  const auto chain = parseJson(r.processors);
  if (chain && chain->kind == Json::Array && chain->items.size() == 1 &&
      chain->items[0].kind == Json::Object) {
    const Json& entry = chain->items[0];
    for (size_t i = 0; i < entry.keys.size(); ++i) {
      if (entry.keys[i] != "params" || entry.items[i].kind != Json::Object) continue;
      const Json& given = entry.items[i];
      for (size_t j = 0; j < given.keys.size(); ++j) {
        const std::string& key = given.keys[j];
        if (key == "conditions" || key == "include_fields" || key == "exclude_fields" ||
            key == "interval")
          continue;
        if (key == "log_count_attribute") {
          // A count under a timestamp's name is overwritten by it: the count cannot be read.
          if (given.items[j].kind != Json::String) continue;
          const std::string name = unescape(given.items[j].text);
          if (name.empty() || name.find("_timestamp") != std::string::npos) continue;
          countKey = name;
        }
        params.keys.push_back(key);
        params.items.push_back(given.items[j]);
      }
    }
  }
  params.keys.push_back("interval");
  params.items.push_back(Json{Json::String, "20ms", {}, {}});
  Json entry{
      Json::Object, {}, {"type", "params"}, {Json{Json::String, "log_dedup", {}, {}}, params}};
  std::string text = "[";
  writeJson(entry, text);
  return {text + "]", countKey};
}

// `payload` read and written again by the codec, each scope's records followed by copies of them
// when `twice`; nullopt when the codec refuses it.
std::optional<std::string> normalized(const std::string& payload, bool twice) {
  auto batch = platform::otlpjson::decodeLogs(payload, std::make_shared<pd::Arena>());
  if (!batch.ok()) return std::nullopt;
  if (twice) {
    for (auto& rl : *(*batch)->mutable_resource_logs()) {
      for (auto& sl : *rl.mutable_scope_logs()) {
        const int n = sl.log_records().size();
        for (int i = 0; i < n; ++i) sl.add_log_records()->CopyFrom(sl.log_records(i));
      }
    }
  }
  auto text = platform::otlpjson::encodeLogs(*batch);
  if (!text.ok()) return std::nullopt;
  return std::move(*text);
}

int run(const Options& o, const Generator& gen, const apitest::Road& road) {
  int type = -1;
  for (size_t t = 0; t < gen.types().size(); ++t)
    if (gen.types()[t].type == "log_dedup") type = static_cast<int>(t);
  if (type < 0) {
    std::cerr << "fuzz_requests: log_dedup is not registered\n";
    return 2;
  }
  std::atomic<uint64_t> next{o.from};
  const uint64_t end = o.from + o.count;
  std::mutex mu;
  std::map<std::string, uint64_t> unexpected;  // the answers other than 200 and 400
  uint64_t compared = 0, records = 0, aggregates = 0, failures = 0, undecodable = 0, refused = 0,
           late = 0;
  auto worker = [&](int slot) {
    for (uint64_t seed; (seed = next.fetch_add(1)) < end;) {
      inFlight[slot] = seed;
      const Request r = gen.makeOne(seed, type, o.large);
      const auto [chain, countKey] = chainOf(r);
      const std::set<std::string> added = {countKey, "first_observed_timestamp",
                                           "last_observed_timestamp", "first_event_timestamp",
                                           "last_event_timestamp"};
      // The batch as the codec writes what it reads, so that the answer's records, written the
      // same way, read back as they were; then the same with each scope's records twice over, so
      // that every record has its equal.
      const std::optional<std::string> payload = normalized(r.payload, false);
      if (!payload) {
        std::lock_guard lock(mu);
        ++undecodable;
        continue;
      }
      for (const bool twice : {false, true}) {
        const std::optional<std::string> sent = twice ? normalized(*payload, true) : payload;
        std::optional<pd::LogsData> in;
        if (sent) {
          if (auto read = platform::otlpjson::decodeLogs(*sent, std::make_shared<pd::Arena>());
              read.ok())
            in = std::move(*read);
        }
        if (!in) {
          std::lock_guard lock(mu);
          ++undecodable;
          continue;
        }
        const std::vector<std::string> want = expected(*in, added);
        const apitest::Answer a = road.transform<logsAPI>(*sent, chain);
        std::optional<pd::LogsData> out;
        if (a.status == 200) {
          // The batch read from the whole answer here: the road's own reading of it happens
          // within the request's budget, which a large answer may exceed.
          simdjson::dom::parser parser;
          std::string_view text;
          if (parser.parse(a.body)["otlp_json_payload"].get_string().get(text) ==
              simdjson::SUCCESS) {
            if (auto got = platform::otlpjson::decodeLogs(text, std::make_shared<pd::Arena>());
                got.ok())
              out = std::move(*got);
          }
        }
        std::lock_guard lock(mu);
        if (a.status != 200) {
          ++refused;  // settings or a batch the service refuses
          if (a.status != 400)
            ++unexpected[std::to_string(a.status) + " " + a.message.substr(0, 100)];
          continue;
        }
        const std::vector<std::string> got =
            out ? answered(*out, added, countKey) : std::vector<std::string>{"undecodable answer"};
        if (got.empty() && !want.empty()) {
          ++late;  // the timer did not hand the aggregates on within the step's wait
          continue;
        }
        ++compared;
        for (const auto& rl : (*in)->resource_logs())
          for (const auto& sl : rl.scope_logs()) records += sl.log_records().size();
        aggregates += want.size();
        if (got == want) continue;
        ++failures;
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        const auto line = [](const std::vector<std::string>& v, size_t i) {
          return i < v.size() ? v[i].substr(0, 400) : std::string("(none)");
        };
        std::cerr << "DIFF seed " << seed << (twice ? ", its records twice" : "") << ": "
                  << got.size() << " aggregates answered, " << want.size()
                  << " expected; first difference at " << at << ":\n  answered " << line(got, at)
                  << "\n  expected " << line(want, at) << "\n  chain " << chain
                  << "\n  request (--log-dedup --from " << seed << " --count 1 runs it again):\n";
        std::ostringstream shown;
        show(r, shown);
        std::cerr << shown.str().substr(0, 2000) << "\n";
      }
    }
    inFlight[slot] = 0;
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < std::clamp(o.threads, 1, kMaxThreads); ++i) workers.emplace_back(worker, i);
  for (auto& w : workers) w.join();
  std::cout << "fuzz_requests: log_dedup differential, seeds " << o.from << ".." << end - 1 << ": "
            << compared << " answers compared (" << records << " records, " << aggregates
            << " aggregates), " << failures << " differences; not compared: " << undecodable
            << " batches the codec refuses, " << refused << " requests answered other than 200, "
            << late << " answered before the timer" << std::endl;
  for (const auto& [answer, n] : unexpected) std::cout << "  x" << n << ": " << answer << "\n";
  return failures == 0 ? 0 : 1;
}

}  // namespace dedup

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
  if (o.logDedup) return dedup::run(o, gen, road);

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
    if (arg == "--log-dedup") {
      o.logDedup = true;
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
    else if (arg == "--large")
      o.large = std::strtoull(value, nullptr, 10);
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
