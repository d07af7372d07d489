// The two roads held to each other: every document goes through the codec of the generated classes
// and through the codec on the data model, and both must give the same outcome: the same error
// text, or batches whose protobuf encodings are the same bytes (the model's converted, and written
// by its own encoder), whose sizes agree, and whose OTLP/JSON encodings (plain and quoted) are the
// same bytes.
//
// The documents, for each signal: the fixture and hand-written ones that use the decoder's
// leniencies, every cut of them (decoded in place before bytes that continue the text, and from a
// copy), and mutated documents from a deterministic seed (MORVEX_FUZZ_ITERATIONS and
// MORVEX_FUZZ_SEED set a longer run and where it starts).
//
// Only a build on the generated classes has both roads: built on the model, the codec's entry
// points are the model's codec itself, and the program holds no test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/model/codec.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"
#include "platform/otlpjson/test_mutator.h"
#include "platform/pdata/model/convert_proto.h"
#include "platform/pdata/model/wire.h"

#if !MORVEX_OWN_MODEL

namespace platform::otlpjson::model {
namespace {

using ::platform::otlpjson::testing::mutate;

namespace m = pdata::model;

uint64_t setting(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string snakeKeys(const std::string& json) {
  static const std::regex key("\"([a-z][A-Za-z]*)\":");
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator();
       ++it) {
    out.append(json, last, static_cast<size_t>(it->position()) - last);
    out.push_back('"');
    for (char c : (*it)[1].str()) {
      if (c >= 'A' && c <= 'Z') {
        out.push_back('_');
        out.push_back(static_cast<char>(c - 'A' + 'a'));
      } else {
        out.push_back(c);
      }
    }
    out.append("\":");
    last = static_cast<size_t>(it->position() + it->length());
  }
  out.append(json, last);
  return out;
}

// "0,1,...", `n` numbers.
std::string numbers(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i > 0 ? "," : "") + std::to_string(i);
  return out;
}
std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Documents that set every field, in both key spellings, and in the forms only a lenient reader
// takes: numbers as strings and strings as numbers, enum names, ids in upper case, URL-safe
// base64 without padding, nulls, unknown keys, keys given twice (lists append, messages merge,
// scalars take the last), escapes.
std::vector<std::string> logsDocuments() {
  const std::string fixture = *otlpjson::encodeLogs(testing::logsFixture());
  return {
      fixture,
      snakeKeys(fixture),
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{}]}]}]})",
      R"({"resource_logs":[{"resource":{"attributes":[{"key":"a","value":{"intValue":7}}],)"
      R"("dropped_attributes_count":"3","entityRefs":[{"type":"t","idKeys":["x",""],)"
      R"("description_keys":["d"]}]},"scopeLogs":[{"scope":null,"logRecords":[)"
      R"({"timeUnixNano":1.7e18,"observed_time_unix_nano":"17","severityNumber":"SEVERITY_NUMBER_WARN",)"
      R"("severityText":"W\u00e9\n","flags":"255","traceId":"5B8EFFF798038103D269B633813FC60C",)"
      R"("spanId":"eee19b7ec3c1b100","body":{"bytesValue":"-_8"},"unknown":{"deep":[1,2]},)"
      R"("attributes":[{"key":"d","value":{"doubleValue":"-Infinity"}},{"key":"n","value":null}],)"
      R"("attributes":[{"key":"k\"","value":{"kvlistValue":{"values":[{"key":"x","value":)"
      R"({"arrayValue":{"values":[{"boolValue":false},{},{"stringValue":""},{"intValue":"-9223372036854775808"}]}}}]}}}],)"
      R"("eventName":"e","event_name":"f","severity_number":24,"droppedAttributesCount":4294967295},)"
      R"({"body":{"arrayValue":{"values":[{"intValue":1}]},"stringValue":"last"}},)"
      R"({"body":{"arrayValue":{"values":[{"intValue":1}]},"arrayValue":{"values":[{"intValue":2}]}}},)"
      R"({"severityNumber":-5,"body":{"doubleValue":1e308}}]}],)"
      R"("scope_logs":[{"scope":{"name":"n","version":"v","attributes":[],"droppedAttributesCount":1},)"
      R"("schemaUrl":"s"}],"schemaUrl":"r"}]})",
      // A longer list than the decoder gathers on its stack.
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{})" + repeated(R"(,{"flags":1})", 40) +
          "]}]}]}",
  };
}

