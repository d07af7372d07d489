// The data model's codec against the codec of the generated classes, on 2 MiB batches of the three
// signals (those of otlpjson_bench): decode (in place, with the padding the service leaves),
// encode (plain and quoted, given the expected size the service passes), the protobuf binary size
// and encoding. Prints, after the runs, the memory each decoded batch holds per byte of its text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "platform/memory/memory.h"
#include "platform/otlpjson/model/codec.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/model/convert_proto.h"
#include "platform/pdata/model/wire.h"

namespace {

using namespace platform;
namespace m = pdata::model;

std::string randomId(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

pdata::AnyValue* put(google::protobuf::RepeatedPtrField<pdata::KeyValue>* kvs,
                     const std::string& k) {
  auto* kv = kvs->Add();
  kv->set_key(k);
  return kv->mutable_value();
}

void putStr(google::protobuf::RepeatedPtrField<pdata::KeyValue>* kvs, const std::string& k,
            const std::string& v) {
  put(kvs, k)->set_string_value(v);
}

void fillResource(pdata::Resource* r, int i) {
  auto* kvs = r->mutable_attributes();
  putStr(kvs, "service.name", "checkout-" + std::to_string(i));
  putStr(kvs, "service.version", "1.4." + std::to_string(i));
  putStr(kvs, "host.name", "ip-10-0-" + std::to_string(i) + "-17.ec2.internal");
  putStr(kvs, "k8s.pod.name", "checkout-7c9d8f6b5-x2x9" + std::to_string(i));
  putStr(kvs, "cloud.region", "eu-west-1");
}

// Resources of 250 records each, with attributes of every kind,
// until the JSON text reaches `targetSize`.
pdata::LogsData makeLogs(size_t targetSize) {
  std::mt19937_64 rng(42);
  pdata::LogsData b;
  static const char* kMessages[] = {
      "GET /api/v1/orders/18231 200 12ms",
      "payment authorised for order 18231 (card ending 4242, amount 129.90 EUR)",
      "retrying connection to inventory-service:8080 after timeout, attempt 3 of 5",
      "user \"alice@example.com\" logged in from 192.0.2.44 <web>",
  };
  for (int r = 0; otlpjson::encodeLogs(b)->size() < targetSize; ++r) {
    auto* rl = b->add_resource_logs();
    fillResource(rl->mutable_resource(), r);
    rl->set_schema_url("https://opentelemetry.io/schemas/1.21.0");
    auto* sl = rl->add_scope_logs();
    sl->mutable_scope()->set_name("io.example.logger");
    sl->mutable_scope()->set_version("2.1.0");
    for (int i = 0; i < 250; ++i) {
      auto* rec = sl->add_log_records();
      rec->set_time_unix_nano(1700000000000000000ull + rng() % 1000000000000ull);
      rec->set_observed_time_unix_nano(rec->time_unix_nano() + 1000);
      rec->set_severity_number(static_cast<pdata::SeverityNumber>(1 + rng() % 24));
      rec->set_severity_text("INFO");
      rec->mutable_body()->set_string_value(kMessages[rng() % 4]);
      auto* kvs = rec->mutable_attributes();
      put(kvs, "http.method")->set_string_value("GET");
      put(kvs, "http.route")->set_string_value("/api/v1/orders/{id}");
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

pdata::MetricsData makeMetrics(size_t targetSize) {
  std::mt19937_64 rng(7);
  pdata::MetricsData b;
  for (int r = 0; otlpjson::encodeMetrics(b)->size() < targetSize; ++r) {
    auto* rm = b->add_resource_metrics();
    fillResource(rm->mutable_resource(), r);
    auto* sm = rm->add_scope_metrics();
    sm->mutable_scope()->set_name("io.example.meter");
    for (int m = 0; m < 30; ++m) {
      auto* metric = sm->add_metrics();
      metric->set_name("http.server.metric." + std::to_string(m));
      metric->set_unit(m % 3 == 2 ? "ms" : "1");
      auto addPointAttrs = [&](google::protobuf::RepeatedPtrField<pdata::KeyValue>* kvs, int p) {
        putStr(kvs, "http.route", "/api/v1/route/" + std::to_string(p));
        put(kvs, "http.status_code")->set_int_value(200 + p % 3 * 100);
      };
      for (int p = 0; p < 20; ++p) {
        const uint64_t t = 1700000000000000000ull + rng() % 1000000000ull;
        if (m % 3 == 0) {
          auto* dp = metric->mutable_gauge()->add_data_points();
          addPointAttrs(dp->mutable_attributes(), p);
          dp->set_time_unix_nano(t);
          dp->set_as_double(static_cast<double>(rng() % 1000000) / 1000.0);
        } else if (m % 3 == 1) {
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
pdata::TracesData makeTraces(size_t targetSize) {
  std::mt19937_64 rng(11);
  pdata::TracesData b;
  static const char* kNames[] = {"GET /api/v1/orders/{id}", "SELECT orders",
                                 "publish order.created", "HTTP POST inventory-service/reserve"};
  for (int r = 0; otlpjson::encodeTraces(b)->size() < targetSize; ++r) {
    auto* rs = b->add_resource_spans();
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
      span->set_kind(static_cast<pdata::SpanKind>(1 + rng() % 5));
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
        span->mutable_status()->set_code(pdata::Status::STATUS_CODE_ERROR);
        span->mutable_status()->set_message("deadline exceeded");
      }
    }
  }
  return b;
}

// One signal's text and its batch decoded on both roads, with what the benchmarks run.
struct Signal {
  std::string text;  // the document, with the padding after it
  size_t size = 0;   // the document's length
  std::function<bool()> protoDecode, modelDecode;
  std::function<void()> protoEncode, modelEncode, protoQuoted, modelQuoted;
  std::function<size_t()> protoSize, modelSize;
  std::function<void()> protoSerialize, modelSerialize;
  std::function<void()> reportMemory;
};

// P: the generated batch; M: the model batch. The decoded batches are kept for the encoders.
template <class P, class M, class DecodeP, class DecodeM, class EncodeP, class EncodeM,
          class QuotedP, class QuotedM>
Signal makeSignal(const char* name, const P& batch, DecodeP decodeP, DecodeM decodeM,
                  EncodeP encodeP, EncodeM encodeM, QuotedP quotedP, QuotedM quotedM) {
  Signal s;
  s.text = *encodeP(batch, 0);
  s.size = s.text.size();
  s.text.append(otlpjson::kDocumentPadding, ' ');
  const std::string_view doc(s.text.data(), s.size);
  const size_t readable = s.text.size();
  auto proto = std::make_shared<P>(std::move(*decodeP(doc, pdata::newArena(s.size), readable)));
  auto model = std::make_shared<M>(std::move(*decodeM(doc, m::newArena(s.size), readable)));
  const size_t size = s.size;
  s.protoDecode = [=] { return decodeP(doc, pdata::newArena(size), readable).ok(); };
  s.modelDecode = [=] { return decodeM(doc, m::newArena(size), readable).ok(); };
  s.protoEncode = [=] { benchmark::DoNotOptimize(encodeP(*proto, size)); };
  s.modelEncode = [=] { benchmark::DoNotOptimize(encodeM(*model, size)); };
  s.protoQuoted = [=] {
    std::string out;
    benchmark::DoNotOptimize(quotedP(*proto, out, size));
  };
  s.modelQuoted = [=] {
    std::string out;
    benchmark::DoNotOptimize(quotedM(*model, out, size));
  };
  s.protoSize = [=] { return pdata::OTLPSize(*proto); };
  s.modelSize = [=] { return m::OTLPSize(*model); };
  s.protoSerialize = [=] { benchmark::DoNotOptimize((*proto)->SerializeAsString()); };
  s.modelSerialize = [=] { benchmark::DoNotOptimize(m::serialize(**model)); };
  s.reportMemory = [=] {
    const double bytes = static_cast<double>(size);
    size_t before = memory::allocatedBytes();
    auto p = decodeP(doc, pdata::newArena(size), readable);
    const size_t protoHeld = memory::allocatedBytes() - before;
    before = memory::allocatedBytes();
    auto b = decodeM(doc, m::newArena(size), readable);
    const size_t modelHeld = memory::allocatedBytes() - before;
    std::printf(
        "  %-8s generated classes %.2f (arena %.2f), data model %.2f (arena %.2f, used %.2f)\n",
        name, static_cast<double>(protoHeld) / bytes,
        static_cast<double>((*p).arena()->SpaceAllocated()) / bytes,
        static_cast<double>(modelHeld) / bytes,
        static_cast<double>((*b).arena()->reserved()) / bytes,
        static_cast<double>((*b).arena()->used()) / bytes);
  };
  return s;
}

constexpr size_t kSize = size_t{2} << 20;

#define MORVEX_SIGNAL(Name)                                                             \
  makeSignal<pdata::Name##Data, m::Name##Batch>(                                        \
      #Name, make##Name(kSize), [](auto... a) { return otlpjson::decode##Name(a...); }, \
      [](auto... a) { return otlpjson::model::decode##Name(a...); },                    \
      [](const auto& b, size_t n) { return otlpjson::encode##Name(b, n); },             \
      [](const auto& b, size_t n) { return otlpjson::model::encode##Name(b, n); },      \
      [](const auto& b, std::string& out, size_t n) {                                   \
        return otlpjson::encode##Name##Quoted(b, out, n);                               \
      },                                                                                \
      [](const auto& b, std::string& out, size_t n) {                                   \
        return otlpjson::model::encode##Name##Quoted(b, out, n);                        \
      })

const std::map<std::string, Signal>& signals() {
  static const std::map<std::string, Signal> all = [] {
    std::map<std::string, Signal> out;
    out.emplace("logs", MORVEX_SIGNAL(Logs));
    out.emplace("metrics", MORVEX_SIGNAL(Metrics));
    out.emplace("traces", MORVEX_SIGNAL(Traces));
    return out;
  }();
  return all;
}

void registerAll() {
  using Op = void (*)(benchmark::State&, const Signal&);
  const std::pair<const char*, Op> ops[] = {
      {"ProtobufDecode",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) {
           if (!s.protoDecode()) st.SkipWithError("decode failed");
         }
       }},
      {"ModelDecode",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) {
           if (!s.modelDecode()) st.SkipWithError("decode failed");
         }
       }},
      {"ProtobufEncode",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) s.protoEncode();
       }},
      {"ModelEncode",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) s.modelEncode();
       }},
      {"ProtobufEncodeQuoted",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) s.protoQuoted();
       }},
      {"ModelEncodeQuoted",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) s.modelQuoted();
       }},
      {"ProtobufSize",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) benchmark::DoNotOptimize(s.protoSize());
       }},
      {"ModelSize",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) benchmark::DoNotOptimize(s.modelSize());
       }},
      {"ProtobufSerialize",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) s.protoSerialize();
       }},
      {"ModelSerialize",
       [](benchmark::State& st, const Signal& s) {
         for (auto _ : st) s.modelSerialize();
       }},
  };
  for (const char* name : {"logs", "metrics", "traces"}) {
    for (const auto& [opName, op] : ops) {
      benchmark::RegisterBenchmark(
          (std::string("BM_") + opName + "/" + name + "/2MiB").c_str(),
          [op = op, name](benchmark::State& st) {
            const Signal& s = signals().at(name);
            op(st, s);
            st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size));
          })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\ndecoded batches of 2 MiB texts, heap bytes held per text byte\n");
  for (const auto& [name, s] : signals()) s.reportMemory();
  benchmark::Shutdown();
  return 0;
}
