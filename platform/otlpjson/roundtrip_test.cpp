// Round trips of complete batches, the export request size, and agreement with protobuf's own JSON
// utilities.
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <functional>
#include <memory>

#include "opentelemetry/proto/collector/logs/v1/logs_service.pb.h"
#include "opentelemetry/proto/collector/metrics/v1/metrics_service.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"

namespace platform::otlpjson {
namespace {

using google::protobuf::Message;
using google::protobuf::util::DefaultFieldComparator;
using google::protobuf::util::MessageDifferencer;

::testing::AssertionResult sameMessage(const Message& want, const Message& got) {
  DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  MessageDifferencer differ;
  differ.set_field_comparator(&comparator);
  std::string report;
  differ.ReportDifferencesToString(&report);
  if (differ.Compare(want, got)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << report;
}

// The three signals behind one interface, so that each test runs over all of them.
struct Signal {
  std::string name;
  std::function<std::unique_ptr<Message>()> fixture;  // a copy of the fixture batch's message
  std::function<Result<std::string>(const Message&)> encode;
  // The document as a JSON string, appended to `out`.
  std::function<Error(const Message&, std::string& out)> encodeQuoted;
  std::function<Result<std::unique_ptr<Message>>(std::string_view)> decode;
  std::function<size_t(std::string_view)> exportRequestSize;  // from the batch's binary form
  std::function<size_t(const Message&)> otlpSize;
};

// The batches are held as generated messages, which the comparisons with protobuf's utilities
// take, and encoded and decoded as batches.
template <class B, class P, class Request>
Signal makeSignal(std::string name, std::unique_ptr<P> (*fixture)(),
                  Result<std::string> (*encode)(const B&),
                  Result<size_t> (*encodeQuoted)(const B&, std::string&, size_t),
                  Result<B> (*decode)(std::string_view, std::shared_ptr<pdata::Arena>)) {
  const auto toBatch = [](const Message& m) {
    return testing::asBatch<B>(static_cast<const P&>(m), nullptr);
  };
  Signal s;
  s.name = std::move(name);
  s.fixture = [fixture] { return std::unique_ptr<Message>(fixture()); };
  s.encode = [encode, toBatch](const Message& m) { return encode(toBatch(m)); };
  s.encodeQuoted = [encodeQuoted, toBatch](const Message& m, std::string& out) {
    return encodeQuoted(toBatch(m), out, 0).error();
  };
  s.decode = [decode](std::string_view json) -> Result<std::unique_ptr<Message>> {
    auto b = decode(json, std::make_shared<pdata::Arena>());
    if (!b.ok()) return b.error();
    return std::unique_ptr<Message>(testing::toGenerated<P>(*b));
  };
  s.exportRequestSize = [](std::string_view binary) {
    Request req;
    EXPECT_TRUE(req.ParseFromArray(binary.data(), static_cast<int>(binary.size())));
    return req.SerializeAsString().size();
  };
  s.otlpSize = [toBatch](const Message& m) { return pdata::OTLPSize(toBatch(m)); };
  return s;
}

std::vector<Signal> signals() {
  namespace coll = opentelemetry::proto::collector;
  return {
      makeSignal<pdata::LogsData, pdata::otlplogs::LogsData,
                 coll::logs::v1::ExportLogsServiceRequest>(
          "logs", &testing::genLogsFixture, &encodeLogs, &encodeLogsQuoted, &decodeLogs),
      makeSignal<pdata::MetricsData, pdata::otlpmetrics::MetricsData,
                 coll::metrics::v1::ExportMetricsServiceRequest>(
          "metrics", &testing::genMetricsFixture, &encodeMetrics, &encodeMetricsQuoted,
          &decodeMetrics),
      makeSignal<pdata::TracesData, pdata::otlptrace::TracesData,
                 coll::trace::v1::ExportTraceServiceRequest>(
          "traces", &testing::genTracesFixture, &encodeTraces, &encodeTracesQuoted, &decodeTraces),
  };
}

TEST(OtlpJsonRoundTrip, EveryFieldSurvivesEncodeThenDecode) {
  for (const auto& s : signals()) {
    SCOPED_TRACE(s.name);
    auto want = s.fixture();
    auto json = s.encode(*want);
    ASSERT_TRUE(json.ok()) << json.error().text();
    auto got = s.decode(*json);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(sameMessage(*want, **got));
    // Bit for bit, which also covers -0.0 and the NaN payload.
    EXPECT_EQ(want->SerializeAsString(), (*got)->SerializeAsString());
    // Encoding is stable.
    auto again = s.encode(**got);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*json, *again);
  }
}

// The quoted form inside an answer, read by a JSON parser: its string is the document, which
// decodes to the batch.
TEST(OtlpJsonRoundTrip, QuotedFormReadsBackAsTheDocument) {
  simdjson::dom::parser parser;
  for (const auto& s : signals()) {
    SCOPED_TRACE(s.name);
    auto want = s.fixture();
    std::string answer = "{\"otlp_json_payload\":";
    const Error err = s.encodeQuoted(*want, answer);
    ASSERT_TRUE(err.ok()) << err.text();
    answer += "}";
    simdjson::dom::element doc;
    ASSERT_EQ(parser.parse(answer).get(doc), simdjson::SUCCESS) << answer;
    std::string_view payload;
    ASSERT_EQ(doc["otlp_json_payload"].get(payload), simdjson::SUCCESS);
    auto json = s.encode(*want);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(payload, *json);
    auto got = s.decode(payload);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(want->SerializeAsString(), (*got)->SerializeAsString());
  }
}

TEST(OtlpJsonRoundTrip, OtlpSizeIsTheExportRequestSize) {
  for (const auto& s : signals()) {
    SCOPED_TRACE(s.name);
    auto fixture = s.fixture();
    auto json = s.encode(*fixture);
    ASSERT_TRUE(json.ok());
    auto decoded = s.decode(*json);
    ASSERT_TRUE(decoded.ok());
    const std::string binary = (*decoded)->SerializeAsString();
    EXPECT_EQ(s.otlpSize(**decoded), s.exportRequestSize(binary));
    EXPECT_GT(s.otlpSize(**decoded), 0u);
  }
}

// Protobuf's JSON form writes bytes as base64, where OTLP writes ids as hex, so the ids are
// cleared for this comparison; everything else must agree in both directions.
TEST(OtlpJsonRoundTrip, AgreesWithProtobufJsonUtilities) {
  for (const auto& s : signals()) {
    SCOPED_TRACE(s.name);
    auto want = s.fixture();
    testing::clearIds(want.get());

    // Our decoder reads protobuf's output (enum names, its number forms).
    std::string theirs;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*want, &theirs).ok());
    auto ours = s.decode(theirs);
    ASSERT_TRUE(ours.ok()) << ours.error().text() << "\n" << theirs;
    EXPECT_TRUE(sameMessage(*want, **ours));

    // Protobuf's parser reads our output.
    auto json = s.encode(*want);
    ASSERT_TRUE(json.ok());
    auto parsed = s.fixture();
    parsed->Clear();
    const auto status = google::protobuf::util::JsonStringToMessage(*json, parsed.get());
    ASSERT_TRUE(status.ok()) << status.ToString() << "\n" << *json;
    EXPECT_TRUE(sameMessage(*want, *parsed));
  }
}

TEST(OtlpJsonRoundTrip, EmptyBatchIsAnEmptyObject) {
  for (const auto& s : signals()) {
    SCOPED_TRACE(s.name);
    auto empty = s.fixture();
    empty->Clear();
    auto json = s.encode(*empty);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json, "{}");
    auto back = s.decode("{}");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->ByteSizeLong(), 0u);
  }
}

TEST(OtlpJsonRoundTrip, DecodedBatchLivesOnTheGivenArena) {
  auto arena = std::make_shared<pdata::Arena>();
  auto b = decodeLogs(R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{}]}]}]})", arena);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->arena(), arena);
  EXPECT_EQ((*b)->GetArena(), arena.get());
  EXPECT_EQ(pdata::logRecordCount(*b), 1u);
}

}  // namespace
}  // namespace platform::otlpjson
