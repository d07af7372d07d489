// OTLP/JSON codec speed on ~1 MB batches of logs and metrics, against protobuf's own JSON utilities
// (the reference) and a bare simdjson parse of the same text (the floor). Prints the ratios at the
// end.
#include <benchmark/benchmark.h>
#include <google/protobuf/util/json_util.h>
#include <simdjson.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bench/ratios.h"
#include "platform/otlpjson/otlpjson.h"

namespace {

using namespace platform;

constexpr size_t kTargetSize = 1 << 20;

std::string randomId(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

void putStr(google::protobuf::RepeatedPtrField<pdata::KeyValue>* kvs, const std::string& k,
            const std::string& v) {
  auto* kv = kvs->Add();
  kv->set_key(k);
  kv->mutable_value()->set_string_value(v);
}

void fillResource(pdata::Resource* r, int i) {
  auto* kvs = r->mutable_attributes();
  putStr(kvs, "service.name", "checkout-" + std::to_string(i));
  putStr(kvs, "service.version", "1.4." + std::to_string(i));
  putStr(kvs, "host.name", "ip-10-0-" + std::to_string(i) + "-17.ec2.internal");
  putStr(kvs, "k8s.pod.name", "checkout-7c9d8f6b5-x2x9" + std::to_string(i));
  putStr(kvs, "cloud.region", "eu-west-1");
}

// Resources of 250 records each, with attributes of every kind, until the JSON text reaches 1 MiB.
pdata::LogsData makeLogs() {
  std::mt19937_64 rng(42);
  pdata::LogsData b;
  static const char* kMessages[] = {
      "GET /api/v1/orders/18231 200 12ms",
      "payment authorised for order 18231 (card ending 4242, amount 129.90 EUR)",
      "retrying connection to inventory-service:8080 after timeout, attempt 3 of 5",
      "user \"alice@example.com\" logged in from 192.0.2.44 <web>",
  };
  for (int r = 0; otlpjson::encodeLogs(b)->size() < kTargetSize; ++r) {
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
      putStr(kvs, "http.method", "GET");
      putStr(kvs, "http.route", "/api/v1/orders/{id}");
      auto* code = kvs->Add();
      code->set_key("http.status_code");
      code->mutable_value()->set_int_value(200 + static_cast<int>(rng() % 4) * 100);
      auto* dur = kvs->Add();
      dur->set_key("duration_ms");
      dur->mutable_value()->set_double_value(static_cast<double>(rng() % 100000) / 100.0);
      auto* ok = kvs->Add();
      ok->set_key("success");
      ok->mutable_value()->set_bool_value(rng() % 2);
      auto* tags = kvs->Add();
      tags->set_key("tags");
      tags->mutable_value()->mutable_array_value()->add_values()->set_string_value("web");
      tags->mutable_value()->mutable_array_value()->add_values()->set_int_value(7);
      if (i % 10 == 0) {
        auto* raw = kvs->Add();
        raw->set_key("raw");
        raw->mutable_value()->set_bytes_value(randomId(rng, 12));
      }
      rec->set_flags(1);
      rec->set_trace_id(randomId(rng, 16));
      rec->set_span_id(randomId(rng, 8));
    }
  }
  return b;
}

pdata::MetricsData makeMetrics() {
  std::mt19937_64 rng(7);
  pdata::MetricsData b;
  for (int r = 0; otlpjson::encodeMetrics(b)->size() < kTargetSize; ++r) {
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
        auto* code = kvs->Add();
        code->set_key("http.status_code");
        code->mutable_value()->set_int_value(200 + p % 3 * 100);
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

struct Input {
  std::string ours;    // our encoding
  std::string theirs;  // protobuf's encoding of the same message
  std::function<bool(std::string_view)> decode;
  std::function<bool(std::string_view, std::string*)> decodeEncode;
  std::function<bool(std::string*)> encode;
  std::function<bool(const std::string&, std::string*)> referenceDecodeEncode;
  std::function<bool(const std::string&)> referenceDecode;
  std::function<bool(std::string*)> referenceEncode;
};

template <class B>
Input makeInput(B batch, Result<std::string> (*encode)(const B&),
                Result<B> (*decode)(std::string_view, std::shared_ptr<pdata::Arena>)) {
  using Proto = std::remove_reference_t<decltype(*batch)>;
  auto shared = std::make_shared<B>(std::move(batch));
  Input in;
  in.ours = *encode(*shared);
  google::protobuf::util::MessageToJsonString(**shared, &in.theirs);
  in.decode = [decode](std::string_view json) { return decode(json, pdata::newArena()).ok(); };
  in.decodeEncode = [decode, encode](std::string_view json, std::string* out) {
    auto b = decode(json, pdata::newArena());
    if (!b.ok()) return false;
    auto text = encode(*b);
    if (!text.ok()) return false;
    *out = std::move(*text);
    return true;
  };
  in.encode = [shared, encode](std::string* out) {
    auto text = encode(*shared);
    *out = std::move(*text);
    return true;
  };
  in.referenceDecodeEncode = [](const std::string& json, std::string* out) {
    pdata::Arena arena;
    auto* msg = pdata::Arena::CreateMessage<Proto>(&arena);
    if (!google::protobuf::util::JsonStringToMessage(json, msg).ok()) return false;
    out->clear();
    return google::protobuf::util::MessageToJsonString(*msg, out).ok();
  };
  in.referenceDecode = [](const std::string& json) {
    pdata::Arena arena;
    auto* msg = pdata::Arena::CreateMessage<Proto>(&arena);
    return google::protobuf::util::JsonStringToMessage(json, msg).ok();
  };
  in.referenceEncode = [shared](std::string* out) {
    out->clear();
    return google::protobuf::util::MessageToJsonString(**shared, out).ok();
  };
  return in;
}

std::map<std::string, Input>& inputs() {
  static std::map<std::string, Input> m = [] {
    std::map<std::string, Input> out;
    out.emplace("logs", makeInput(makeLogs(), &otlpjson::encodeLogs, &otlpjson::decodeLogs));
    out.emplace("metrics",
                makeInput(makeMetrics(), &otlpjson::encodeMetrics, &otlpjson::decodeMetrics));
    // One untimed round of every path, so that the first benchmark does not pay for the
    // allocator's first growth alone.
    for (auto& [name, in] : out) {
      std::string text;
      in.decodeEncode(in.ours, &text);
      in.referenceDecodeEncode(in.theirs, &text);
    }
    return out;
  }();
  return m;
}

void setBytes(benchmark::State& state, size_t perIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
  state.counters["json_bytes"] = static_cast<double>(perIteration);
}

void BM_OursDecode(benchmark::State& state, const std::string& signal) {
  const Input& in = inputs().at(signal);
  for (auto _ : state) {
    if (!in.decode(in.ours)) state.SkipWithError("decode failed");
  }
  setBytes(state, in.ours.size());
}

void BM_OursEncode(benchmark::State& state, const std::string& signal) {
  const Input& in = inputs().at(signal);
  std::string out;
  for (auto _ : state) {
    in.encode(&out);
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state, in.ours.size());
}

void BM_OursDecodeEncode(benchmark::State& state, const std::string& signal) {
  const Input& in = inputs().at(signal);
  std::string out;
  for (auto _ : state) {
    if (!in.decodeEncode(in.ours, &out)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state, in.ours.size());
}

void BM_ProtobufDecode(benchmark::State& state, const std::string& signal) {
  const Input& in = inputs().at(signal);
  for (auto _ : state) {
    if (!in.referenceDecode(in.theirs)) state.SkipWithError("decode failed");
  }
  setBytes(state, in.theirs.size());
}

void BM_ProtobufEncode(benchmark::State& state, const std::string& signal) {
  const Input& in = inputs().at(signal);
  std::string out;
  for (auto _ : state) {
    in.referenceEncode(&out);
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state, in.theirs.size());
}

void BM_ProtobufDecodeEncode(benchmark::State& state, const std::string& signal) {
  const Input& in = inputs().at(signal);
  std::string out;
  for (auto _ : state) {
    if (!in.referenceDecodeEncode(in.theirs, &out)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state, in.theirs.size());
}

// The floor: simdjson parsing our text into its DOM, with a parser kept across iterations as the
// decoder keeps one per thread.
void BM_SimdjsonParse(benchmark::State& state, const std::string& signal) {
  const Input& in = inputs().at(signal);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(in.ours.data(), in.ours.size()).get(doc)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  setBytes(state, in.ours.size());
}

void registerAll() {
  // The machine is shared: repetitions and their median keep the ratios steady.
  constexpr int kRepetitions = 5;
  for (const char* signal : {"logs", "metrics"}) {
    const std::string s = signal;
    benchmark::RegisterBenchmark(("OursDecode/" + s).c_str(), BM_OursDecode, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("OursEncode/" + s).c_str(), BM_OursEncode, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("OursDecodeEncode/" + s).c_str(), BM_OursDecodeEncode, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("ProtobufDecode/" + s).c_str(), BM_ProtobufDecode, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("ProtobufEncode/" + s).c_str(), BM_ProtobufEncode, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("ProtobufDecodeEncode/" + s).c_str(), BM_ProtobufDecodeEncode, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("SimdjsonParse/" + s).c_str(), BM_SimdjsonParse, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::initInterleaved(argc, argv)) return 1;
  for (const auto& [name, in] : inputs()) {
    std::printf("%s: our JSON %zu bytes, protobuf's JSON %zu bytes\n", name.c_str(), in.ours.size(),
                in.theirs.size());
  }
  registerAll();
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nratios (time per batch)\n");
  for (const char* signal : {"logs", "metrics"}) {
    const std::string s = signal;
    const double ours = reporter.seconds("OursDecodeEncode/" + s);
    const double reference = reporter.seconds("ProtobufDecodeEncode/" + s);
    const double decode = reporter.seconds("OursDecode/" + s);
    const double floor = reporter.seconds("SimdjsonParse/" + s);
    if (ours > 0 && reference > 0) {
      std::printf("  %-8s decode+encode: protobuf / ours = %.1fx faster (goal >= 10x)\n", signal,
                  reference / ours);
    }
    if (decode > 0 && floor > 0) {
      std::printf("  %-8s decode: ours / simdjson parse = %.2fx (goal <= 5x)\n", signal,
                  decode / floor);
    }
  }
  return 0;
}
