#include "platform/processors/attributes/processor.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

namespace platform::processors::attributes {
namespace {

// Every action looks through each record's attributes: with many actions over many records, the
// work looks at the request as it goes, and ends with it.
TEST(AttributesProcessor, ManyActionsOverManyRecordsEndWithTheRequest) {
  constexpr int kMany = 300;
  Config cfg;
  for (int i = 0; i < kMany; ++i) {
    shared::ActionKeyValue a;
    a.key = absl::StrCat("k", i);
    a.action = "delete";
    cfg.actions.push_back(a);
  }
  auto p = attributesProcessor::create(*component::ComponentID::parse("attributes"), cfg,
                                       shared::MatchTarget::Logs);
  ASSERT_TRUE(p.ok()) << p.error().text();
  const auto batch = [] {
    pdata::LogsData ld;
    auto* sl = ld->add_resource_logs()->add_scope_logs();
    for (int i = 0; i < kMany; ++i) {
      pdata::AttributeMap(sl->add_log_records()->mutable_attributes()).putStr("k1", "v");
    }
    return ld;
  };

  auto out = (*p)->processLogs(RequestContext::background().withCancel(), batch());
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ((*out)->resource_logs(0).scope_logs(0).log_records(kMany - 1).attributes_size(), 0);

  const RequestContext ended = RequestContext::background().withCancel();
  ended.cancel();
  out = (*p)->processLogs(ended, batch());
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(errors::is(out.error(), context::errCanceled)) << out.error().text();
}

}  // namespace
}  // namespace platform::processors::attributes
