// OTLP/JSON codec speed on 2 MiB batches of logs, metrics and traces, on the data model of our own
// (platform/otlpjson): a request's whole codec work (decode, size, encode as the answer's
// JSON string), decode, encode plain and quoted, the protobuf binary size and encoding; against
// protobuf's own JSON utilities and binary encoding on the generated classes (the reference) and a
// bare simdjson parse of the same text (the baseline). The
// decoders read the text where it lies, with the padding after it that the service leaves, and
// the encoders are given the expected size the service passes (the size of the text the batch was
// read from). Prints the ratios at the end against the goals, the memory each decoded batch holds
// per byte of its text, and the decoder's working memory. KernelDecode/<kernel>/<signal> decodes
// on each of simdjson's kernels this machine runs (the forms of its first pass; the best one is
// what the service runs), for the ratio of the fallback kernel's time to the best one's.
#include <benchmark/benchmark.h>
#include <google/protobuf/util/json_util.h>
#include <simdjson.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>

#include "bench/ratios.h"
#include "platform/json/parser_pool.h"
#include "platform/json/writer.h"
#include "platform/memory/readings.h"
#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/generated.h"
#include "platform/pdata/model/convert_proto.h"
#include "platform/pdata/model/wire.h"

namespace {

using namespace platform;
namespace m = pdata::model;
namespace gen = pdata::gen;
using GenLogs = pdata::otlplogs::LogsData;
using GenMetrics = pdata::otlpmetrics::MetricsData;
using GenTraces = pdata::otlptrace::TracesData;

constexpr size_t kSize = size_t{2} << 20;
constexpr const char* kSignals[] = {"logs", "metrics", "traces"};

// ---- the batches, built as generated messages (for protobuf's utilities) and converted

std::string randomId(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// A new attribute `k`: its value, to be set.
gen::AnyValue* put(google::protobuf::RepeatedPtrField<gen::KeyValue>* kvs, const std::string& k) {
  auto* kv = kvs->Add();
  kv->set_key(k);
  return kv->mutable_value();
}

void putStr(google::protobuf::RepeatedPtrField<gen::KeyValue>* kvs, const std::string& k,
            const std::string& v) {
  put(kvs, k)->set_string_value(v);
}

void fillResource(gen::Resource* r, int i) {
  auto* kvs = r->mutable_attributes();
  putStr(kvs, "service.name", "checkout-" + std::to_string(i));
  putStr(kvs, "service.version", "1.4." + std::to_string(i));
  putStr(kvs, "host.name", "ip-10-0-" + std::to_string(i) + "-17.ec2.internal");
  putStr(kvs, "k8s.pod.name", "checkout-7c9d8f6b5-x2x9" + std::to_string(i));
  putStr(kvs, "cloud.region", "eu-west-1");
}

// The OTLP/JSON text of a generated message, as our codec writes it.
template <class G>
std::string ourText(const G& g) {
  auto b = m::fromProto(g, m::newArena());
  if constexpr (std::is_same_v<G, GenLogs>) return *otlpjson::encodeLogs(*b);
  if constexpr (std::is_same_v<G, GenMetrics>) return *otlpjson::encodeMetrics(*b);
  if constexpr (std::is_same_v<G, GenTraces>) return *otlpjson::encodeTraces(*b);
}

// Resources of 250 records each, with attributes of every kind, until the JSON text reaches
// `targetSize`.
GenLogs makeLogs(size_t targetSize) {
  std::mt19937_64 rng(42);
  GenLogs b;
  static const char* kMessages[] = {
      "GET /api/v1/orders/18231 200 12ms",
      "payment authorised for order 18231 (card ending 4242, amount 129.90 EUR)",
      "retrying connection to inventory-service:8080 after timeout, attempt 3 of 5",
      "user \"alice@example.com\" logged in from 192.0.2.44 <web>",
  };
  for (int r = 0; ourText(b).size() < targetSize; ++r) {
    auto* rl = b.add_resource_logs();
    fillResource(rl->mutable_resource(), r);
    rl->set_schema_url("https://opentelemetry.io/schemas/1.21.0");
    auto* sl = rl->add_scope_logs();
    sl->mutable_scope()->set_name("io.example.logger");
    sl->mutable_scope()->set_version("2.1.0");
    for (int i = 0; i < 250; ++i) {
      auto* rec = sl->add_log_records();
      rec->set_time_unix_nano(1700000000000000000ull + rng() % 1000000000000ull);
      rec->set_observed_time_unix_nano(rec->time_unix_nano() + 1000);
      rec->set_severity_number(static_cast<gen::SeverityNumber>(1 + rng() % 24));
      rec->set_severity_text("INFO");
      rec->mutable_body()->set_string_value(kMessages[rng() % 4]);
      auto* kvs = rec->mutable_attributes();
      putStr(kvs, "http.method", "GET");
      putStr(kvs, "http.route", "/api/v1/orders/{id}");
      put(kvs, "http.status_code")->set_int_value(200 + static_cast<int>(rng() % 4) * 100);
      put(kvs, "duration_ms")->set_double_value(static_cast<double>(rng() % 100000) / 100.0);
      put(kvs, "success")->set_bool_value(rng() % 2);
      auto* tags = put(kvs, "tags")->mutable_array_value();
      tags->add_values()->set_string_value("web");
      tags->add_values()->set_int_value(7);
      if (i % 10 == 0) put(kvs, "raw")->set_bytes_value(randomId(rng, 12));
      rec->set_flags(1);
      rec->set_trace_id(randomId(rng, 16));
      rec->set_span_id(randomId(rng, 8));
    }
  }
  return b;
}

GenMetrics makeMetrics(size_t targetSize) {
  std::mt19937_64 rng(7);
  GenMetrics b;
  for (int r = 0; ourText(b).size() < targetSize; ++r) {
    auto* rm = b.add_resource_metrics();
    fillResource(rm->mutable_resource(), r);
    auto* sm = rm->add_scope_metrics();
    sm->mutable_scope()->set_name("io.example.meter");
    for (int mi = 0; mi < 30; ++mi) {
      auto* metric = sm->add_metrics();
      metric->set_name("http.server.metric." + std::to_string(mi));
      metric->set_unit(mi % 3 == 2 ? "ms" : "1");
      auto addPointAttrs = [&](google::protobuf::RepeatedPtrField<gen::KeyValue>* kvs, int p) {
        putStr(kvs, "http.route", "/api/v1/route/" + std::to_string(p));
        put(kvs, "http.status_code")->set_int_value(200 + p % 3 * 100);
      };
      for (int p = 0; p < 20; ++p) {
        const uint64_t t = 1700000000000000000ull + rng() % 1000000000ull;
        if (mi % 3 == 0) {
          auto* dp = metric->mutable_gauge()->add_data_points();
          addPointAttrs(dp->mutable_attributes(), p);
          dp->set_time_unix_nano(t);
          dp->set_as_double(static_cast<double>(rng() % 1000000) / 1000.0);
        } else if (mi % 3 == 1) {
          auto* sum = metric->mutable_sum();
          sum->set_aggregation_temporality(pdata::otlpmetrics::AGGREGATION_TEMPORALITY_CUMULATIVE);
          sum->set_is_monotonic(true);
          auto* dp = sum->add_data_points();
          addPointAttrs(dp->mutable_attributes(), p);
          dp->set_start_time_unix_nano(t - 60000000000ull);
          dp->set_time_unix_nano(t);
          dp->set_as_int(static_cast<int64_t>(rng() % 10000000));
        } else {
          auto* h = metric->mutable_histogram();
          h->set_aggregation_temporality(pdata::otlpmetrics::AGGREGATION_TEMPORALITY_DELTA);
          auto* dp = h->add_data_points();
          addPointAttrs(dp->mutable_attributes(), p);
          dp->set_start_time_unix_nano(t - 60000000000ull);
          dp->set_time_unix_nano(t);
          uint64_t count = 0;
          for (double bound : {5.0, 10.0, 25.0, 50.0, 100.0, 250.0, 500.0, 1000.0}) {
            dp->add_explicit_bounds(bound);
            const uint64_t c = rng() % 100;
            dp->add_bucket_counts(c);
            count += c;
          }
          dp->add_bucket_counts(rng() % 10);
          dp->set_count(count);
          dp->set_sum(static_cast<double>(rng() % 10000000) / 100.0);
          dp->set_min(0.5);
          dp->set_max(1200.25);
        }
      }
    }
  }
  return b;
}

// Resources of 200 spans each, with ids, attributes of every kind, events, links and a status,
// until the JSON text reaches `targetSize`.
GenTraces makeTraces(size_t targetSize) {
  std::mt19937_64 rng(11);
  GenTraces b;
  static const char* kNames[] = {"GET /api/v1/orders/{id}", "SELECT orders",
                                 "publish order.created", "HTTP POST inventory-service/reserve"};
  for (int r = 0; ourText(b).size() < targetSize; ++r) {
    auto* rs = b.add_resource_spans();
    fillResource(rs->mutable_resource(), r);
    rs->set_schema_url("https://opentelemetry.io/schemas/1.21.0");
    auto* ss = rs->add_scope_spans();
    ss->mutable_scope()->set_name("io.example.tracer");
    ss->mutable_scope()->set_version("2.1.0");
    const std::string traceId = randomId(rng, 16);
    std::string parent;
    for (int i = 0; i < 200; ++i) {
      auto* span = ss->add_spans();
      span->set_trace_id(traceId);
      span->set_span_id(randomId(rng, 8));
      if (!parent.empty()) span->set_parent_span_id(parent);
      if (i % 8 == 0) parent = span->span_id();
      span->set_name(kNames[rng() % 4]);
      span->set_kind(static_cast<gen::SpanKind>(1 + rng() % 5));
      const uint64_t start = 1700000000000000000ull + rng() % 1000000000000ull;
      span->set_start_time_unix_nano(start);
      span->set_end_time_unix_nano(start + rng() % 100000000ull);
      span->set_flags(1);
      auto* kvs = span->mutable_attributes();
      putStr(kvs, "http.method", "GET");
      putStr(kvs, "http.route", "/api/v1/orders/{id}");
      put(kvs, "http.status_code")->set_int_value(200 + static_cast<int>(rng() % 4) * 100);
      put(kvs, "net.sock.peer.port")->set_int_value(static_cast<int64_t>(rng() % 65536));
      put(kvs, "cache.hit")->set_bool_value(rng() % 2);
      if (i % 4 == 0) {
        auto* ev = span->add_events();
        ev->set_time_unix_nano(start + 1000);
        ev->set_name("exception");
        putStr(ev->mutable_attributes(), "exception.type", "TimeoutError");
        put(ev->mutable_attributes(), "retry.ratio")
            ->set_double_value(static_cast<double>(rng() % 1000) / 7.0);
      }
      if (i % 10 == 0) {
        auto* link = span->add_links();
        link->set_trace_id(randomId(rng, 16));
        link->set_span_id(randomId(rng, 8));
        putStr(link->mutable_attributes(), "link.kind", "follows_from");
      }
      if (i % 5 == 0) {
        span->mutable_status()->set_code(gen::Status::STATUS_CODE_ERROR);
        span->mutable_status()->set_message("deadline exceeded");
      }
    }
  }
  return b;
}

// ---- the codec's road: its entry points over one signal's text

// The bytes an arena holds (reserved) and those its messages take (used).
std::pair<size_t, size_t> arenaBytes(const pdata::Arena& a) { return {a.reserved(), a.used()}; }

struct Road {
  std::function<bool()> decode;
  std::function<bool()> encode;        // the document, given its expected size
  std::function<bool()> encodeQuoted;  // the document as a JSON string
  std::function<bool()> encodeThenQuote;
  std::function<bool()> request;  // decode, size, encode quoted: a request's codec work
  std::function<size_t()> size;   // the protobuf binary size
  std::function<void()> serialize;
  // Heap bytes, and the arena's reserved and used bytes, per text byte.
  std::function<std::array<double, 3>()> heldPerByte;
};

// The text with the padding after it the service leaves, and its sizes.
struct Text {
  std::string padded;
  size_t size = 0;        // the document's length
  size_t quotedSize = 0;  // its length as a JSON string
  std::string_view doc() const { return {padded.data(), size}; }
};

template <class Decode, class Encode, class Quoted, class Serialize, class NewArena>
Road makeRoad(std::shared_ptr<const Text> text, Decode decode, Encode encode, Quoted quoted,
              Serialize serialize, NewArena newArena) {
  Road r;
  const size_t readable = text->padded.size();
  auto decodeOne = [=] { return decode(text->doc(), newArena(text->size), readable); };
  using B = std::remove_reference_t<decltype(*decodeOne())>;
  auto batch = std::make_shared<B>(std::move(*decodeOne()));
  r.decode = [=] { return decodeOne().ok(); };
  r.encode = [=] {
    auto out = encode(*batch, text->size);
    benchmark::DoNotOptimize(out->data());
    return out.ok();
  };
  r.encodeQuoted = [=] {
    std::string answer;
    const bool ok = quoted(*batch, answer, text->quotedSize).ok();
    benchmark::DoNotOptimize(answer.data());
    return ok;
  };
  r.encodeThenQuote = [=] {
    auto out = encode(*batch, text->size);
    std::string answer;
    answer.reserve(json::quotedRoom(*out) + 256);
    json::appendString(answer, *out);
    benchmark::DoNotOptimize(answer.data());
    return out.ok();
  };
  r.request = [=] {
    auto b = decodeOne();
    if (!b.ok()) return false;
    benchmark::DoNotOptimize(OTLPSize(*b));
    std::string answer;
    const bool ok = quoted(*b, answer, text->quotedSize).ok();
    benchmark::DoNotOptimize(answer.data());
    return ok;
  };
  r.size = [=] { return OTLPSize(*batch); };
  r.serialize = [=] { serialize(*batch); };
  r.heldPerByte = [=] {
    const size_t before = memory::allocatedBytes();
    auto b = decodeOne();
    const size_t held = memory::allocatedBytes() - before;
    const double bytes = static_cast<double>(text->size);
    const auto [reserved, used] = arenaBytes(*b->arena());
    return std::array{static_cast<double>(held) / bytes, static_cast<double>(reserved) / bytes,
                      static_cast<double>(used) / bytes};
  };
  return r;
}

// One signal: its text on our codec and on protobuf's, the road, and protobuf's utilities.
struct Signal {
  std::shared_ptr<const Text> text;
  std::string theirs;  // protobuf's encoding of the same message
  Road model;
  std::function<bool()> protobufDecode, protobufEncode;
  std::function<void()> protobufSerialize;
};

template <class G, class DecodeM, class EncodeM, class QuotedM>
Signal makeSignal(G message, DecodeM decodeM, EncodeM encodeM, QuotedM quotedM) {
  Signal s;
  auto g = std::make_shared<const G>(std::move(message));
  auto text = std::make_shared<Text>();
  text->padded = ourText(*g);
  text->size = text->padded.size();
  std::string quoted;
  json::appendString(quoted, text->doc());
  text->quotedSize = quoted.size();
  text->padded.append(otlpjson::kDocumentPadding, ' ');
  s.text = text;
  google::protobuf::util::MessageToJsonString(*g, &s.theirs);

  s.model = makeRoad(
      text, decodeM, encodeM, quotedM,
      [](const auto& b) { benchmark::DoNotOptimize(m::serialize(*b)); },
      [](size_t n) { return m::newArena(n); });
  s.protobufDecode = [theirs = std::make_shared<const std::string>(s.theirs)] {
    google::protobuf::Arena arena;
    auto* msg = google::protobuf::Arena::CreateMessage<G>(&arena);
    return google::protobuf::util::JsonStringToMessage(*theirs, msg).ok();
  };
  s.protobufEncode = [g] {
    std::string out;
    const bool ok = google::protobuf::util::MessageToJsonString(*g, &out).ok();
    benchmark::DoNotOptimize(out.data());
    return ok;
  };
  s.protobufSerialize = [g] { benchmark::DoNotOptimize(g->SerializeAsString()); };
  return s;
}

#define MORVEX_SIGNAL(Name)                                                      \
  makeSignal(                                                                    \
      make##Name(kSize), [](auto... a) { return otlpjson::decode##Name(a...); }, \
      [](const auto& b, size_t n) { return otlpjson::encode##Name(b, n); },      \
      [](const auto& b, std::string& out, size_t n) {                            \
        return otlpjson::encode##Name##Quoted(b, out, n);                        \
      })

const std::map<std::string, Signal>& signals() {
  static const std::map<std::string, Signal> all = [] {
    std::map<std::string, Signal> out;
    out.emplace("logs", MORVEX_SIGNAL(Logs));
    out.emplace("metrics", MORVEX_SIGNAL(Metrics));
    out.emplace("traces", MORVEX_SIGNAL(Traces));
    // One untimed round of every path, so that the first benchmark does not pay for the
    // allocator's first growth alone.
    for (auto& [name, s] : out) {
      s.model.request();
      s.protobufDecode();
    }
    return out;
  }();
  return all;
}

// ---- the benchmarks

using Op = std::function<bool()> Road::*;

void registerAll() {
  const std::pair<const char*, Op> roadOps[] = {
      {"Request", &Road::request},
      {"Decode", &Road::decode},
      {"Encode", &Road::encode},
      {"EncodeQuoted", &Road::encodeQuoted},
      {"EncodeThenQuote", &Road::encodeThenQuote},
  };
  for (const char* signal : kSignals) {
    const std::string sig = signal;
    const auto add = [&](const std::string& name, std::function<bool(const Signal&)> fn) {
      bench::registerRepeated(
          name + "/" + sig,
          [fn, sig](benchmark::State& st) {
            const Signal& s = signals().at(sig);
            for (auto _ : st) {
              if (!fn(s)) st.SkipWithError("failed");
            }
            st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.text->size));
          },
          benchmark::kMillisecond);
    };
    for (const auto& [opName, op] : roadOps) {
      add(std::string("Model") + opName, [op = op](const Signal& s) { return (s.model.*op)(); });
    }
    for (const std::string& kernel : json::runnableKernels()) {
      bench::registerRepeated(
          "KernelDecode/" + kernel + "/" + sig,
          [kernel, sig](benchmark::State& st) {
            const Signal& s = signals().at(sig);
            const std::string chosen = json::activeKernel();
            json::useKernel(kernel);
            for (auto _ : st) {
              if (!s.model.decode()) st.SkipWithError("failed");
            }
            json::useKernel(chosen);
            st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.text->size));
          },
          benchmark::kMillisecond);
    }
    add("ModelSize", [](const Signal& s) { return s.model.size() > 0; });
    add("ModelSerialize", [](const Signal& s) { return s.model.serialize(), true; });
    add("ProtobufSerialize", [](const Signal& s) { return s.protobufSerialize(), true; });
    add("ProtobufDecode", [](const Signal& s) { return s.protobufDecode(); });
    add("ProtobufEncode", [](const Signal& s) { return s.protobufEncode(); });
    // The baseline: simdjson parsing the text into its DOM, with a parser kept across iterations as
    // the decoder keeps one per thread.
    add("SimdjsonParse", [](const Signal& s) {
      thread_local simdjson::dom::parser parser;
      simdjson::dom::element doc;
      if (parser.parse(s.text->padded.data(), s.text->size, false).get(doc)) return false;
      benchmark::DoNotOptimize(doc);
      return true;
    });
  }
}

