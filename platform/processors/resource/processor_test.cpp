#include "platform/processors/resource/processor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/pdata/attributes.h"
#include "platform/testenv/slow_search.h"

namespace platform::processors::resource {
namespace {

// An extract action's search over a resource attribute is bounded by the request's deadline, as
// the attributes processor's: one that cannot end in time is not run (the request is ended and the
// action left undone); one that can runs as before.
TEST(Resource, ExtractIsBoundedByTheRequestsDeadline) {
  const std::string huge = testenv::slowSearchText();
  shared::ActionKeyValue extract;
  extract.key = "a";
  extract.pattern = "(?P<x>[ab]*a[ab]{300}c)";
  extract.action = "extract";
  auto actions = shared::AttrProc::create({extract});
  ASSERT_TRUE(actions.ok()) << actions.error().text();
  const resourceProcessor processor(std::move(*actions));
  const struct {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"huge text", huge, true},
      {"short text", std::string(1001, 'a') + "c", false},
  };
  for (const auto& c : cases) {
    pdata::LogsData ld;
    pdata::AttributeMap(ld->add_resource_logs()->mutable_resource()->mutable_attributes())
        .putStr("a", c.text);
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    auto out = processor.process(request, std::move(ld));
    ASSERT_TRUE(out.ok()) << c.name;
    const pdata::AnyValue* x =
        pdata::AttributeMap(
            (*out)->mutable_resource_logs(0)->mutable_resource()->mutable_attributes())
            .get("x");
    if (c.refused) {
      EXPECT_TRUE(errors::is(request.err(), context::errDeadlineExceeded)) << c.name;
      EXPECT_EQ(x, nullptr) << c.name;
    } else {
      EXPECT_FALSE(request.done()) << c.name;
      ASSERT_NE(x, nullptr) << c.name;
      EXPECT_EQ(x->string_value(), c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace platform::processors::resource
