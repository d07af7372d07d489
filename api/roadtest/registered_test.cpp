// The registration table through the whole transform road: its factory maps, every type's example
// request with the answer docs/settings.md shows for it, and random and damaged request bodies,
// every one of which gets exactly one answer (200, 400 or 500 with a JSON body) without a crash.
#include <absl/time/clock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/apitest/apitest.h"
#include "api/transform.h"
#include "internal/factories/factories.h"
#include "internal/settingsref/examples.h"
#include "otelcomponent/factory.h"

namespace morvex::api {
namespace {

using apitest::Answer;

const char* const kSeeds[] = {
    R"({"otlp_json_payload":"{\"resourceLogs\":[{\"resource\":{\"attributes\":[{\"key\":\"k\",\"value\":{\"stringValue\":\"bob@example.com\"}}]},\"scopeLogs\":[{\"logRecords\":[{\"timeUnixNano\":\"1\",\"body\":{\"kvlistValue\":{\"values\":[{\"key\":\"a\",\"value\":{\"stringValue\":\"\"}}]}}}]}]}]}","processors":[{"type":"mask"},{"type":"removeemptyvalues","params":{"remove_empty_strings":true}}]})",
    R"({"otlp_json_payload":"{\"resourceSpans\":[{\"scopeSpans\":[{\"spans\":[{\"traceId\":\"5b8efff798038103d269b633813fc60c\",\"spanId\":\"eee19b7ec3c1b174\",\"name\":\"x\"}]}]}]}","processors":[{"type":"mask","params":{"rules":{"r":"a+"}}}]})",
    R"({"otlp_json_payload":"{\"resourceMetrics\":[{\"scopeMetrics\":[{\"metrics\":[{\"name\":\"m\",\"sum\":{\"dataPoints\":[{\"asInt\":\"3\"}]}}]}]}]}","processors":[{"type":"geoip"},{"type":"removeemptyvalues"}]})",
};

TEST(TransformFuzz, DamagedBodiesAlwaysGetOneAnswer) {
  auto factory = otelcomponent::Factory::NewFactory(platform::log::Logger(),
                                                    internal::factories::DefaultFactories);
  ASSERT_TRUE(factory.ok());
  logsAPI logs(platform::log::Logger(), *factory);
  metricsAPI metrics(platform::log::Logger(), *factory);
  traceAPI traces(platform::log::Logger(), *factory);
  std::mt19937_64 rng(20261217);
  std::map<int, int> byStatus;
  const std::string alphabet = "{}[]\":,\\ 0123456789abcdefnulltrue-.eE\x01\xff";
  for (int i = 0; i < 10000; ++i) {
    std::string body = kSeeds[i % 3];
    const int edits = rng() % 4 == 0 ? 2 + static_cast<int>(rng() % 3) : 1;
    for (int e = 0; e < edits && !body.empty(); ++e) {
      const size_t at = rng() % body.size();
      switch (rng() % 4) {
        case 0:
          body[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          body.erase(at, 1 + rng() % 8);
          break;
        case 2:
          body.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        default:
          body.resize(at);
          break;
      }
    }
    Request r{platform::RequestContext::background(), "fuzz",
              [](std::string_view) { return std::nullopt; }, body};
    int answers = 0;
    payloads::Rendered last;
    auto respond = [&](const payloads::Rendered& x) {
      ++answers;
      last = x;
    };
    switch (i % 3) {
      case 0:
        logs.transformHandler(r, respond);
        break;
      case 1:
        traces.transformHandler(r, respond);
        break;
      default:
        metrics.transformHandler(r, respond);
        break;
    }
    ASSERT_EQ(answers, 1) << body;
    EXPECT_TRUE(last.status == 200 || last.status == 400 || last.status == 500) << body;
    ++byStatus[last.status];
    ASSERT_FALSE(last.body.empty());
    EXPECT_EQ(last.body.front(), '{') << body;
    EXPECT_EQ(last.body.back(), '\n') << body;
  }
  // The damage must leave enough bodies intact to reach the processors.
  EXPECT_GT(byStatus[200], 500);
}

TEST(TransformFuzz, DeeplyNestedSettingsAreRefusedCleanly) {
  auto factory = otelcomponent::Factory::NewFactory(platform::log::Logger(),
                                                    internal::factories::DefaultFactories);
  ASSERT_TRUE(factory.ok());
  logsAPI logs(platform::log::Logger(), *factory);
  // As deep as the JSON parser allows, and beyond it.
  for (int depth : {1000, 5000}) {
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    Request r{platform::RequestContext::background(), "deep",
              [](std::string_view) { return std::nullopt; },
              R"({"otlp_json_payload":"{}","processors":[{"type":"mask","params":{"x":)" + nested +
                  "}}]}"};
    payloads::Rendered last;
    logs.transformHandler(r, [&](payloads::Rendered x) { last = std::move(x); });
    EXPECT_EQ(last.status, 400) << depth;
  }
}

TEST(RegisteredProcessors, ABatchWithoutResourcesKeepsItsShape) {
  auto factory = otelcomponent::Factory::NewFactory(platform::log::Logger(),
                                                    internal::factories::DefaultFactories);
  ASSERT_TRUE(factory.ok());
  // Nothing to change and no resource: the answer is the batch as it came, size for size.
  const std::string batch =
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"plain"}}]}]}]})";
  for (const char* chain : {R"([{"type":"mask"}])", R"([{"type":"removeemptyvalues"}])"}) {
    Answer a = apitest::transform<logsAPI>(batch, chain, *factory);
    ASSERT_EQ(a.status, 200) << a.message;
    EXPECT_EQ(a.payload, batch) << chain;
  }
}