void printRatios(const bench::RecordingReporter& reporter) {
  std::printf("\nratios (median time per batch)\n");
  const auto line = [](const std::string& signal, const std::string& what, double ratio,
                       bool atLeast, double goal) {
    if (!(ratio > 0)) return;
    const bool met = atLeast ? ratio >= goal : ratio <= goal;
    std::printf("  %-8s %-46s %6.2fx (goal %s %gx)%s\n", signal.c_str(), what.c_str(), ratio,
                atLeast ? ">=" : "<=", goal, met ? "" : "  MISSED");
  };
  const auto info = [](const std::string& signal, const std::string& what, double ratio) {
    if (ratio > 0) std::printf("  %-8s %-46s %6.2fx\n", signal.c_str(), what.c_str(), ratio);
  };
  const auto t = [&](const std::string& name) { return reporter.seconds(name); };
  const auto ratio = [&](const std::string& a, const std::string& b) {
    return t(a) > 0 && t(b) > 0 ? t(a) / t(b) : 0;
  };
  for (const char* signal : kSignals) {
    const std::string s = std::string("/") + signal;
    line(signal, "decode: model / simdjson DOM parse",
         ratio("ModelDecode" + s, "SimdjsonParse" + s), false, 2.0);
    line(signal, "decode: protobuf / model", ratio("ProtobufDecode" + s, "ModelDecode" + s), true,
         25);
    line(signal, "encode: protobuf / model", ratio("ProtobufEncode" + s, "ModelEncode" + s), true,
         18);
    line(signal, "encode quoted / plain, model", ratio("ModelEncodeQuoted" + s, "ModelEncode" + s),
         false, 1.10);
    info(signal, "binary encoding: protobuf / model",
         ratio("ProtobufSerialize" + s, "ModelSerialize" + s));
    const std::string best = json::runnableKernels().front();
    if (best != "fallback") {
      line(signal, "decode: fallback kernel / " + best,
           ratio("KernelDecode/fallback" + s, "KernelDecode/" + best + s), true, 1.3);
    }
  }
  const auto mbPerSecond = [&](const std::string& name, const char* signal) {
    const double seconds = t(name);
    return seconds > 0 ? static_cast<double>(signals().at(signal).text->size) / seconds / 1e6 : 0;
  };
  const double logs = mbPerSecond("ModelEncode/logs", "logs");
  const double metrics = mbPerSecond("ModelEncode/metrics", "metrics");
  if (logs > 0 && metrics > 0) {
    std::printf("  model encode MB/s: metrics / logs = %.0f%% (goal >= 80%%)\n",
                100 * metrics / logs);
  }
}

