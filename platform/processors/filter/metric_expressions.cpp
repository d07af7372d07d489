#include "platform/processors/filter/metric_expressions.h"

#include "platform/pdata/convert.h"
#include "platform/pdata/walk.h"

namespace platform::processors::filter {

namespace {

using pdata::DynamicMap;
using pdata::DynamicValue;

// The environment key of the data point's attributes: not a name an expression can write, so
// only the two label functions reach it.
constexpr std::string_view kAttributes = " attributes";

const DynamicMap* attributesOf(const DynamicMap& env) {
  auto it = env.find(kAttributes);
  return it == env.end() || !it->second.isMap() ? nullptr : &it->second.asMap();
}

Result<std::string> labelKey(const std::vector<DynamicValue>& args, const char* fn) {
  if (args.size() != 1 || !args[0].isString()) {
    return errors::make(std::string(fn) + " takes one text argument");
  }
  return args[0].asString();
}

std::vector<exprlang::HostFunction> labelFunctions() {
  return {
      {"HasLabel",
       [](const DynamicMap& env, const std::vector<DynamicValue>& args) -> Result<DynamicValue> {
         auto key = labelKey(args, "HasLabel");
         if (!key.ok()) return key.error();
         const DynamicMap* attrs = attributesOf(env);
         return DynamicValue::ofBool(attrs != nullptr && attrs->find(*key) != attrs->end());
       }},
      {"Label",
       [](const DynamicMap& env, const std::vector<DynamicValue>& args) -> Result<DynamicValue> {
         auto key = labelKey(args, "Label");
         if (!key.ok()) return key.error();
         const DynamicMap* attrs = attributesOf(env);
         if (attrs == nullptr) return DynamicValue::ofString("");
         auto it = attrs->find(*key);
         return DynamicValue::ofString(
             it != attrs->end() && it->second.isString() ? it->second.asString() : std::string());
       }},
  };
}

}  // namespace

Result<MetricExpressions> MetricExpressions::create(const std::vector<std::string>& expressions) {
  MetricExpressions out;
  for (const auto& text : expressions) {
    auto program = exprlang::compile(text, {}, labelFunctions());
    if (!program.ok()) return program.error();
    out.programs_.push_back(std::move(*program));
  }
  return out;
}

Result<bool> MetricExpressions::matches(pdata::Metric& m) const {
  if (programs_.empty()) return false;
  DynamicMap env;
  env["MetricName"] = DynamicValue::ofString(std::string(m.name()));
  env["MetricType"] =
      DynamicValue::ofString(std::string(pdata::metricKindName(pdata::metricKind(m))));
  Error failed;
  bool matched = false;
  pdata::withDataPoints(m, [&](auto* points) {
    for (const auto& point : *points) {
      env[std::string(kAttributes)] = DynamicValue::ofMap(pdata::toDynamicMap(point.attributes()));
      for (const auto& program : programs_) {
        auto r = program->run(env);
        if (!r.ok()) {
          failed = r.error();
          return;
        }
        if (!r->isBool()) {
          std::string result, attrs;
          (void)pdata::appendJson(result, *r);
          (void)pdata::appendJson(attrs, env[std::string(kAttributes)]);
          failed = errors::make("filter returned non-boolean value result=" + result +
                                " metric=" + std::string(m.name()) + ", attributes=" + attrs);
          return;
        }
        if (r->asBool()) {
          matched = true;
          return;
        }
      }
    }
  });
  if (failed) return failed;
  return matched;
}

}  // namespace platform::processors::filter
