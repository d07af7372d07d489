// The gen_ai_normalizer processor through the service's transform road.
#include <absl/strings/str_cat.h>

#include "api/roadtest/cases.h"
#include "platform/processors/gen_ai_normalizer/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::gen_ai_normalizer::NewFactory>;

std::string chain(const std::string& params) {
  return R"([{"type":"gen_ai_normalizer","params":)" + params + "}]";
}

// One span with attributes and optionally events, in a scope with the given schema URL.
std::string span(const std::string& attrs, const std::string& schemaUrl = "",
                 const std::string& events = "[]") {
  return R"({"resourceSpans":[{"scopeSpans":[{"schemaUrl":")" + schemaUrl +
         R"(","spans":[{"name":"s","attributes":)" + attrs + R"(,"events":)" + events + "}]}]}]}";
}
std::string str(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"stringValue":")" + v + R"("}})";
}
std::string num(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"intValue":")" + v + R"("}})";
}

TEST(GenAiNormalizerRoad, BuiltInAndOwnSources) {
  const std::string url = "https://opentelemetry.io/schemas/1.40.0";
  expectCases<traceAPI>(
      road(),
      {
          {"openinference renames, folds the span kind and removes the originals",
           chain(R"({"sources":[{"name":"openinference","remove_originals":true}]})"),
           span(absl::StrCat("[", num("llm.token_count.prompt", "100"), ",",
                             str("llm.model_name", "m"), ",", str("openinference.span.kind", "LLM"),
                             ",", str("http.method", "GET"), "]")),
           span(absl::StrCat("[", str("http.method", "GET"), ",", str("gen_ai.request.model", "m"),
                             ",", num("gen_ai.usage.input_tokens", "100"), ",",
                             str("gen_ai.operation.name", "chat"), "]"),
                url)},
          {"an existing target stays without overwrite; the original stays too",
           chain(R"({"sources":[{"name":"openinference"}]})"),
           span(absl::StrCat("[", str("llm.model_name", "new"), ",",
                             str("gen_ai.request.model", "old"), "]"),
                "https://example.com/s"),
           span(absl::StrCat("[", str("llm.model_name", "new"), ",",
                             str("gen_ai.request.model", "old"), "]"),
                "https://example.com/s")},
          {"overwrite replaces it; overwrite_schema_url replaces the scope's URL",
           chain(
               R"({"overwrite_schema_url":true,"sources":[{"name":"openinference","overwrite":true}]})"),
           span(absl::StrCat("[", str("llm.model_name", "new"), ",",
                             str("gen_ai.request.model", "old"), "]"),
                "https://example.com/s"),
           span(absl::StrCat("[", str("llm.model_name", "new"), ",",
                             str("gen_ai.request.model", "new"), "]"),
                url)},
          {"openllmetry wraps the finish reason into a list, also in span events",
           chain(R"({"sources":[{"name":"openllmetry","remove_originals":true}]})"),
           span(absl::StrCat("[", str("llm.request.model", "gpt"), "]"), "",
                absl::StrCat(R"([{"name":"tool_call","attributes":[)",
                             str("llm.response.finish_reason", "stop"), "]}]")),
           span(
               absl::StrCat("[", str("gen_ai.request.model", "gpt"), "]"), url,
               R"([{"name":"tool_call","attributes":[{"key":"gen_ai.response.finish_reasons","value":{"arrayValue":{"values":[{"stringValue":"stop"}]}}}]}])")},
          {"a source of one's own with a value table",
           chain(
               R"({"sources":[{"name":"vendor","remove_originals":true,"mappings":{"v.op":"gen_ai.operation.name"},)"
               R"("value_mappings":{"gen_ai.operation.name":{"complete":"text_completion"}}}]})"),
           span(absl::StrCat("[", str("v.op", "complete"), "]")),
           span(absl::StrCat("[", str("gen_ai.operation.name", "text_completion"), "]"), url)},
          {"a source of one's own needs mappings", chain(R"({"sources":[{"name":"bogus"}]})"),
           span("[]"), 400, "is not a built-in source and has no mappings"},
          {"built-in sources take no mappings",
           chain(R"({"sources":[{"name":"openllmetry","mappings":{"a":"b"}}]})"), span("[]"), 400,
           "only valid on user-defined sources"},
          {"no sources", chain("{}"), span("[]"), 400, "at least one source must be specified"},
      });
}

}  // namespace
}  // namespace morvex::api::roadtest
