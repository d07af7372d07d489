// The size the decoder sums as it reads a batch, held to byteSize (the protobuf encoding's size of
// the batch it decoded): over the codec's fixtures, mutated documents, large batches and a table
// of the cases where the two could part (defaults, every value kind, empty lists, keys given
// twice, escapes, large numbers). Where the decoder gives no size, the caller walks the batch.
//
// MORVEX_FUZZ_ITERATIONS sets how many mutated documents the differential makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"
#include "platform/otlpjson/test_mutator.h"
#include "platform/pdata/encoded.h"

namespace platform::otlpjson {
namespace {

using detail::Readers;

enum Signal { kLogs, kMetrics, kTraces };

// What one decoding gave: whether it decoded, the batch's identity and byteSize, and the size the
// decoder summed.
struct Outcome {
  bool ok = false;
  std::string identity;  // or the error
  size_t byteSize = 0;
  std::optional<size_t> summed;
};

template <class B>
Outcome outcomeOf(const Result<B>& got, std::optional<size_t> summed) {
  Outcome o;
  o.ok = got.ok();
  if (!got.ok()) {
    o.identity = got.error().text();
    return o;
  }
  o.identity = pdata::identityKey(**got);
  o.byteSize = pdata::OTLPSize(*got);
  o.summed = summed;
  return o;
}

// Decodes `doc` as `signal` with `readers`, summing its size when `sum`.
Outcome decodeAs(Signal signal, std::string_view doc, Readers readers, bool sum,
                 size_t readable = 0) {
  std::optional<size_t> size;
  std::optional<size_t>* at = sum ? &size : nullptr;
  const auto arena = pdata::newArena();
  switch (signal) {
    case kLogs: {
      auto got = detail::decodeLogs(doc, arena, readable, readers, at);
      return outcomeOf(got, size);
    }
    case kMetrics: {
      auto got = detail::decodeMetrics(doc, arena, readable, readers, at);
      return outcomeOf(got, size);
    }
    case kTraces: {
      auto got = detail::decodeTraces(doc, arena, readable, readers, at);
      return outcomeOf(got, size);
    }
  }
  return {};
}

// The figures of a differential run.
struct Tally {
  size_t sized = 0;    // decoded, with the decoder's size
  size_t unsized = 0;  // decoded, without it
  size_t refused = 0;  // not decoded
};

// Decoding with the sum gives the batch decoding without it gives, and where the decoder gives a
// size it is the batch's byteSize. Returns whether the document decoded with a size.
void hold(Signal signal, const std::string& doc, Tally* tally) {
  const Outcome plain = decodeAs(signal, doc, Readers::Both, false);
  const Outcome summed = decodeAs(signal, doc, Readers::Both, true);
  ASSERT_EQ(summed.ok, plain.ok) << doc;
  ASSERT_EQ(summed.identity, plain.identity) << doc;
  EXPECT_FALSE(plain.summed.has_value());
  if (!summed.ok) {
    ++tally->refused;
    return;
  }
  if (summed.summed) {
    ++tally->sized;
    ASSERT_EQ(*summed.summed, summed.byteSize) << doc;
  } else {
    ++tally->unsized;
  }
  // The on-demand reader alone sums the same size where it reads the document.
  const Outcome onDemand = decodeAs(signal, doc, Readers::OnDemand, true);
  if (onDemand.ok) {
    ASSERT_EQ(onDemand.summed, summed.summed) << doc;
  }
  // Read in place, with padding after it, the same.
  const std::string padded = doc + std::string(kDocumentPadding, ' ');
  const Outcome inPlace = decodeAs(signal, std::string_view(padded.data(), doc.size()),
                                   Readers::Both, true, padded.size());
  ASSERT_EQ(inPlace.summed, summed.summed) << doc;
}

uint64_t setting(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::pair<Signal, std::string>> fixtureDocuments() {
  std::vector<std::pair<Signal, std::string>> out = {
      {kLogs, *encodeLogs(testing::logsFixture())},
      {kMetrics, *encodeMetrics(testing::metricsFixture())},
      {kTraces, *encodeTraces(testing::tracesFixture())},
  };
  for (size_t i = 0; i < 3; ++i) out.push_back({out[i].first, testing::snakeKeys(out[i].second)});
  return out;
}

TEST(DecodedSize, FixturesAreSized) {
  Tally tally;
  for (const auto& [signal, doc] : fixtureDocuments()) {
    const Outcome o = decodeAs(signal, doc, Readers::OnDemand, true);
    ASSERT_TRUE(o.ok) << o.identity;
    ASSERT_TRUE(o.summed.has_value()) << doc;
    EXPECT_EQ(*o.summed, o.byteSize) << doc;
    hold(signal, doc, &tally);
  }
}

// The fixtures' resources repeated into documents of a few MB: the decoder builds part of such
// batches in the parser's index behind its walk.
TEST(DecodedSize, LargeBatchesAreSized) {
  const std::string_view heads[] = {R"({"resourceLogs":[)", R"({"resourceMetrics":[)",
                                    R"({"resourceSpans":[)"};
  const auto docs = fixtureDocuments();
  for (size_t i = 0; i < 3; ++i) {
    const std::string& fixture = docs[i].second;
    const std::string resource =
        fixture.substr(heads[i].size(), fixture.size() - heads[i].size() - 2);
    std::string doc(heads[i]);
    while (doc.size() < (size_t{3} << 20)) {
      if (doc.size() > heads[i].size()) doc += ',';
      doc += resource;
    }
    doc += "]}";
    const Outcome o = decodeAs(docs[i].first, doc, Readers::OnDemand, true);
    ASSERT_TRUE(o.ok) << o.identity;
    ASSERT_TRUE(o.summed.has_value());
    EXPECT_EQ(*o.summed, o.byteSize);
  }
}

TEST(DecodedSize, MutatedDocumentsSumTheirByteSize) {
  std::vector<std::string> corpus;
  for (const auto& [signal, doc] : fixtureDocuments()) corpus.push_back(doc);
  corpus.push_back(R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{}]}]}]})");
  corpus.push_back(R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{}]}]}]})");
  corpus.push_back(R"({"resourceSpans":[{"scopeSpans":[{"spans":[{}]}]}]})");
  const uint64_t iterations = setting("MORVEX_FUZZ_ITERATIONS", 6000);
  std::mt19937_64 rng(20261228);
  Tally tally;
  for (uint64_t i = 0; i < iterations; ++i) {
    const std::string doc =
        testing::mutate(corpus[rng() % corpus.size()], corpus[rng() % corpus.size()], rng);
    SCOPED_TRACE("iteration " + std::to_string(i));
    for (Signal s : {kLogs, kMetrics, kTraces}) hold(s, doc, &tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::printf("mutated documents: %zu decoded with their size, %zu without, %zu refused\n",
              tally.sized, tally.unsized, tally.refused);
  // Most mutations break the text, and a document read as another signal's has keys the on-demand
  // reader does not know (the DOM reader, which ignores them, gives no size): a run that sized
  // none held nothing.
  EXPECT_GT(tally.sized, iterations / 100);
}

std::string logs(std::string_view record) {
  return concat(R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)", record, "]}]}]}");
}
std::string attributes(std::string_view pairs) {
  return logs(concat(R"({"attributes":[)", pairs, "]}"));
}
std::string metrics(std::string_view metric) {
  return concat(R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[)", metric, "]}]}]}");
}
std::string spans(std::string_view span) {
  return concat(R"({"resourceSpans":[{"scopeSpans":[{"spans":[)", span, "]}]}]}");
}