std::vector<std::string> tracesDocuments() {
  const std::string fixture = *otlpjson::encodeTraces(testing::tracesFixture());
  return {
      fixture,
      snakeKeys(fixture),
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{}]}]}]})",
      R"({"resource_spans":[{"resource":{"attributes":[{"key":"a","value":{"intValue":"7"}}]},)"
      R"("scopeSpans":[{"spans":[{"traceId":"5B8EFFF798038103D269B633813FC60C","spanId":"",)"
      R"("parent_span_id":"EEE19B7EC3C1B100","kind":"SPAN_KIND_CLIENT","flags":"769","name":"n\u0001",)"
      R"("start_time_unix_nano":"1","endTimeUnixNano":2.5e3,"status":{"code":"STATUS_CODE_ERROR",)"
      R"("message":"m"},"status":{"code":1},"events":[{"name":"e","time_unix_nano":"3",)"
      R"("attributes":[{"key":"b","value":{"bytesValue":"AQID"}}]},{}],"dropped_events_count":1,)"
      R"("links":[{"traceId":"","traceState":"k=v","flags":256,"droppedAttributesCount":2}],)"
      R"("links":[{}],"droppedLinksCount":"9","unknown":[{"x":1}],"kind":-4},)"
      R"({"status":{},"kind":99,"trace_state":"t"}]}]}]})",
  };
}

std::vector<std::string> metricsDocuments() {
  const std::string fixture = *otlpjson::encodeMetrics(testing::metricsFixture());
  return {
      fixture,
      snakeKeys(fixture),
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{}]}]}]})",
      R"({"resource_metrics":[{"scope_metrics":[{"metrics":[)"
      R"({"name":"g","gauge":{"data_points":[{"asInt":"-3","flags":"1","timeUnixNano":2e3},)"
      R"({"as_double":"NaN","exemplars":[{"asInt":4,"span_id":"EEE19B7EC3C1B100","traceId":"",)"
      R"("filtered_attributes":[{"key":"f","value":{"boolValue":true}}]}]}]},"metadata":[{"key":"m"}]},)"
      R"({"sum":{"aggregationTemporality":"AGGREGATION_TEMPORALITY_DELTA","isMonotonic":false,)"
      R"("dataPoints":[{"asDouble":-0.0}]},"gauge":{"dataPoints":[{}]},"unit":"1"},)"
      R"({"histogram":{"aggregation_temporality":2,"dataPoints":[{"count":"3","sum":0,"min":-1,)"
      R"("bucketCounts":["1",2,"0"],"explicitBounds":[0.5,"Infinity"],"bucketCounts":[9],)"
      R"("max":1e300}]}},)"
      R"({"exponentialHistogram":{"dataPoints":[{"scale":"-3","zeroCount":1,"zeroThreshold":"1e-9",)"
      R"("positive":{"offset":-2,"bucketCounts":[1,"18446744073709551615"]},"negative":{},)"
      R"("sum":"-Infinity"}],"aggregationTemporality":1}},)"
      R"({"summary":{"dataPoints":[{"sum":-0.0,"quantileValues":[{"quantile":0.99,"value":"12"},{}],)"
      R"("count":1}]},"description":"d"}]}]}]})",
      // Longer lists than the decoder gathers on its stack.
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{)"
      R"("bucketCounts":[)" +
          numbers(100) + R"(],"explicitBounds":[)" + numbers(70) + "]}" + repeated(",{}", 40) +
          "]}}]}]}]}",
  };
}

// A batch decoded on one road, reduced to what the roads must agree on.
struct Outcome {
  std::string text;    // "error:" and the error's text, or "ok:" and the protobuf encoding
  std::string json;    // the OTLP/JSON encoding
  std::string quoted;  // the quoted encoding and, after a colon, the size it gave
  size_t size = 0;     // OTLPSize of the batch
};

std::string quotedOf(const Result<size_t>& size, const std::string& out) {
  return size.ok() ? out + ":" + std::to_string(*size) : "error:" + size.error().text();
}
std::string textOf(const Result<std::string>& r) {
  return r.ok() ? *r : "error:" + r.error().text();
}