void reportHeldMemory() {
  std::printf(
      "\ndecoded batches of 2 MiB texts, heap bytes held per text byte (the arena's reserved, "
      "used)\n");
  for (const char* signal : kSignals) {
    const Signal& s = signals().at(signal);
    const auto [heap, reserved, used] = s.model.heldPerByte();
    std::printf("  %-8s data model %.2f (%.2f, %.2f)\n", signal, heap, reserved, used);
  }
}

// ---- the decoder's working memory

struct MemoryUse {
  size_t heap = 0;  // bytes allocated
  size_t rss = 0;   // resident bytes
};

MemoryUse memoryUse() { return {memory::allocatedBytes(), memory::residentBytes()}; }

// In a fresh process (this program run with kMeasureFlag): decodes the logs text in `path` once
// and prints the memory held beside the batch afterwards (the parsers' buffers, which the pool
// keeps), allocated and resident, in bytes per text byte.
constexpr char kMeasureFlag[] = "--measure-decode-memory";

int measureDecodeMemory(const char* path, bool domOnly, bool inPlace) {
  std::ifstream in(path, std::ios::binary);
  std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json.reserve(json.size() + otlpjson::kDocumentPadding);
  const MemoryUse before = memoryUse();
  auto arena = pdata::newArena();
  auto batch = otlpjson::detail::decodeLogs(
      json, arena, inPlace ? json.capacity() : 0,
      domOnly ? otlpjson::detail::Readers::Dom : otlpjson::detail::Readers::Both);
  const MemoryUse after = memoryUse();
  if (!batch.ok()) return 1;
  const auto [reserved, used] = arenaBytes(*arena);
  const double size = static_cast<double>(json.size());
  std::printf(
      "%.2f / %.2f\n",
      (static_cast<double>(after.heap - before.heap) - static_cast<double>(reserved)) / size,
      (static_cast<double>(after.rss) - static_cast<double>(before.rss) -
       static_cast<double>(used)) /
          size);
  return 0;
}

