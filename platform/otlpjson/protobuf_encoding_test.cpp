// The model's protobuf encoding held to the generated classes': every document below is decoded,
// and each batch that decodes must encode to the bytes the generated classes' SerializeAsString
// writes for it (converted, platform/pdata/model/convert_proto.h), give ByteSizeLong as its size
// (OTLPSize, and the size the quoted encoder sums), and come back from the generated classes as
// the same batch. What the codec writes as JSON is held by the committed expectations of its own
// tests (decode_test, encode_test, roundtrip_test).
//
// The documents, for each signal: the fixture and hand-written ones that use the decoder's
// leniencies, every cut of them (decoded in place before bytes that continue the text, and from a
// copy), and mutated documents from a deterministic seed (MORVEX_FUZZ_ITERATIONS and
// MORVEX_FUZZ_SEED set a longer run and where it starts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"
#include "platform/otlpjson/test_mutator.h"
#include "platform/pdata/generated.h"
#include "platform/pdata/model/convert_proto.h"
#include "platform/pdata/model/wire.h"

namespace platform::otlpjson {
namespace {

using detail::Readers;
using ::platform::otlpjson::testing::mutate;
using ::platform::otlpjson::testing::snakeKeys;

namespace m = pdata::model;

uint64_t setting(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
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
// scalars take the last; a oneof's members are refused), escapes.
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
      R"({"body":{"arrayValue":{"values":[{"intValue":1}]}},"body":{"stringValue":"last"}},)"
      R"({"body":{"arrayValue":{"values":[{"intValue":1}]}},"body":{"arrayValue":{"values":[{"intValue":2}]}}},)"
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
      R"("dataPoints":[{"asDouble":-0.0}]},"gauge":null,"unit":"1"},)"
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

// The codec's entry points and the generated message of one signal.
struct Logs {
  using Proto = pdata::otlplogs::LogsData;
  static auto decode(std::string_view doc, size_t readable, Readers r) {
    return detail::decodeLogs(doc, pdata::newArena(doc.size()), readable, r);
  }
  static auto encode(const pdata::LogsData& b) { return encodeLogs(b); }
  static auto quoted(const pdata::LogsData& b, std::string& out) {
    return encodeLogsQuoted(b, out, 0);
  }
  static std::vector<std::string> documents() { return logsDocuments(); }
};

struct Metrics {
  using Proto = pdata::otlpmetrics::MetricsData;
  static auto decode(std::string_view doc, size_t readable, Readers r) {
    return detail::decodeMetrics(doc, pdata::newArena(doc.size()), readable, r);
  }
  static auto encode(const pdata::MetricsData& b) { return encodeMetrics(b); }
  static auto quoted(const pdata::MetricsData& b, std::string& out) {
    return encodeMetricsQuoted(b, out, 0);
  }
  static std::vector<std::string> documents() { return metricsDocuments(); }
};

struct Traces {
  using Proto = pdata::otlptrace::TracesData;
  static auto decode(std::string_view doc, size_t readable, Readers r) {
    return detail::decodeTraces(doc, pdata::newArena(doc.size()), readable, r);
  }
  static auto encode(const pdata::TracesData& b) { return encodeTraces(b); }
  static auto quoted(const pdata::TracesData& b, std::string& out) {
    return encodeTracesQuoted(b, out, 0);
  }
  static std::vector<std::string> documents() { return tracesDocuments(); }
};

// The batch's protobuf encoding, sizes and round trip through the generated classes, held to
// theirs.
template <class S, class B>
void expectEncodesAsGenerated(const B& batch, std::string_view doc) {
  typename S::Proto converted;
  m::toProto(*batch, &converted);
  const std::string bytes = converted.SerializeAsString();
  ASSERT_EQ(m::serialize(*batch), bytes) << doc;
  ASSERT_EQ(pdata::OTLPSize(batch), converted.ByteSizeLong()) << doc;
  std::string quoted;
  const auto size = S::quoted(batch, quoted);
  ASSERT_TRUE(size.ok()) << size.error().text() << doc;
  ASSERT_EQ(*size, converted.ByteSizeLong()) << doc;
  auto back = m::fromProto(converted, m::newArena());
  ASSERT_TRUE(back.ok()) << back.error().text() << doc;
  ASSERT_EQ(m::serialize(**back), bytes) << doc;
  const auto json = S::encode(batch);
  const auto backJson = S::encode(*back);
  ASSERT_TRUE(json.ok() && backJson.ok()) << doc;
  ASSERT_EQ(*backJson, *json) << doc;
}

// `doc` decoded from a copy and in place before `tail`, each batch held to the generated classes.
// Gives whether it decoded.
template <class S>
bool expectDecodedAsGenerated(std::string_view doc, const std::string& tail) {
  auto copied = S::decode(doc, 0, Readers::Both);
  if (copied.ok()) expectEncodesAsGenerated<S>(*copied, doc);
  const std::string buffer = std::string(doc) + tail;
  auto inPlace =
      S::decode(std::string_view(buffer.data(), doc.size()), buffer.size(), Readers::Both);
  EXPECT_EQ(inPlace.ok(), copied.ok()) << doc;
  if (inPlace.ok()) expectEncodesAsGenerated<S>(*inPlace, doc);
  return copied.ok();
}

template <class S>
class ProtobufEncoding : public ::testing::Test {};
using Signals = ::testing::Types<Logs, Metrics, Traces>;
TYPED_TEST_SUITE(ProtobufEncoding, Signals);

TYPED_TEST(ProtobufEncoding, DocumentsEncodeAsTheGeneratedClasses) {
  for (const std::string& doc : TypeParam::documents()) {
    ASSERT_TRUE(expectDecodedAsGenerated<TypeParam>(doc, std::string(kDocumentPadding, ' ')))
        << doc;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TYPED_TEST(ProtobufEncoding, EveryCutEncodesAsTheGeneratedClasses) {
  // Bytes after the cut that continue the text: a quote, and the rest of a request body.
  std::vector<std::string> tails = {std::string(kDocumentPadding, '"')};
  tails.push_back(R"(: "x"}]}]}]}], "processors": [{"type": "nop"}]})" +
                  std::string(kDocumentPadding, ' '));
  for (const std::string& text : TypeParam::documents()) {
    for (size_t cut = 0; cut < text.size(); ++cut) {
      const std::string_view doc(text.data(), cut);
      for (const std::string& tail : tails) expectDecodedAsGenerated<TypeParam>(doc, tail);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TYPED_TEST(ProtobufEncoding, MutatedDocumentsEncodeAsTheGeneratedClasses) {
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
    if (expectDecodedAsGenerated<TypeParam>(doc, tail)) ++decoded;
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The mutations reach both the refusals and the batches that still decode.
  EXPECT_GT(decoded, iterations / 20);
  EXPECT_LT(decoded, iterations - iterations / 20);
}

TEST(ProtobufEncodingRefusals, RefusedDocumentsAreRefusedFromACopyAndInPlace) {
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
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"intValue":"1","stringValue":"1"}}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"intValue":-9223372036854775809}}]}]}]})",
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
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{}]},"sum":{}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"asDouble":1,"asInt":"1"}]}}]}]}]})",
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"sum":{"dataPoints":[{"exemplars":[{"asInt":-9223372036854776832}]}]}}]}]}]})",
  };
  const std::vector<std::string> traces = {
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"kind":"SPAN_KIND_NOPE"}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"parentSpanId":"abc"}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"status":{"code":{}}}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"links":[{"traceId":7}]}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"events":[{"timeUnixNano":1e400}]}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"endTimeUnixNano":12345678901234567890123}]}]}]})",
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"attributes":[{"key":"k","value":{"boolValue":true,"bool_value":true}}]}]}]}]})",
  };
  const std::string tail(kDocumentPadding, ' ');
  for (const std::string& doc : logs)
    EXPECT_FALSE(expectDecodedAsGenerated<Logs>(doc, tail)) << doc;
  for (const std::string& doc : metrics) {
    EXPECT_FALSE(expectDecodedAsGenerated<Metrics>(doc, tail)) << doc;
  }
  for (const std::string& doc : traces) {
    EXPECT_FALSE(expectDecodedAsGenerated<Traces>(doc, tail)) << doc;
  }
}

