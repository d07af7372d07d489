// The transform request's wrapper: reading a body that carries a 2 MB OTLP/JSON batch as a JSON
// string (un-escaping it where it lies) against a standard parse of the same body, which copies
// the string out.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

#include "api/payloads/payloads.h"
#include "platform/json/writer.h"

namespace {

// A logs batch of about `size` bytes as the service's callers send it: inside a request body.
std::string makeBody(size_t size) {
  std::string records;
  for (int i = 0; records.size() < size; ++i) {
    if (i > 0) records += ',';
    records +=
        R"({"timeUnixNano":")" + std::to_string(1700000000000000000LL + i) +
        R"(","severityNumber":9,"severityText":"INFO","body":{"stringValue":"user=alice )"
        R"(action=login result=success src=10.0.)" +
        std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
        R"( msg=<ok> & done"},"attributes":[{"key":"request.id","value":{"stringValue":"req-)" +
        std::to_string(i) + R"("}},{"key":"bytes","value":{"intValue":")" +
        std::to_string(1000 + i) + R"("}}]})";
  }
  const std::string batch =
      R"({"resourceLogs":[{"resource":{"attributes":[{"key":"service.name","value":{"stringValue":"load"}}]},"scopeLogs":[{"scope":{"name":"load"},"logRecords":[)" +
      records + "]}]}]}";
  std::string body = R"({"otlp_json_payload":)";
  platform::json::appendString(body, batch);
  body += R"(,"processors":[]})";
  return body;
}

const std::string& body2m() {
  static const std::string b = makeBody(2 << 20);
  return b;
}

void BM_DecodeRequestInPlace(benchmark::State& state) {
  const std::string& body = body2m();
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy;
    copy.reserve(body.size() + 64);
    copy = body;
    state.ResumeTiming();
    auto r = morvex::api::payloads::decodeTransformRequest(std::move(copy));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_SimdjsonParseRequest(benchmark::State& state) {
  const std::string& body = body2m();
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(body);
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_DecodeRequestInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimdjsonParseRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