TEST(DefaultFactories, HoldTheNopComponentsAndTheRegisteredProcessors) {
  auto f = internal::factories::DefaultFactories();
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_EQ(f->receivers.count(*platform::component::ComponentType::make("nop")), 1u);
  EXPECT_EQ(f->exporters.count(*platform::component::ComponentType::make("nop")), 1u);
  for (const char* type : {"nop",
                           "lookup",
                           "mask",
                           "ocsf_standardization",
                           "asim_standardization",
                           "removeemptyvalues",
                           "threat_enrichment",
                           "interval",
                           "metricsgeneration",
                           "metrics_transform",
                           "metricstransform",
                           "cumulative_to_delta",
                           "cumulativetodelta",
                           "delta_to_cumulative",
                           "deltatocumulative",
                           "delta_to_rate",
                           "deltatorate",
                           "metric_start_time",
                           "metricstarttime",
                           "throughputmeasurement",
                           "topology",
                           "resource_detection",
                           "resourcedetection"}) {
    EXPECT_EQ(f->processors.count(*platform::component::ComponentType::make(type)), 1u) << type;
  }
}

// Every line of internal/factories/processors.cmake: its factory answers in the maps to its type
// and its alias, and its folder is the type's (components/processor/<type>processor/ or
// platform/processors/<type>/, the underscores of the type left out of the former).
TEST(DefaultFactories, EveryRegistrationAnswersFromItsTypesFolder) {
  auto f = internal::factories::DefaultFactories();
  ASSERT_TRUE(f.ok()) << f.error().text();
  const auto registrations = internal::factories::registeredProcessors();
  ASSERT_FALSE(registrations.empty());
  for (const auto& r : registrations) {
    const std::string type = r.factory->type().str();
    std::vector<std::string> names = {type};
    if (!r.factory->alias().empty()) names.push_back(r.factory->alias());
    for (const auto& name : names) {
      auto it = f->processors.find(*platform::component::ComponentType::make(name));
      ASSERT_NE(it, f->processors.end()) << name;
      EXPECT_EQ(it->second->type().str(), type) << name;
    }
    std::string squeezed;
    for (char c : type) {
      if (c != '_') squeezed.push_back(c);
    }
    EXPECT_TRUE(r.folder == "platform/processors/" + type ||
                r.folder == "components/processor/" + squeezed + "processor")
        << type << " registered from " << r.folder;
  }
  EXPECT_EQ(registrations.size(), internal::factories::defaultProcessors().size());
}