TEST(ProtobufEncodingDepth, ValuesAtTheDepthLimitEncodeAsTheGeneratedClasses) {
  // Built up to the depth the codec takes, and one level past it, which the encoders refuse.
  for (const int depth : {kMaxValueDepth, kMaxValueDepth + 1}) {
    pdata::LogsData batch;
    pdata::AnyValue* v =
        batch->add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body();
    for (int i = 1; i < depth; ++i) v = v->mutable_kvlist_value()->add_values()->mutable_value();
    v->set_string_value("leaf");
    if (depth == kMaxValueDepth) {
      expectEncodesAsGenerated<Logs>(batch, "at the limit");
      continue;
    }
    const auto plain = encodeLogs(batch);
    std::string quoted = "before";
    const auto size = encodeLogsQuoted(batch, quoted, 0);
    ASSERT_FALSE(plain.ok());
    ASSERT_FALSE(size.ok());
    EXPECT_EQ(size.error().text(), plain.error().text());
    EXPECT_EQ(quoted, "before");
    typename Logs::Proto converted;
    m::toProto(*batch, &converted);
    EXPECT_EQ(m::serialize(*batch), converted.SerializeAsString());
    EXPECT_EQ(pdata::OTLPSize(batch), converted.ByteSizeLong());
  }
}

}  // namespace
}  // namespace platform::otlpjson