// The two roads of one signal.
struct Logs {
  using Proto = pdata::otlplogs::LogsData;
  static auto protoDecode(std::string_view doc, size_t readable, Readers r) {
    return otlpjson::detail::decodeLogs(doc, pdata::newArena(), readable, r);
  }
  static auto protoEncode(const pdata::LogsData& b, size_t n) { return otlpjson::encodeLogs(b, n); }
  static auto protoQuoted(const pdata::LogsData& b, std::string& out) {
    return otlpjson::encodeLogsQuoted(b, out, 0);
  }
  static auto modelDecode(std::string_view doc, size_t readable, Readers r) {
    return decodeLogs(doc, m::newArena(doc.size()), readable, r);
  }
  static auto modelEncode(const m::LogsBatch& b, size_t n) { return encodeLogs(b, n); }
  static auto modelQuoted(const m::LogsBatch& b, std::string& out) {
    return encodeLogsQuoted(b, out, 0);
  }
  static std::vector<std::string> documents() { return logsDocuments(); }
};

struct Metrics {
  using Proto = pdata::otlpmetrics::MetricsData;
  static auto protoDecode(std::string_view doc, size_t readable, Readers r) {
    return otlpjson::detail::decodeMetrics(doc, pdata::newArena(), readable, r);
  }
  static auto protoEncode(const pdata::MetricsData& b, size_t n) {
    return otlpjson::encodeMetrics(b, n);
  }
  static auto protoQuoted(const pdata::MetricsData& b, std::string& out) {
    return otlpjson::encodeMetricsQuoted(b, out, 0);
  }
  static auto modelDecode(std::string_view doc, size_t readable, Readers r) {
    return decodeMetrics(doc, m::newArena(doc.size()), readable, r);
  }
  static auto modelEncode(const m::MetricsBatch& b, size_t n) { return encodeMetrics(b, n); }
  static auto modelQuoted(const m::MetricsBatch& b, std::string& out) {
    return encodeMetricsQuoted(b, out, 0);
  }
  static std::vector<std::string> documents() { return metricsDocuments(); }
};

struct Traces {
  using Proto = pdata::otlptrace::TracesData;
  static auto protoDecode(std::string_view doc, size_t readable, Readers r) {
    return otlpjson::detail::decodeTraces(doc, pdata::newArena(), readable, r);
  }
  static auto protoEncode(const pdata::TracesData& b, size_t n) {
    return otlpjson::encodeTraces(b, n);
  }
  static auto protoQuoted(const pdata::TracesData& b, std::string& out) {
    return otlpjson::encodeTracesQuoted(b, out, 0);
  }
  static auto modelDecode(std::string_view doc, size_t readable, Readers r) {
    return decodeTraces(doc, m::newArena(doc.size()), readable, r);
  }
  static auto modelEncode(const m::TracesBatch& b, size_t n) { return encodeTraces(b, n); }
  static auto modelQuoted(const m::TracesBatch& b, std::string& out) {
    return encodeTracesQuoted(b, out, 0);
  }
  static std::vector<std::string> documents() { return tracesDocuments(); }
};

template <class S>
Outcome protoRoad(std::string_view doc, size_t readable, Readers readers) {
  auto got = S::protoDecode(doc, readable, readers);
  if (!got.ok()) return {"error:" + got.error().text(), "", "", 0};
  std::string quoted = "prefix";
  const auto size = S::protoQuoted(*got, quoted);
  return {"ok:" + (*got)->SerializeAsString(), textOf(S::protoEncode(*got, doc.size())),
          quotedOf(size, quoted), pdata::OTLPSize(*got)};
}

template <class S>
Outcome modelRoad(std::string_view doc, size_t readable, Readers readers) {
  auto got = S::modelDecode(doc, readable, readers);
  if (!got.ok()) return {"error:" + got.error().text(), "", "", 0};
  typename S::Proto converted;
  m::toProto(**got, &converted);
  const std::string bytes = converted.SerializeAsString();
  // The model's own encoder writes what the generated classes write for it.
  EXPECT_EQ(m::serialize(**got), bytes) << doc;
  std::string quoted = "prefix";
  const auto size = S::modelQuoted(*got, quoted);
  return {"ok:" + bytes, textOf(S::modelEncode(*got, doc.size())), quotedOf(size, quoted),
          m::OTLPSize(*got)};
}

void expectSame(const Outcome& model, const Outcome& proto, std::string_view doc) {
  ASSERT_EQ(model.text, proto.text) << doc;
  ASSERT_EQ(model.json, proto.json) << doc;
  ASSERT_EQ(model.quoted, proto.quoted) << doc;
  ASSERT_EQ(model.size, proto.size) << doc;
}