// The text of `doc` between `open` and the next `close` after it, from `at` on (moved past it);
// nullopt when either is missing.
std::optional<std::string> between(const std::string& doc, size_t& at, const std::string& open,
                                   const std::string& close) {
  const size_t begin = doc.find(open, at);
  if (begin == std::string::npos) return std::nullopt;
  const size_t end = doc.find(close, begin + open.size());
  if (end == std::string::npos) return std::nullopt;
  at = end + close.size();
  return doc.substr(begin + open.size(), end - begin - open.size());
}

// Every registered type's section of docs/settings.md shows the request its registration gives
// (ProcessorType::example) and the answer the service gives to it: the request posted to the
// endpoint shown is answered with the status and the body shown, once the values that differ from
// one run to the next are masked as the reference masks them.
TEST(RegisteredProcessors, EveryExampleGetsTheAnswerShown) {
  const std::string path = std::string(MORVEX_SOURCE_DIR) + "/docs/settings.md";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " cannot be read";
  std::ostringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  // The examples name their files from the repository's root, where the service is started.
  std::filesystem::current_path(MORVEX_SOURCE_DIR);
  const auto service = internal::settingsref::registeredService();
  for (const auto& f : internal::factories::defaultProcessors()) {
    const std::string type = f->type().str();
    SCOPED_TRACE(type);
    const size_t section = doc.find("\n## " + type + "\n");
    ASSERT_NE(section, std::string::npos) << "docs/settings.md has no section for it";
    const size_t next = doc.find("\n## ", section + 1);
    const std::string own =
        doc.substr(section, next == std::string::npos ? std::string::npos : next - section);
    size_t at = 0;
    auto body = between(own, at, "```sh\ncat > request.json <<'JSON'\n", "\nJSON\n");
    ASSERT_TRUE(body) << "its section shows no request";
    auto endpoint = between(own, at, "curl -sS -X POST http://127.0.0.1:4568", " \\\n");
    ASSERT_TRUE(endpoint) << "its section shows no endpoint";
    auto status = between(own, at, "The answer, with status ", ":\n\n```json\n");
    ASSERT_TRUE(status) << "its section shows no answer";
    auto shown = between(own, at, "", "\n```\n");
    ASSERT_TRUE(shown);

    const auto& example = f->example();
    EXPECT_EQ(*body, internal::settingsref::exampleBody(example));
    EXPECT_EQ(*endpoint, internal::settingsref::endpointOf(example.signal));
    EXPECT_NE(example.chain.find("{\"type\": \"" + type + "\""), std::string::npos)
        << example.chain;
    const auto answer = internal::settingsref::sendExample(service, example.signal, *body);
    EXPECT_EQ(std::to_string(answer.status), *status);
    std::string got = internal::settingsref::maskVarying(answer.body, absl::Now());
    ASSERT_TRUE(got.ends_with('\n')) << got;
    got.pop_back();
    EXPECT_EQ(got, *shown);
  }
}

// The step of a type waits for output after its consume call only where the type hands batches on
// from a timer or a thread of its own, as its registration line says with FORWARDS_LATER; every
// other type forwards during the call.
TEST(DefaultFactories, OnlyTheTypesRegisteredAsForwardingLaterForwardLater) {
  for (const auto& r : internal::factories::registeredProcessors()) {
    EXPECT_EQ(r.factory->forwardsLater(), r.forwardsLater) << r.folder;
  }
}

}  // namespace
}  // namespace morvex::api