void reportDecodeWorkingMemory(const char* self) {
  const std::string& json = signals().at("logs").text->padded;
  const size_t size = signals().at("logs").text->size;
  char path[] = "/tmp/otlpjson_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, json.data(), size) != static_cast<ssize_t>(size)) return;
  close(fd);
  std::printf(
      "\ndecoder working memory for a %zu-byte logs batch, bytes per text byte held beside the "
      "batch (allocated / resident)\n",
      size);
  for (const bool domOnly : {false, true}) {
    for (const bool inPlace : {true, false}) {
      std::printf("  %-16s %-12s ", domOnly ? "DOM reader" : "on-demand reader",
                  inPlace ? "in place" : "from a copy");
      std::fflush(stdout);
      const std::string command = std::string(self) + " " + kMeasureFlag + " " + path + " " +
                                  (domOnly ? "dom" : "both") + " " +
                                  (inPlace ? "in-place" : "copy");
      if (std::system(command.c_str()) != 0) std::printf("failed\n");
    }
  }
  unlink(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == kMeasureFlag) {
    return measureDecodeMemory(argv[2], std::string(argv[3]) == "dom",
                               std::string(argv[4]) == "in-place");
  }
  if (!bench::initInterleaved(argc, argv)) return 1;
  std::printf("decoding on simdjson's %s kernel (this machine runs", json::activeKernel().c_str());
  for (const std::string& k : json::runnableKernels()) std::printf(" %s", k.c_str());
  std::printf(")\n");
  for (const auto& [name, s] : signals()) {
    std::printf("%s: our JSON %zu bytes, protobuf's JSON %zu bytes\n", name.c_str(), s.text->size,
                s.theirs.size());
  }
  registerAll();
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printRatios(reporter);
  reportHeldMemory();
  reportDecodeWorkingMemory(argv[0]);
  return 0;
}