struct Case {
  const char* name;
  Signal signal;
  std::string doc;
  bool sized = true;  // whether the decoder knows the size
};

TEST(DecodedSize, EdgeCases) {
  const std::string kLong(200, 'x');
  const std::string kLonger(20000, 'y');
  const std::string k127(127, 'z');
  const std::string k128(128, 'z');
  const Case cases[] = {
      {"empty document", kLogs, "{}"},
      {"empty lists", kLogs, R"({"resourceLogs":[{"scopeLogs":[],"resource":{"attributes":[]}}]})"},
      {"empty records", kLogs, logs("{},{}")},
      {"empty metrics", kMetrics, R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[]}]}]})"},
      {"empty spans", kTraces, R"({"resourceSpans":[{},{"scopeSpans":[{}]}]})"},
      {"defaults left out", kLogs,
       logs(R"({"timeUnixNano":"0","observedTimeUnixNano":0,"severityNumber":0,
         "severityText":"","flags":0,"droppedAttributesCount":0,"traceId":"","spanId":"",
         "eventName":"","attributes":[]})")},
      {"null fields", kLogs,
       logs(R"({"body":null,"attributes":null,"timeUnixNano":null,"severityText":null})")},
      {"every record field", kLogs,
       logs(R"({"timeUnixNano":"1700000000000000000","observedTimeUnixNano":"1",
         "severityNumber":"SEVERITY_NUMBER_WARN","severityText":"WARN","flags":1,
         "droppedAttributesCount":3,"traceId":"0102030405060708090a0b0c0d0e0f10",
         "spanId":"0102030405060708","eventName":"e","body":{"stringValue":"b"}})")},
      {"negative enum", kLogs, logs(R"({"severityNumber":-1})")},
      {"largest numbers", kLogs, logs(R"({"timeUnixNano":"18446744073709551615","flags":4294967295,
         "droppedAttributesCount":4294967295,"severityNumber":2147483647})")},
      {"every value kind", kLogs, attributes(R"({"key":"s","value":{"stringValue":"v"}},
         {"key":"e","value":{"stringValue":""}},{"key":"t","value":{"boolValue":true}},
         {"key":"f","value":{"boolValue":false}},{"key":"i","value":{"intValue":"-9223372036854775808"}},
         {"key":"z","value":{"intValue":0}},{"key":"m","value":{"intValue":-1}},
         {"key":"d","value":{"doubleValue":1.5}},{"key":"dz","value":{"doubleValue":0}},
         {"key":"dn","value":{"doubleValue":-0.0}},{"key":"nan","value":{"doubleValue":"NaN"}},
         {"key":"inf","value":{"doubleValue":"-Infinity"}},{"key":"big","value":{"doubleValue":1e308}},
         {"key":"b","value":{"bytesValue":"AAEC"}},{"key":"be","value":{"bytesValue":""}},
         {"key":"bu","value":{"bytes_value":"_-8"}},
         {"key":"a","value":{"arrayValue":{"values":[{"intValue":1},{},{"arrayValue":{}}]}}},
         {"key":"ae","value":{"arrayValue":{}}},{"key":"ke","value":{"kvlistValue":{"values":[]}}},
         {"key":"kv","value":{"kvlistValue":{"values":[{"key":"x","value":{"kvlistValue":{
           "values":[{"key":"y"},{"value":{"stringValue":"deep"}}]}}}]}}},
         {"key":"unset","value":{}},{"key":"absent"},{"key":"nullv","value":null},{},
         {"key":"","value":{"stringValue":"no key"}})")},
      {"lengths over one byte", kLogs,
       attributes(concat(R"({"key":")", kLong, R"(","value":{"stringValue":")", kLonger,
                         R"("}},{"key":")", k127, R"(","value":{"stringValue":")", k128,
                         R"("}},{"key":"arr","value":{"arrayValue":{"values":[{"stringValue":")",
                         kLong, R"("}]}}})"))},
      {"escapes", kLogs,
       attributes(R"({"key":"a\"b\\c\/","value":{"stringValue":"\u00e9\ud83d\ude00\n\t\u0001"}},
         {"key":"\u006b","value":{"stringValue":"\u0000"}})")},
      {"scalar keys given twice", kLogs,
       logs(R"({"timeUnixNano":"5","timeUnixNano":"0","severityText":"a","severityText":"",
         "flags":1,"flags":0,"attributes":[{"key":"k","key":"longer key","value":{"intValue":1}}]})")},
      {"lists given twice", kLogs,
       logs(R"({"attributes":[{"key":"a"}],"attributes":[{"key":"b","value":{"intValue":2}}]})")},
      {"value lists given twice", kLogs,
       attributes(R"({"key":"a","value":{"arrayValue":{"values":[{"intValue":1}],
         "values":[{"intValue":2}]}}})")},
      {"both spellings of a key", kLogs,
       logs(R"({"severityText":"a","severity_text":"bb","eventName":"x","event_name":""})")},
      {"body given twice", kLogs, logs(R"({"body":{"stringValue":"a"},"body":{"intValue":1}})"),
       false},
      {"pair value given twice", kLogs,
       attributes(R"({"key":"k","value":{"stringValue":"a"},"value":{}})"), false},
      {"resource given twice", kLogs,
       R"({"resourceLogs":[{"resource":{"attributes":[{"key":"a"}]},"resource":{}}]})", false},
      {"scope given twice", kLogs,
       R"({"resourceLogs":[{"scopeLogs":[{"scope":{"name":"a"},"scope":{"version":"1"}}]}]})",
       false},
      {"envelopes", kLogs,
       R"({"resourceLogs":[{"resource":{"droppedAttributesCount":2,"entityRefs":[{"schemaUrl":"u",
         "type":"t","idKeys":["a",""],"descriptionKeys":[""]},{}]},"schemaUrl":"r",
         "schemaUrl":"rr","scopeLogs":[{"scope":{},"schemaUrl":""},{"scope":{"name":"n",
         "version":"v","attributes":[{"key":"k"}],"droppedAttributesCount":1}}]}]})"},
      {"a number beyond 64 bits", kLogs,
       attributes(R"({"key":"k","value":{"doubleValue":123456789012345678901234567890}})"), false},
      {"gauge points", kMetrics,
       metrics(R"({"name":"g","description":"d","unit":"1","gauge":{"dataPoints":[{},
         {"asInt":"-5","timeUnixNano":"3","startTimeUnixNano":"0","flags":1},{"asDouble":0},
         {"asDouble":-0.0,"attributes":[{"key":"a"}],"exemplars":[{},{"asInt":1,
         "timeUnixNano":"9","spanId":"0102030405060708","traceId":"0102030405060708090a0b0c0d0e0f10",
         "filteredAttributes":[{"key":"f","value":{"boolValue":true}}]},{"asDouble":2}]}]},
         "metadata":[{"key":"m","value":{"stringValue":"v"}}]})")},
      {"empty data", kMetrics, metrics(R"({"gauge":{}},{"sum":{}},{"histogram":{}},
         {"exponentialHistogram":{}},{"summary":{}},{"name":"none"},{"gauge":{"dataPoints":[]}})")},
      {"sum", kMetrics,
       metrics(R"({"sum":{"aggregationTemporality":"AGGREGATION_TEMPORALITY_CUMULATIVE",
         "isMonotonic":true,"dataPoints":[{"asInt":1}],"dataPoints":[{"asDouble":1}]}},
         {"sum":{"aggregationTemporality":-3,"isMonotonic":false}})")},
      {"histogram", kMetrics,
       metrics(R"({"histogram":{"aggregationTemporality":1,"dataPoints":[{"count":"3","sum":0,
         "min":-1,"max":0,"bucketCounts":["1","0","18446744073709551615"],
         "explicitBounds":[0.5,1e300],"exemplars":[{"asDouble":1}]},{"bucketCounts":[],
         "explicitBounds":[]},{"count":0,"bucketCounts":[1],"bucketCounts":[2,3]}]}})")},
      {"exponential histogram", kMetrics,
       metrics(R"({"exponentialHistogram":{"aggregationTemporality":2,"dataPoints":[{
         "scale":-3,"zeroCount":"7","zeroThreshold":-0.0,"sum":1.5,"min":0,"max":9,
         "positive":{"offset":-2147483648,"bucketCounts":["0","127","128","18446744073709551615"]},
         "negative":{}},{"scale":2147483647,"zeroThreshold":0,"positive":{"offset":0,
         "bucketCounts":[]}},{"negative":{"offset":5,"bucketCounts":[1]},"exemplars":[{}]}]}})")},
      {"buckets given twice", kMetrics,
       metrics(R"({"exponentialHistogram":{"dataPoints":[{"positive":{"offset":1},
         "positive":{"bucketCounts":[1]}}]}})"),
       false},
      {"summary", kMetrics,
       metrics(R"({"summary":{"dataPoints":[{"count":"2","sum":3.5,"quantileValues":[{},
         {"quantile":0.5,"value":-0.0},{"quantile":1,"value":7}],"quantileValues":[{"value":1}],
         "attributes":[{"key":"a"}]},{"sum":0,"count":0}]}})")},
      {"span", kTraces,
       spans(R"({"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060708",
         "parentSpanId":"0807060504030201","traceState":"s","name":"n","kind":"SPAN_KIND_SERVER",
         "startTimeUnixNano":"1","endTimeUnixNano":"18446744073709551615","flags":256,
         "droppedAttributesCount":1,"droppedEventsCount":2,"droppedLinksCount":4294967295,
         "attributes":[{"key":"a","value":{"intValue":"1"}}],
         "events":[{},{"timeUnixNano":"5","name":"e","attributes":[{"key":"x"}],
           "droppedAttributesCount":1}],
         "links":[{},{"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060708",
           "traceState":"t","attributes":[{"key":"y"}],"droppedAttributesCount":2,"flags":1}],
         "status":{"message":"m","code":"STATUS_CODE_ERROR"}})")},
      {"span defaults", kTraces,
       spans(R"({"traceId":"","spanId":"","parentSpanId":"","kind":0,"flags":0,"events":[],
         "links":[],"status":{}},{"status":{"code":-1,"message":""}},{"kind":-7})")},
      {"status given twice", kTraces, spans(R"({"status":{"code":1},"status":{"message":"m"}})"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = decodeAs(c.signal, c.doc, Readers::Both, true);
    ASSERT_TRUE(o.ok) << o.identity;
    if (c.sized) {
      ASSERT_TRUE(o.summed.has_value());
      EXPECT_EQ(*o.summed, o.byteSize);
    } else {
      EXPECT_FALSE(o.summed.has_value());
    }
    Tally tally;
    hold(c.signal, c.doc, &tally);
  }
}

// The public decoders give the size as the detail ones do; a document they refuse leaves none.
TEST(DecodedSize, PublicDecoders) {
  const std::string doc = *encodeTraces(testing::tracesFixture());
  std::optional<size_t> size;
  auto got = otlpjson::decode<pdata::TracesData>(doc, pdata::newArena(), 0, &size);
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, pdata::OTLPSize(*got));
  EXPECT_FALSE(decodeLogs("{\"resourceLogs\":7}", pdata::newArena(), 0, &size).ok());
  EXPECT_FALSE(size.has_value());
}

}  // namespace
}  // namespace platform::otlpjson
