#include "components/processor/removeemptyvaluesprocessor/processor.h"

#include <gtest/gtest.h>

#include "components/processor/removeemptyvaluesprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/confmap/yaml_provider.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/slices.h"

namespace morvex::components::removeemptyvaluesprocessor {
namespace {

Config configOf(std::string_view yaml) {
  Config cfg;
  auto tree = platform::confmap::parseYaml(yaml);
  EXPECT_TRUE(tree.ok()) << tree.error().text();
  Error e = cfg.unmarshal(*platform::confmap::Conf::of(*tree));
  EXPECT_TRUE(e.ok()) << e.text();
  return cfg;
}

// A value tree written in YAML (null is the empty value), made in an arena the tests keep.
const pdata::AnyValue& valueOf(std::string_view yaml) {
  static const std::shared_ptr<pdata::Arena> arena = pdata::newArena();
  auto tree = platform::confmap::parseYaml(yaml);
  EXPECT_TRUE(tree.ok()) << tree.error().text();
  pdata::AnyValue* v = pdata::make<pdata::AnyValue>(arena.get());
  EXPECT_TRUE(pdata::fromDynamic(*tree, v).ok());
  return *v;
}

std::string jsonOf(const pdata::AnyValue& v) {
  std::string out;
  pdata::appendJson(out, pdata::toDynamic(v));
  return out;
}

std::string jsonOf(const pdata::KeyValues& kvs) {
  std::string out;
  pdata::appendJson(out, pdata::DynamicValue::ofMap(pdata::toDynamicMap(kvs)));
  return out;
}

struct Case {
  const char* config;
  const char* attributes;
  const char* expected;
};

// The record attributes of a log after processing.
TEST(RemoveEmptyValues, CleansRecordAttributes) {
  const Case cases[] = {
      {"{}", "{n: null, e: '', m: {}, l: [], i: 0, b: false, d: 0.0}",
       R"({"b":false,"d":0,"e":"","i":0,"l":[],"m":{}})"},
      {"empty_string_values: ['', n/a]", "{a: '', b: N/A, c: 'n/a ', d: x}",
       R"({"c":"n/a ","d":"x"})"},
      // Unicode simple case folding: KELVIN SIGN ~ k, long s ~ s, final sigma ~ sigma; not ss ~ ß.
      {"empty_string_values: [k, s, σ, ss]", "{a: \"\\u212A\", b: ſ, c: ς, d: ß, e: K}",
       R"({"d":"ß"})"},
      {"empty_string_values: ['a.c', '(x)']", "{a: abc, b: (X), c: A.C}", R"({"a":"abc"})"},
      {"remove_empty_maps: true", "{m: {x: null}, keep: {y: 1}, e: {}}", R"({"keep":{"y":1}})"},
      {"{remove_nulls: false, remove_empty_maps: true}", "{m: {x: null}}", R"({"m":{"x":null}})"},
      {"remove_empty_lists: true", "{l: [null, null], k: [1, null], e: []}", R"({"k":[1]})"},
      {"{}", "{l: [null, null], k: [1, null]}", R"({"k":[1],"l":[]})"},
      {"remove_empty_maps: true", "{l: [{x: null}, {y: 2}]}", R"({"l":[{"y":2}]})"},
      {"remove_empty_maps: true", "{l: [{x: null}]}", R"({"l":[]})"},
      {"remove_empty_lists: true", "{l: [[null], 1, []]}", R"({"l":[1]})"},
      {"empty_string_values: ['-']", "{l: ['-', a, {s: '-'}]}", R"({"l":["a",{}]})"},
      {"exclude_keys: [attributes]", "{n: null, m: {x: null}}", R"({"m":{"x":null},"n":null})"},
      {"exclude_keys: [attributes.n]", "{n: null, o: null}", R"({"n":null})"},
      {"{remove_empty_maps: true, exclude_keys: [attributes.m]}", "{m: {x: null}}",
       R"({"m":{"x":null}})"},
      // A key with a dot spares the flat key and the nested entry alike.
      {"exclude_keys: [attributes.a.b]", "{a.b: null, a: {b: null, c: null}}",
       R"({"a":{"b":null},"a.b":null})"},
      // Maps inside a list are cleaned under the list's own (narrowed) set.
      {"exclude_keys: [attributes.l.k]", "{l: [{k: null, j: null}], k: null}",
       R"({"l":[{"k":null}]})"},
      // Exclusions of other fields, and of no known field, change nothing here.
      {"exclude_keys: [resource.n, body.n, span.n]", "{n: null}", "{}"},
  };
  for (const auto& c : cases) {
    emptyValueProcessor p(platform::log::Logger(), configOf(c.config));
    pdata::LogsData ld;
    auto* r = ld->add_resource_logs()->add_scope_logs()->add_log_records();
    pdata::copyTo(valueOf(c.attributes).kvlist_value().values(), r->mutable_attributes());
    auto out = p.processLogs(platform::RequestContext::background(), std::move(ld));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(jsonOf((*out)->resource_logs(0).scope_logs(0).log_records(0).attributes()),
              c.expected)
        << c.config << " / " << c.attributes;
  }
}

TEST(RemoveEmptyValues, KeepsOrderAndNeverRemovesScalars) {
  emptyValueProcessor p(platform::log::Logger(),
                        configOf("empty_string_values: ['', '0', 'false']"));
  auto arena = pdata::newArena();
  pdata::KeyValues& kvs = *pdata::make<pdata::LogRecord>(arena.get())->mutable_attributes();
  const auto add = [&](const char* key) {
    auto* kv = kvs.Add();
    kv->set_key(key);
    return kv->mutable_value();
  };
  add("a");
  add("b")->set_int_value(0);
  add("c");
  add("d")->set_bool_value(false);
  add("e")->set_bytes_value("");
  add("f")->set_double_value(0);
  kvs.Add()->set_key("g");  // no value at all
  add("h")->set_string_value("0");
  p.cleanMap(&kvs, {});
  ASSERT_EQ(kvs.size(), 4);
  EXPECT_EQ(kvs[0].key(), "b");
  EXPECT_EQ(kvs[1].key(), "d");
  EXPECT_EQ(kvs[2].key(), "e");
  EXPECT_EQ(kvs[3].key(), "f");
}

TEST(RemoveEmptyValues, CleansLogBodies) {
  struct BodyCase {
    const char* config;
    const char* body;
    const char* expected;  // "" when the body ends up empty
  } cases[] = {
      {"empty_string_values: [n/a]", "N/A", ""},
      {"empty_string_values: [n/a]", "fine", "\"fine\""},
      {"exclude_keys: [body.A.B]", "{A: {B: null, C: null}, D: null}", R"({"A":{"B":null}})"},
      {"remove_empty_maps: true", "{x: null}", ""},
      {"{}", "{x: null}", "{}"},
      {"remove_empty_lists: true", "[null]", ""},
      {"{}", "[null, 1]", "[1]"},
      {"{remove_empty_maps: true, exclude_keys: [body]}", "{x: null}", R"({"x":null})"},
      {"empty_string_values: ['5']", "5", "5"},
  };
  for (const auto& c : cases) {
    emptyValueProcessor p(platform::log::Logger(), configOf(c.config));
    pdata::LogsData ld;
    auto* r = ld->add_resource_logs()->add_scope_logs()->add_log_records();
    r->mutable_body()->CopyFrom(valueOf(c.body));
    r->set_severity_text("kept");
    auto out = p.processLogs(platform::RequestContext::background(), std::move(ld));
    const auto& records = (*out)->resource_logs(0).scope_logs(0).log_records();
    ASSERT_EQ(records.size(), 1) << c.body;  // the record always stays
    EXPECT_EQ(records[0].severity_text(), "kept");
    const std::string got =
        records[0].has_body() && records[0].body().value_case() != pdata::AnyValue::VALUE_NOT_SET
            ? jsonOf(records[0].body())
            : "";
    EXPECT_EQ(got, c.expected) << c.config << " / " << c.body;
  }
}

TEST(RemoveEmptyValues, WalksResourceSpanAndDataPointAttributesOnly) {
  for (const char* config : {"{}", "exclude_keys: [resource]", "exclude_keys: [attributes]"}) {
    emptyValueProcessor p(platform::log::Logger(), configOf(config));
    const bool resource = std::string(config).find("resource") == std::string::npos;
    const bool attrs = std::string(config).find("[attributes]") == std::string::npos;
    const auto& nulls = valueOf("{n: null}").kvlist_value().values();
    const std::string cleaned = "{}";
    const std::string kept = R"({"n":null})";

    pdata::TracesData td;
    auto* rs = td->add_resource_spans();
    pdata::copyTo(nulls, rs->mutable_resource()->mutable_attributes());
    auto* ss = rs->add_scope_spans();
    pdata::copyTo(nulls, ss->mutable_scope()->mutable_attributes());
    auto* span = ss->add_spans();
    pdata::copyTo(nulls, span->mutable_attributes());
    pdata::copyTo(nulls, span->add_events()->mutable_attributes());
    auto traces = p.processTraces(platform::RequestContext::background(), std::move(td));
    const auto& ors = (*traces)->resource_spans(0);
    EXPECT_EQ(jsonOf(ors.resource().attributes()), resource ? cleaned : kept) << config;
    EXPECT_EQ(jsonOf(ors.scope_spans(0).scope().attributes()), kept);
    EXPECT_EQ(jsonOf(ors.scope_spans(0).spans(0).attributes()), attrs ? cleaned : kept);
    EXPECT_EQ(jsonOf(ors.scope_spans(0).spans(0).events(0).attributes()), kept);

    pdata::MetricsData md;
    auto* rm = md->add_resource_metrics();
    pdata::copyTo(nulls, rm->mutable_resource()->mutable_attributes());
    auto* sm = rm->add_scope_metrics();
    pdata::copyTo(nulls,
                  sm->add_metrics()->mutable_gauge()->add_data_points()->mutable_attributes());
    pdata::copyTo(nulls, sm->add_metrics()->mutable_sum()->add_data_points()->mutable_attributes());
    pdata::copyTo(nulls,
                  sm->add_metrics()->mutable_histogram()->add_data_points()->mutable_attributes());
    pdata::copyTo(nulls, sm->add_metrics()
                             ->mutable_exponential_histogram()
                             ->add_data_points()
                             ->mutable_attributes());
    pdata::copyTo(nulls,
                  sm->add_metrics()->mutable_summary()->add_data_points()->mutable_attributes());
    sm->add_metrics();
    auto metrics = p.processMetrics(platform::RequestContext::background(), std::move(md));
    const auto& orm = (*metrics)->resource_metrics(0);
    EXPECT_EQ(jsonOf(orm.resource().attributes()), resource ? cleaned : kept);
    const auto& ms = orm.scope_metrics(0).metrics();
    const std::string want = attrs ? cleaned : kept;
    EXPECT_EQ(jsonOf(ms[0].gauge().data_points(0).attributes()), want);
    EXPECT_EQ(jsonOf(ms[1].sum().data_points(0).attributes()), want);
    EXPECT_EQ(jsonOf(ms[2].histogram().data_points(0).attributes()), want);
    EXPECT_EQ(jsonOf(ms[3].exponential_histogram().data_points(0).attributes()), want);
    EXPECT_EQ(jsonOf(ms[4].summary().data_points(0).attributes()), want);

    pdata::LogsData ld;
    auto* rl = ld->add_resource_logs();
    pdata::copyTo(nulls, rl->mutable_resource()->mutable_attributes());
    pdata::copyTo(nulls, rl->add_scope_logs()->add_log_records()->mutable_attributes());
    auto logs = p.processLogs(platform::RequestContext::background(), std::move(ld));
    EXPECT_EQ(jsonOf((*logs)->resource_logs(0).resource().attributes()), resource ? cleaned : kept);
    EXPECT_EQ(jsonOf((*logs)->resource_logs(0).scope_logs(0).log_records(0).attributes()), want);
  }
}

TEST(TrimMapKeyPrefix, KeepsTheRemaindersUnderTheKey) {
  const KeySet s = {"a.b", "a.b.c", "a.", "ab.c", "a", "b.a.x"};
  EXPECT_EQ(trimMapKeyPrefix("a", s), (KeySet{"b", "b.c", ""}));
  EXPECT_EQ(trimMapKeyPrefix("a.b", s), (KeySet{"c"}));
  EXPECT_TRUE(trimMapKeyPrefix("z", s).empty());
}

TEST(RemoveEmptyFactory, AllSignalsAlphaAndRefusesForeignConfigs) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "removeemptyvalues");
  EXPECT_EQ(f->LogsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->TracesStability(), component::Stability::Alpha);
  platform::component::componenttest::expectRefusesForeignConfig(
      *f, "config is not of type removeemptyvaluesprocessor.Config");
}

}  // namespace
}  // namespace morvex::components::removeemptyvaluesprocessor
