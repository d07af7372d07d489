// Batches large enough for the decoder to build them partly in the parser's structural index,
// behind its walk: they must come out as the DOM reader reads them, stay intact while other large
// documents are decoded, and documents the on-demand reader gives up on midway still decode as the
// DOM reader decodes them.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"
#include "platform/otlpjson/test_mutator.h"
#include "platform/pdata/encoded.h"

namespace platform::otlpjson {
namespace {

using detail::Readers;
using pdata::newArena;

// The fixture of a signal with its resources repeated until the text is over `size` bytes.
std::string repeated(const std::string& fixture, std::string_view head, size_t size) {
  EXPECT_EQ(fixture.substr(0, head.size()), head);
  EXPECT_EQ(fixture.substr(fixture.size() - 2), "]}");
  const std::string resource = fixture.substr(head.size(), fixture.size() - head.size() - 2);
  std::string out(head);
  while (out.size() < size) {
    if (out.size() > head.size()) out += ',';
    out += resource;
  }
  return out + "]}";
}

struct Signal {
  const char* name;
  std::string text;
  // The identity key of the batch `json` decodes to with `readers`, or the error text.
  std::function<std::string(const std::string&, Readers)> decode;
};

template <class Decode>
std::function<std::string(const std::string&, Readers)> outcome(Decode decode) {
  return [decode](const std::string& json, Readers readers) -> std::string {
    // Read in place, as a request's payload is.
    const std::string padded = json + std::string(kDocumentPadding, ' ');
    auto b = decode(std::string_view(padded.data(), json.size()), newArena(json.size()),
                    padded.size(), readers);
    if (!b.ok()) return "error: " + b.error().text();
    return pdata::identityKey(**b);
  };
}

std::vector<Signal> signals() {
  constexpr size_t kSize = size_t{3} << 19;  // 1.5 MiB: an index of well over 256 KiB
  return {
      {"logs", repeated(*encodeLogs(testing::logsFixture()), R"({"resourceLogs":[)", kSize),
       outcome([](auto&&... a) { return detail::decodeLogs(a...); })},
      {"metrics",
       repeated(*encodeMetrics(testing::metricsFixture()), R"({"resourceMetrics":[)", kSize),
       outcome([](auto&&... a) { return detail::decodeMetrics(a...); })},
      {"traces", repeated(*encodeTraces(testing::tracesFixture()), R"({"resourceSpans":[)", kSize),
       outcome([](auto&&... a) { return detail::decodeTraces(a...); })},
  };
}

TEST(OtlpJsonLargeBatch, ReadsAsTheDomReaderReadsIt) {
  for (const Signal& s : signals()) {
    const std::string dom = s.decode(s.text, Readers::Dom);
    ASSERT_EQ(dom.rfind("error", 0), std::string::npos) << s.name << ": " << dom;
    EXPECT_EQ(s.decode(s.text, Readers::OnDemand), dom) << s.name;
    EXPECT_EQ(s.decode(s.text, Readers::Both), dom) << s.name;
  }
}

TEST(OtlpJsonLargeBatch, StaysIntactWhileOtherLargeDocumentsAreDecoded) {
  // Each batch is read back only once the next ones are decoded: a parser whose index holds part
  // of a live batch must not be given to another document.
  const std::string logs = signals()[0].text;
  std::vector<pdata::LogsData> live;
  std::vector<std::string> want;
  for (int i = 0; i < 4; ++i) {
    const std::string text = logs.substr(0, logs.size() - 2) + ",{}]}";
    auto b = detail::decodeLogs(i % 2 == 0 ? logs : text, newArena(logs.size()), 0,
                                Readers::OnDemand);
    ASSERT_TRUE(b.ok()) << b.error().text();
    want.push_back(pdata::identityKey(**b));
    live.push_back(std::move(*b));
  }
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(pdata::identityKey(*live[i]), want[i]) << i;
    EXPECT_EQ(want[i], want[i % 2]) << i;
  }
}

TEST(OtlpJsonLargeBatch, DocumentsSpoiledPastTheStartDecodeAsTheDomReaderDecodesThem) {
  // Edits past the first third of the text, where the walk has already built in the index: the
  // reader that gives up there leaves the rest to the DOM reader on the same arena.
  std::mt19937_64 rng(20261219);
  for (const Signal& s : signals()) {
    for (int i = 0; i < 12; ++i) {
      const size_t keep = s.text.size() / 3 + rng() % (s.text.size() / 2);
      const std::string text =
          s.text.substr(0, keep) + testing::mutate(s.text.substr(keep), s.text, rng);
      const std::string dom = s.decode(text, Readers::Dom);
      EXPECT_EQ(s.decode(text, Readers::Both), dom) << s.name << " " << i;
      const std::string onDemand = s.decode(text, Readers::OnDemand);
      if (onDemand.rfind("error", 0) != 0) {
        EXPECT_EQ(onDemand, dom) << s.name << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace platform::otlpjson
