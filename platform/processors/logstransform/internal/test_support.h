// What the tests of the operator families share: operator lists and entries written as JSON, and a
// run of a pipeline over entries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/pdata/convert.h"
#include "platform/processors/logstransform/internal/pipeline.h"
#include "platform/processors/logstransform/internal/registry.h"

namespace platform::processors::logstransform::internal::test {

inline DynamicValue json(std::string_view text) {
  auto v = parseJsonValue(text, true);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : DynamicValue();
}

// An entry from {"body":..., "attributes":{...}, "resource":{...}}.
inline Entry entry(std::string_view text) {
  DynamicValue v = json(text);
  Entry e;
  if (const DynamicValue* b = v.find("body")) e.body = *b;
  if (const DynamicValue* a = v.find("attributes")) e.attributes = *a;
  if (const DynamicValue* r = v.find("resource")) e.resource = *r;
  return e;
}

inline Result<std::unique_ptr<Pipeline>> build(std::string_view operators) {
  std::vector<DynamicMap> ops;
  const DynamicValue list = json(operators);
  if (!list.isList()) return errors::make("the operators are not a list");
  for (const auto& op : list.asList()) ops.push_back(op.asMap());
  return Pipeline::build(ops);
}

// The entries out of the pipeline of `operators` (a JSON list) for the entries in.
inline std::vector<Entry> run(std::string_view operators, std::vector<Entry> in) {
  auto p = build(operators);
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().text());
  if (!p.ok()) return {};
  auto out = (*p)->run(RequestContext::background(), std::move(in));
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().text());
  if (!out.ok()) return {};
  return std::move(*out);
}

// The entry's body, attributes and resource as compact JSON, for comparisons.
inline std::string text(const Entry& e) {
  std::string out = "{\"attributes\":";
  pdata::appendJson(out, e.attributes);
  out += ",\"body\":";
  pdata::appendJson(out, e.body.value());
  out += ",\"resource\":";
  pdata::appendJson(out, e.resource);
  return out + "}";
}

// The one entry out of a run over one entry, as text; "dropped" when none came out.
inline std::string one(std::string_view operators, std::string_view in) {
  auto out = run(operators, {entry(in)});
  if (out.empty()) return "dropped";
  EXPECT_EQ(out.size(), 1u);
  return text(out[0]);
}

}  // namespace platform::processors::logstransform::internal::test