// Both roads over `doc` from a copy with each choice of readers, and in place before `tail`.
// Gives whether it decoded.
template <class S>
bool compareRoads(std::string_view doc, const std::string& tail) {
  bool ok = false;
  for (const Readers r : {Readers::Both, Readers::Dom, Readers::OnDemand}) {
    const Outcome proto = protoRoad<S>(doc, 0, r);
    expectSame(modelRoad<S>(doc, 0, r), proto, doc);
    if (r == Readers::Both) ok = proto.text.starts_with("ok:");
  }
  const std::string buffer = std::string(doc) + tail;
  const std::string_view inPlace(buffer.data(), doc.size());
  expectSame(modelRoad<S>(inPlace, buffer.size(), Readers::Both),
             protoRoad<S>(inPlace, buffer.size(), Readers::Both), doc);
  return ok;
}

template <class S>
class ModelCodecDifferential : public ::testing::Test {};
using Signals = ::testing::Types<Logs, Metrics, Traces>;
TYPED_TEST_SUITE(ModelCodecDifferential, Signals);

TYPED_TEST(ModelCodecDifferential, DocumentsDecodeAndEncodeAlikeOnBothRoads) {
  for (const std::string& doc : TypeParam::documents()) {
    ASSERT_TRUE(compareRoads<TypeParam>(doc, std::string(kDocumentPadding, ' ')))
        << protoRoad<TypeParam>(doc, 0, Readers::Both).text;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(ModelCodecDifferentialFixtures, ConvertedFixturesEncodeAlike) {
  auto logs = testing::logsFixture();
  auto modelLogs = m::fromProto(*logs, m::newArena());
  ASSERT_TRUE(modelLogs.ok());
  EXPECT_EQ(*encodeLogs(*modelLogs), *otlpjson::encodeLogs(logs));
  EXPECT_EQ(m::OTLPSize(*modelLogs), pdata::OTLPSize(logs));
  auto metrics = testing::metricsFixture();
  auto modelMetrics = m::fromProto(*metrics, m::newArena());
  ASSERT_TRUE(modelMetrics.ok());
  EXPECT_EQ(*encodeMetrics(*modelMetrics), *otlpjson::encodeMetrics(metrics));
  EXPECT_EQ(m::OTLPSize(*modelMetrics), pdata::OTLPSize(metrics));
  auto traces = testing::tracesFixture();
  auto modelTraces = m::fromProto(*traces, m::newArena());
  ASSERT_TRUE(modelTraces.ok());
  EXPECT_EQ(*encodeTraces(*modelTraces), *otlpjson::encodeTraces(traces));
  EXPECT_EQ(m::OTLPSize(*modelTraces), pdata::OTLPSize(traces));
}

TEST(ModelCodecDifferentialRefusals, RefusedDocumentsGiveTheSameErrors) {
  // One document per kind of refusal, each in a field of every signal where it has one.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  std::string deepValue = R"({"stringValue":"x"})";
  for (int i = 0; i < kMaxValueDepth + 1; ++i)
    deepValue = R"({"arrayValue":{"values":[)" + deepValue + "]}}";
  const std::vector<std::string> logs = {
      "",
      "[]",
      "nul",
      deep,
      R"({"resourceLogs":{}})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"droppedAttributesCount":18446744073709551616}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"droppedAttributesCount":9007199254740993}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"timeUnixNano":-1}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"timeUnixNano":"1e3"}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"flags":4294967296.0}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"severityNumber":"SEVERITY_NUMBER_LOUD"}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"severityNumber":true}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"traceId":"0102"}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"spanId":"zzzzzzzzzzzzzzzz"}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"bytesValue":"a=b"}}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"doubleValue":"1x"}}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":)" + deepValue + "}]}]}]}",
      R"({"resourceLogs":[{"resource":{"attributes":[{"key":1}]}}]})",
      R"({"resourceLogs":[{"resource":{"entityRefs":[{"idKeys":[1]}]}}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"scope":{"name":")" + std::string(100, 'n') +
          R"(", "version":7}}]}]})",
  };
  const std::vector<std::string> metrics = {
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"asInt":1.5}]}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"sum":{"aggregationTemporality":"X"}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"sum":{"isMonotonic":"true"}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{"bucketCounts":[1,-2]}]}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{"explicitBounds":["inf"]}]}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"exponentialHistogram":{"dataPoints":[{"scale":2147483648}]}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"exponentialHistogram":{"dataPoints":[{"positive":{"offset":"x"}}]}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"summary":{"dataPoints":[{"quantileValues":[{"value":[]}]}]}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"sum":{"dataPoints":[{"exemplars":[{"traceId":"01"}]}]}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"startTimeUnixNano":18446744073709551616}]}}]}]}]})",
  };
  const std::vector<std::string> traces = {
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"kind":"SPAN_KIND_NOPE"}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"parentSpanId":"abc"}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"status":{"code":{}}}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"links":[{"traceId":7}]}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"events":[{"timeUnixNano":1e400}]}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"endTimeUnixNano":12345678901234567890123}]}]}]})",
  };
  const std::string tail(kDocumentPadding, ' ');
  for (const std::string& doc : logs) {
    EXPECT_FALSE(compareRoads<Logs>(doc, tail)) << doc;
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (const std::string& doc : metrics) {
    EXPECT_FALSE(compareRoads<Metrics>(doc, tail)) << doc;
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (const std::string& doc : traces) {
    EXPECT_FALSE(compareRoads<Traces>(doc, tail)) << doc;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TYPED_TEST(ModelCodecDifferential, EveryCutDecodesAlike) {
  // Bytes after the cut that continue the text: a quote, and the rest of a request body. (Each
  // road on its own is held to every such tail by its decoder's tests.)
  std::vector<std::string> tails = {std::string(kDocumentPadding, '"')};
  tails.push_back(R"(: "x"}]}]}]}], "processors": [{"type": "nop"}]})" +
                  std::string(kDocumentPadding, ' '));
  for (const std::string& text : TypeParam::documents()) {
    for (size_t cut = 0; cut < text.size(); ++cut) {
      const std::string_view doc(text.data(), cut);
      expectSame(modelRoad<TypeParam>(doc, 0, Readers::Both),
                 protoRoad<TypeParam>(doc, 0, Readers::Both), doc);
      for (const std::string& tail : tails) {
        const std::string buffer = std::string(doc) + tail;
        const std::string_view inPlace(buffer.data(), cut);
        expectSame(modelRoad<TypeParam>(inPlace, buffer.size(), Readers::Both),
                   protoRoad<TypeParam>(inPlace, buffer.size(), Readers::Both), doc);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TYPED_TEST(ModelCodecDifferential, MutatedDocumentsDecodeAlike) {
  const auto corpus = TypeParam::documents();
  const uint64_t iterations = setting("MORVEX_FUZZ_ITERATIONS", 3000);
  const uint64_t seed = setting("MORVEX_FUZZ_SEED", 20261219);
  std::mt19937_64 rng(seed);
  size_t decoded = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    const std::string& base = corpus[rng() % corpus.size()];
    const std::string doc = mutate(base, corpus[rng() % corpus.size()], rng);
    std::string tail(kDocumentPadding, " :,]}\"\\\x01"[rng() % 8]);
    if (rng() % 2 == 0) tail.insert(0, mutate(base, base, rng).substr(0, 128));
    SCOPED_TRACE("iteration " + std::to_string(i) + " of seed " + std::to_string(seed));
    if (compareRoads<TypeParam>(doc, tail)) ++decoded;
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The mutations reach both the refusals and the batches that still decode.
  EXPECT_GT(decoded, iterations / 20);
  EXPECT_LT(decoded, iterations - iterations / 20);
}

TEST(ModelCodecDifferentialDepth, TooDeepValuesAreRefusedAlike) {
  // Built past the depth the decoder takes, then encoded on both roads.
  for (const int depth : {kMaxValueDepth, kMaxValueDepth + 1}) {
    m::LogsBatch batch;
    m::AnyValue* v =
        batch->add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body();
    for (int i = 1; i < depth; ++i) v = v->mutable_kvlist_value()->add_values()->mutable_value();
    v->set_string_value("leaf");
    pdata::LogsData proto;
    m::toProto(*batch, proto.get());
    const auto want = otlpjson::encodeLogs(proto);
    const auto got = encodeLogs(batch);
    ASSERT_EQ(got.ok(), want.ok()) << depth;
    EXPECT_EQ(got.ok() ? *got : got.error().text(), want.ok() ? *want : want.error().text());
    std::string quoted;
    std::string quotedWant;
    EXPECT_EQ(quotedOf(encodeLogsQuoted(batch, quoted, 0), quoted),
              quotedOf(otlpjson::encodeLogsQuoted(proto, quotedWant, 0), quotedWant));
    EXPECT_EQ(m::OTLPSize(batch), pdata::OTLPSize(proto));
  }
}

}  // namespace
}  // namespace platform::otlpjson::model

#endif  // !MORVEX_OWN_MODEL
