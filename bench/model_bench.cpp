// The data model's codec against the codec of the generated classes, on a 2 MiB logs batch:
// decode (in place, with the padding the service leaves), encode (plain and quoted, given the
// expected size the service passes), the protobuf binary size and encoding. Prints, after the
// runs, the memory each decoded batch holds per byte of its text.
#include <benchmark/benchmark.h>

#include <cstdio>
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

// The logs batch of otlpjson_bench: resources of 250 records each, with attributes of every kind,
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
    auto* res = rl->mutable_resource()->mutable_attributes();
    put(res, "service.name")->set_string_value("checkout-" + std::to_string(r));
    put(res, "service.version")->set_string_value("1.4." + std::to_string(r));
    put(res, "host.name")->set_string_value("ip-10-0-" + std::to_string(r) + "-17.ec2.internal");
    put(res, "k8s.pod.name")->set_string_value("checkout-7c9d8f6b5-x2x9" + std::to_string(r));
    put(res, "cloud.region")->set_string_value("eu-west-1");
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

struct Input {
  std::string text;  // the document, with the padding after it
  size_t size = 0;   // the document's length
  std::unique_ptr<pdata::LogsData> proto;
  std::unique_ptr<m::LogsBatch> model;
};

const Input& input() {
  static const Input in = [] {
    Input i;
    i.text = *otlpjson::encodeLogs(makeLogs(size_t{2} << 20));
    i.size = i.text.size();
    i.text.append(otlpjson::kDocumentPadding, ' ');
    const std::string_view doc(i.text.data(), i.size);
    i.proto = std::make_unique<pdata::LogsData>(
        std::move(*otlpjson::decodeLogs(doc, pdata::newArena(i.size), i.text.size())));
    i.model = std::make_unique<m::LogsBatch>(
        std::move(*otlpjson::model::decodeLogs(doc, m::newArena(i.size), i.text.size())));
    return i;
  }();
  return in;
}

std::string_view document() { return {input().text.data(), input().size}; }

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size));
}

void BM_ProtobufDecode(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    auto b = otlpjson::decodeLogs(document(), pdata::newArena(in.size), in.text.size());
    if (!b.ok()) state.SkipWithError("decode failed");
  }
  setBytes(state);
}
void BM_ModelDecode(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    auto b = otlpjson::model::decodeLogs(document(), m::newArena(in.size), in.text.size());
    if (!b.ok()) state.SkipWithError("decode failed");
  }
  setBytes(state);
}

void BM_ProtobufEncode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(otlpjson::encodeLogs(*input().proto, input().size));
  setBytes(state);
}
void BM_ModelEncode(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(otlpjson::model::encodeLogs(*input().model, input().size));
  }
  setBytes(state);
}

void BM_ProtobufEncodeQuoted(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    benchmark::DoNotOptimize(otlpjson::encodeLogsQuoted(*input().proto, out, input().size));
  }
  setBytes(state);
}
void BM_ModelEncodeQuoted(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    benchmark::DoNotOptimize(otlpjson::model::encodeLogsQuoted(*input().model, out, input().size));
  }
  setBytes(state);
}

void BM_ProtobufSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pdata::OTLPSize(*input().proto));
  setBytes(state);
}
void BM_ModelSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(m::OTLPSize(*input().model));
  setBytes(state);
}

void BM_ProtobufSerialize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize((*input().proto)->SerializeAsString());
  setBytes(state);
}
void BM_ModelSerialize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(m::serialize(**input().model));
  setBytes(state);
}

BENCHMARK(BM_ProtobufDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtobufEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtobufEncodeQuoted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelEncodeQuoted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtobufSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtobufSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelSerialize)->Unit(benchmark::kMillisecond);

// Heap bytes a decoded batch holds (its arena's chunks and anything beside them), per text byte.
void reportBatchMemory() {
  const Input& in = input();
  const double size = static_cast<double>(in.size);
  size_t before = memory::allocatedBytes();
  auto proto = otlpjson::decodeLogs(document(), pdata::newArena(in.size), in.text.size());
  const size_t protoHeld = memory::allocatedBytes() - before;
  const size_t protoArena = (*proto).arena()->SpaceAllocated();
  before = memory::allocatedBytes();
  auto model = otlpjson::model::decodeLogs(document(), m::newArena(in.size), in.text.size());
  const size_t modelHeld = memory::allocatedBytes() - before;
  std::printf("\ndecoded batch of a %zu-byte logs text, heap bytes held per text byte\n", in.size);
  std::printf("  generated classes  %.2f (arena %.2f)\n", static_cast<double>(protoHeld) / size,
              static_cast<double>(protoArena) / size);
  std::printf("  data model         %.2f (arena %.2f, of it used %.2f, %zu chunks)\n",
              static_cast<double>(modelHeld) / size,
              static_cast<double>((*model).arena()->reserved()) / size,
              static_cast<double>((*model).arena()->used()) / size, (*model).arena()->chunks());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  reportBatchMemory();
  benchmark::Shutdown();
  return 0;
}
