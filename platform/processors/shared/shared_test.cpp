#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include "platform/memory/budget.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/scratch.h"
#include "platform/processors/shared/actions.h"
#include "platform/processors/shared/config_value.h"
#include "platform/processors/shared/matcher.h"
#include "platform/processors/shared/split.h"

namespace platform::processors::shared {
namespace {

TEST(ConfigValue, WholeNumbersReadAsIntegers) {
  struct Row {
    pdata::DynamicValue in;
    pdata::AnyValue::ValueCase want;
  };
  const Row rows[] = {
      {pdata::DynamicValue::ofDouble(123), pdata::AnyValue::kIntValue},
      {pdata::DynamicValue::ofDouble(-4), pdata::AnyValue::kIntValue},
      {pdata::DynamicValue::ofDouble(1.5), pdata::AnyValue::kDoubleValue},
      {pdata::DynamicValue::ofDouble(1e300), pdata::AnyValue::kDoubleValue},
      {pdata::DynamicValue::ofString("7"), pdata::AnyValue::kStringValue},
      {pdata::DynamicValue::ofBool(true), pdata::AnyValue::kBoolValue},
  };
  for (const auto& r : rows) {
    auto v = configValue(r.in);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ((*v)->value_case(), r.want) << pdata::kindName(r.in.kind());
  }
  EXPECT_EQ((*configValue(pdata::DynamicValue::ofDouble(123)))->int_value(), 123);
}

TEST(SeverityNumber, NamesAndNumbers) {
  EXPECT_EQ(*parseSeverityNumber(pdata::DynamicValue::ofString("INFO")), 9);
  EXPECT_EQ(*parseSeverityNumber(pdata::DynamicValue::ofString("warn3")), 15);
  EXPECT_EQ(*parseSeverityNumber(pdata::DynamicValue::ofDouble(17)), 17);
  EXPECT_FALSE(parseSeverityNumber(pdata::DynamicValue::ofString("loud")).ok());
  EXPECT_FALSE(parseSeverityNumber(pdata::DynamicValue::ofDouble(25)).ok());
}

}  // namespace
}  // namespace platform::processors::shared

namespace platform::processors::shared {
namespace {

// Span names per scope per resource: {{{"a","b"},{"c"}},{{"d"}}} is two resources, the first with
// two scopes.
using Shape = std::vector<std::vector<std::vector<std::string>>>;

pdata::TracesData tracesOf(const Shape& shape) {
  pdata::TracesData td;
  int r = 0;
  for (const auto& resource : shape) {
    auto* rs = td->add_resource_spans();
    pdata::AttributeMap(rs->mutable_resource()->mutable_attributes()).putInt("r", r++);
    int s = 0;
    for (const auto& scope : resource) {
      auto* ss = rs->add_scope_spans();
      ss->mutable_scope()->set_name(absl::StrCat("s", s++));
      for (const auto& name : scope) ss->add_spans()->set_name(name);
    }
  }
  return td;
}

Shape shapeOf(const pdata::TracesData& td) {
  Shape out;
  for (const auto& rs : td->resource_spans()) {
    out.emplace_back();
    for (const auto& ss : rs.scope_spans()) {
      out.back().emplace_back();
      for (const auto& span : ss.spans()) out.back().back().push_back(std::string(span.name()));
    }
  }
  return out;
}

TEST(Split, TakesWholeLevelsThenPartOfTheNext) {
  struct Row {
    size_t n;
    Shape taken;
    Shape left;
  };
  const Shape all = {{{"a", "b"}, {"c"}}, {{"d", "e"}}};
  const Row rows[] = {
      {0, {}, all},
      {1, {{{"a"}}}, {{{"b"}, {"c"}}, {{"d", "e"}}}},
      {2, {{{"a", "b"}}}, {{{"c"}}, {{"d", "e"}}}},
      {3, {{{"a", "b"}, {"c"}}}, {{{"d", "e"}}}},
      {4, {{{"a", "b"}, {"c"}}, {{"d"}}}, {{{"e"}}}},
      {9, all, {}},
  };
  for (const auto& r : rows) {
    pdata::TracesData td = tracesOf(all);
    pdata::TracesData taken = *takeFront(td, r.n);
    EXPECT_EQ(shapeOf(taken), r.taken) << r.n;
    EXPECT_EQ(shapeOf(td), r.left) << r.n;
    EXPECT_EQ(itemCount(taken) + itemCount(td), 5u);
  }
  // A resource split in two keeps its attributes and the scope its name on both sides.
  pdata::TracesData td = tracesOf(all);
  pdata::TracesData taken = *takeFront(td, 1);
  EXPECT_EQ(pdata::identityKey(taken->resource_spans(0).resource()),
            pdata::identityKey(td->resource_spans(0).resource()));
  EXPECT_EQ(taken->resource_spans(0).scope_spans(0).scope().name(), "s0");
  EXPECT_EQ(td->resource_spans(0).scope_spans(0).scope().name(), "s0");
}

TEST(AttrProc, CopiesDrawFromTheBudget) {
  ActionKeyValue copy;
  copy.key = "copy";
  copy.from_attribute = "big";
  copy.action = "upsert";
  auto proc = AttrProc::create({copy});
  ASSERT_TRUE(proc.ok()) << proc.error().text();
  constexpr size_t kValue = 100 << 10;
  pdata::Scratch<pdata::KeyValues> firstHeld, secondHeld;
  pdata::KeyValues& first = *firstHeld;
  pdata::KeyValues& second = *secondHeld;
  for (pdata::KeyValues* kvs : {&first, &second}) {
    pdata::AttributeMap(kvs).putStr("big", std::string(kValue, 'b'));
  }
  // Room for the copy the action takes of its source and the first item's copy.
  memory::Budget budget(2 * kValue + kValue / 2);
  memory::BudgetScope scope(&budget);
  for (pdata::KeyValues* kvs : {&first, &second}) {
    EXPECT_FALSE(proc->process(pdata::AttributeMap(kvs)));
  }
  // The first copy fits; the second is left out and the budget holds the refusal.
  EXPECT_NE(pdata::getAttribute(first, "copy"), nullptr);
  EXPECT_EQ(pdata::getAttribute(second, "copy"), nullptr);
  EXPECT_TRUE(errors::is(budget.refusal(), memory::errBudgetExceeded));
}


TEST(Split, EachSplitBatchCopiesTheResourceFromTheBudget) {
  pdata::TracesData td = tracesOf({{{"a", "b", "c"}}});
  pdata::AttributeMap(td->mutable_resource_spans(0)->mutable_resource()->mutable_attributes())
      .putStr("big", std::string(1000, 'r'));
  memory::Budget budget(2500);
  memory::BudgetScope scope(&budget);
  ASSERT_TRUE(takeFront(td, 1).ok());
  // With less left than another copy of the resource takes, the next split is refused and leaves
  // the batch as it was. (How much the first split drew depends on the data model: the model's
  // copies in one arena share their strings.)
  ASSERT_GT(budget.remaining(), 600u);
  const std::string taken(budget.remaining() - 500, 'x');
  auto next = takeFront(td, 1);
  ASSERT_FALSE(next.ok());
  EXPECT_TRUE(errors::is(next.error(), memory::errBudgetExceeded));
  EXPECT_EQ(itemCount(td), 2u);
}

}  // namespace
}  // namespace platform::processors::shared
