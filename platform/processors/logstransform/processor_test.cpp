#include "platform/processors/logstransform/processor.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/pdata/attributes.h"
#include "platform/processors/logstransform/internal/test_support.h"

namespace platform::processors::logstransform {
namespace {

// An attribute of a record that no operator changed is the answer's without a copy, unless the
// operators may hand one entry on to the end more than once: two answer records then never hold
// one attribute, which a later processor changing one of them would change in both.
TEST(LogsTransform, RecordAttributesMoveIntoTheAnswerOnlyWhereNoEntryComesOutTwice) {
  struct Case {
    std::string name, operators;
    size_t records;  // out of the one record
    bool moved;
  };
  const std::vector<Case> cases = {
      {"one path", R"~([{"type":"add","field":"attributes.tag","value":"t"}])~", 1, true},
      {"an output that skips an operator",
       R"~([{"type":"noop","output":"y"},{"type":"noop","id":"x"},{"type":"noop","id":"y"}])~", 1,
       true},
      {"two outputs that reach the end",
       R"~([{"type":"noop","output":["x","y"]},{"type":"noop","id":"x"},{"type":"noop","id":"y"}])~",
       2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pipeline = internal::test::build(c.operators);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().text();
    logsTransformProcessor p(std::move(*pipeline));
    pdata::LogsData in;
    auto* r = in->add_resource_logs()->add_scope_logs()->add_log_records();
    r->mutable_body()->set_string_value("line");
    pdata::AttributeMap a(r->mutable_attributes());
    a.putStr("a", "one");
    a.putInt("b", 2);
    a.putStr("c", "three");
    const std::set<const pdata::KeyValue*> own = {&r->attributes()[0], &r->attributes()[1],
                                                  &r->attributes()[2]};

    auto out = p.processLogs(RequestContext::background(), std::move(in));
    ASSERT_TRUE(out.ok()) << out.error().text();
    const auto& records = (*out)->resource_logs(0).scope_logs(0).log_records();
    ASSERT_EQ(static_cast<size_t>(records.size()), c.records);
    std::set<const pdata::KeyValue*> seen;
    for (const auto& rec : records) {
      const pdata::AnyValue* va = pdata::getAttribute(rec.attributes(), "a");
      const pdata::AnyValue* vb = pdata::getAttribute(rec.attributes(), "b");
      const pdata::AnyValue* vc = pdata::getAttribute(rec.attributes(), "c");
      ASSERT_TRUE(va != nullptr && vb != nullptr && vc != nullptr);
      EXPECT_EQ(va->string_value(), "one");
      EXPECT_EQ(vb->int_value(), 2);
      EXPECT_EQ(vc->string_value(), "three");
      for (const auto& kv : rec.attributes()) {
        EXPECT_TRUE(seen.insert(&kv).second) << "two records hold " << kv.key();
        if (kv.key() != "tag") {
          EXPECT_EQ(own.count(&kv) == 1, c.moved) << kv.key();
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform::processors::logstransform
