// Mutated OTLP/JSON documents through the decoder: whatever the text, decoding it in place (with
// bytes after it that continue the JSON text) and from a copy gives one outcome, both readers give
// that outcome, and what decodes encodes and decodes back to itself.
//
// The run is deterministic; MORVEX_FUZZ_ITERATIONS sets how many documents it makes (a longer
// run than CI's) and MORVEX_FUZZ_SEED where it starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"
#include "platform/otlpjson/test_mutator.h"
#include "platform/pdata/encoded.h"

namespace platform::otlpjson {
namespace {

using ::platform::otlpjson::testing::mutate;

uint64_t setting(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::string> seeds() {
  std::vector<std::string> out = {*encodeLogs(testing::logsFixture()),
                                  *encodeMetrics(testing::metricsFixture()),
                                  *encodeTraces(testing::tracesFixture()),
                                  R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{}]}]}]})",
                                  R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{}]}]}]})",
                                  R"({"resourceSpans":[{"scopeSpans":[{"spans":[{}]}]}]})"};
  return out;
}

// The outcome of decoding as one text: the batch's bytes, or the error.
template <class Decode>
std::string outcome(Decode decode, std::string_view doc, size_t readable, detail::Readers r) {
  auto got = decode(doc, readable, r);
  return got.ok() ? "ok:" + pdata::identityKey(**got) : "error:" + got.error().text();
}

template <class Decode, class Encode>
void check(Decode decode, Encode encode, const std::string& doc, const std::string& tail) {
  using detail::Readers;
  const std::string copied = outcome(decode, doc, 0, Readers::Both);
  const std::string buffer = doc + tail;
  const std::string inPlace =
      outcome(decode, std::string_view(buffer.data(), doc.size()), buffer.size(), Readers::Both);
  ASSERT_EQ(inPlace, copied) << doc;
  ASSERT_EQ(outcome(decode, doc, 0, Readers::Dom), copied) << doc;
  auto got = decode(doc, 0, Readers::Both);
  if (!got.ok()) return;
  auto text = encode(*got);
  ASSERT_TRUE(text.ok()) << doc;
  auto again = decode(*text, 0, Readers::Both);
  ASSERT_TRUE(again.ok()) << *text;
  ASSERT_EQ(pdata::identityKey(**again), pdata::identityKey(**got)) << doc;
}

TEST(OtlpJsonFuzz, MutatedDocumentsDecodeAlikeEverywhere) {
  const auto arena = [] { return std::make_shared<pdata::Arena>(); };
  const auto logs = [&](std::string_view t, size_t readable, detail::Readers r) {
    return detail::decodeLogs(t, arena(), readable, r);
  };
  const auto metrics = [&](std::string_view t, size_t readable, detail::Readers r) {
    return detail::decodeMetrics(t, arena(), readable, r);
  };
  const auto traces = [&](std::string_view t, size_t readable, detail::Readers r) {
    return detail::decodeTraces(t, arena(), readable, r);
  };
  const auto corpus = seeds();
  const uint64_t iterations = setting("MORVEX_FUZZ_ITERATIONS", 10000);
  const uint64_t seed = setting("MORVEX_FUZZ_SEED", 20261219);
  std::mt19937_64 rng(seed);
  for (uint64_t i = 0; i < iterations; ++i) {
    const std::string& base = corpus[rng() % corpus.size()];
    const std::string doc = mutate(base, corpus[rng() % corpus.size()], rng);
    // What follows the document in place: padding, or bytes that continue its text.
    std::string tail(kDocumentPadding, " :,]}\"\\\x01"[rng() % 8]);
    if (rng() % 2 == 0) tail.insert(0, mutate(base, base, rng).substr(0, 128));
    SCOPED_TRACE("iteration " + std::to_string(i) + " of seed " + std::to_string(seed));
    check(
        logs, [](const pdata::LogsData& b) { return encodeLogs(b); }, doc, tail);
    check(
        metrics, [](const pdata::MetricsData& b) { return encodeMetrics(b); }, doc, tail);
    check(
        traces, [](const pdata::TracesData& b) { return encodeTraces(b); }, doc, tail);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace platform::otlpjson
