// The decoder's size against byteSize over the request fuzzer's batches: the corpus's payloads
// mutated and grown as the fuzzer mutates and grows them (tests/fuzz/generator.h), and the codec's
// fixtures among them. Every batch that decodes decodes alike with and without the sum, and where
// the decoder gives a size it is the batch's byteSize.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"
#include "platform/pdata/encoded.h"
#include "tests/fuzz/generator.h"

namespace morvex::fuzz {
namespace {

namespace otlpjson = platform::otlpjson;
namespace pdata = platform::pdata;

struct Tally {
  size_t sized = 0;
  size_t unsized = 0;
  size_t refused = 0;
};

template <class B>
void hold(const std::string& payload, Tally* tally) {
  std::optional<size_t> size;
  auto summed = otlpjson::decode<B>(payload, pdata::newArena(), 0, &size);
  auto plain = otlpjson::decode<B>(payload, pdata::newArena(), 0);
  ASSERT_EQ(summed.ok(), plain.ok()) << payload;
  if (!summed.ok()) {
    ++tally->refused;
    EXPECT_FALSE(size.has_value());
    return;
  }
  ASSERT_EQ(pdata::identityKey(**summed), pdata::identityKey(**plain)) << payload;
  if (!size) {
    ++tally->unsized;
    return;
  }
  ++tally->sized;
  ASSERT_EQ(*size, pdata::OTLPSize(*summed)) << payload;
}

void hold(Signal signal, const std::string& payload, Tally* tally) {
  switch (signal) {
    case kLogs:
      return hold<pdata::LogsData>(payload, tally);
    case kMetrics:
      return hold<pdata::MetricsData>(payload, tally);
    case kTraces:
      return hold<pdata::TracesData>(payload, tally);
  }
}

Generator generator() {
  // The chains do not run: one type is enough to make requests.
  const std::vector<ProcessorType> types = {{"mask", "", {true, true, true}}};
  Corpus corpus = Corpus::load(MORVEX_FUZZ_CORPUS, types);
  namespace fx = otlpjson::testing;
  corpus.payloads[kLogs].push_back(*otlpjson::encodeLogs(fx::logsFixture()));
  corpus.payloads[kMetrics].push_back(*otlpjson::encodeMetrics(fx::metricsFixture()));
  corpus.payloads[kTraces].push_back(*otlpjson::encodeTraces(fx::tracesFixture()));
  return Generator(std::move(corpus), types, {});
}

TEST(DecodedSize, FuzzerBatchesSumTheirByteSize) {
  const Generator gen = generator();
  Tally tally;
  for (uint64_t seed = 1; seed <= 4000; ++seed) {
    const Request r = gen.make(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    hold(r.signal, r.payload, &tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Grown batches: lists repeated into texts of up to 1 MiB.
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    const Request r = gen.makeLarge(seed, size_t{1} << 20);
    SCOPED_TRACE("large seed " + std::to_string(seed));
    hold(r.signal, r.payload, &tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::printf("fuzzer batches: %zu decoded with their size, %zu without, %zu refused\n",
              tally.sized, tally.unsized, tally.refused);
  EXPECT_GT(tally.sized, tally.unsized);
}

}  // namespace
}  // namespace morvex::fuzz
