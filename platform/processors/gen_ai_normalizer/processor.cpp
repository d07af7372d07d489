#include "platform/processors/gen_ai_normalizer/processor.h"

#include <absl/strings/ascii.h>

#include <set>

#include "platform/pdata/attributes.h"

namespace platform::processors::gen_ai_normalizer {

namespace {

using Mapping = normalizerProcessor::Mapping;

const std::vector<Mapping>& openInference() {
  static const std::vector<Mapping> table{
      {"llm.model_name", "gen_ai.request.model"},
      {"llm.provider", "gen_ai.provider.name"},
      {"llm.token_count.prompt", "gen_ai.usage.input_tokens"},
      {"llm.token_count.completion", "gen_ai.usage.output_tokens"},
      {"openinference.span.kind", "gen_ai.operation.name"},
      {"agent.name", "gen_ai.agent.name"},
      {"session.id", "gen_ai.conversation.id"},
      {"tool.name", "gen_ai.tool.name"},
      {"tool_call.function.arguments", "gen_ai.tool.call.arguments"},
  };
  return table;
}

const std::vector<Mapping>& openLLMetry() {
  static const std::vector<Mapping> table{
      {"llm.request.model", "gen_ai.request.model"},
      {"llm.response.model", "gen_ai.response.model"},
      {"llm.usage.prompt_tokens", "gen_ai.usage.input_tokens"},
      {"llm.usage.completion_tokens", "gen_ai.usage.output_tokens"},
      {"llm.request.type", "gen_ai.operation.name"},
      {"llm.request.functions", "gen_ai.tool.definitions"},
      {"llm.response.finish_reason", "gen_ai.response.finish_reasons", true},
  };
  return table;
}

// Text values of gen_ai.operation.name the built-in sources fold (compared without case).
const std::map<std::string, std::string>& operationNames() {
  static const std::map<std::string, std::string> table{{"llm", "chat"}, {"chat", "chat"}};
  return table;
}

}  // namespace

Result<std::shared_ptr<normalizerProcessor>> normalizerProcessor::create(const Config& cfg) {
  if (cfg.sources.empty()) return errors::make("at least one source must be specified");
  auto p = std::shared_ptr<normalizerProcessor>(new normalizerProcessor());
  p->overwriteSchemaUrl_ = cfg.overwrite_schema_url;
  std::set<std::string> seen;
  for (const Source& s : cfg.sources) {
    if (s.name.empty()) return errors::make("source name must not be empty");
    if (!seen.insert(s.name).second) {
      return errors::make("source \"" + s.name + "\" is specified more than once");
    }
    CompiledSource c;
    c.removeOriginals = s.remove_originals;
    c.overwrite = s.overwrite;
    const bool builtIn = s.name == "openinference" || s.name == "openllmetry";
    if (builtIn) {
      if (!s.mappings.empty() || !s.value_mappings.empty()) {
        return errors::make(
            "source \"" + s.name +
            "\": mappings and value_mappings are only valid on user-defined sources");
      }
      c.mappings = s.name == "openinference" ? openInference() : openLLMetry();
      c.values["gen_ai.operation.name"] = operationNames();
      c.caseInsensitiveValues = true;
    } else {
      if (s.mappings.empty()) {
        return errors::make("source \"" + s.name +
                            "\" is not a built-in source and has no mappings");
      }
      for (const auto& [from, to] : s.mappings) c.mappings.push_back({from, to});
      for (const auto& [target, table] : s.value_mappings) {
        bool known = false;
        for (const auto& m : c.mappings) known = known || m.to == target;
        if (!known) {
          return errors::make("source \"" + s.name + "\": value_mappings key \"" + target +
                              "\" is not a target of its mappings");
        }
        c.values[target] = table;
      }
    }
    p->sources_.push_back(std::move(c));
  }
  return p;
}

bool normalizerProcessor::normalize(pdata::KeyValues* kvs) const {
  pdata::AttributeMap attrs(kvs);
  bool wrote = false;
  for (const auto& s : sources_) {
    for (const auto& m : s.mappings) {
      const pdata::AnyValue* v = attrs.get(m.from);
      if (v == nullptr) continue;
      if (!s.overwrite && attrs.get(m.to) != nullptr) continue;
      pdata::AnyValue value = *v;
      if (auto table = s.values.find(m.to);
          table != s.values.end() && value.value_case() == pdata::AnyValue::kStringValue) {
        const std::string key = s.caseInsensitiveValues
                                    ? absl::AsciiStrToLower(value.string_value())
                                    : value.string_value();
        if (auto hit = table->second.find(key); hit != table->second.end()) {
          value.set_string_value(hit->second);
        }
      }
      if (m.wrapInList && value.value_case() != pdata::AnyValue::kArrayValue) {
        pdata::AnyValue list;
        *list.mutable_array_value()->add_values() = std::move(value);
        value = std::move(list);
      }
      attrs.put(m.to)->Swap(&value);
      if (s.removeOriginals) attrs.remove(m.from);
      wrote = true;
    }
  }
  return wrote;
}

Result<pdata::TracesData> normalizerProcessor::processTraces(const RequestContext&,
                                                             pdata::TracesData td) const {
  for (auto& rs : *td->mutable_resource_spans()) {
    for (auto& ss : *rs.mutable_scope_spans()) {
      bool wrote = false;
      for (auto& span : *ss.mutable_spans()) {
        wrote = normalize(span.mutable_attributes()) || wrote;
        for (auto& e : *span.mutable_events()) wrote = normalize(e.mutable_attributes()) || wrote;
      }
      if (wrote && (overwriteSchemaUrl_ || ss.schema_url().empty())) ss.set_schema_url(kSchemaUrl);
    }
  }
  return td;
}

}  // namespace platform::processors::gen_ai_normalizer
