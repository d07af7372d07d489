#include "platform/processors/groupbyattrs/processor.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::processors::groupbyattrs {
namespace {

// Each grouping key is looked up among every record's attributes: with many keys and records, the
// work looks at the request as it goes, and ends with it.
TEST(GroupByAttrs, ManyKeysOverManyRecordsEndWithTheRequest) {
  constexpr int kMany = 300;
  std::vector<std::string> keys;
  for (int i = 0; i < kMany; ++i) keys.push_back(absl::StrCat("k", i));
  const groupByAttrsProcessor p(keys);
  const auto batch = [] {
    pdata::LogsData ld;
    auto* sl = ld->add_resource_logs()->add_scope_logs();
    for (int i = 0; i < kMany; ++i) {
      pdata::AttributeMap(sl->add_log_records()->mutable_attributes())
          .putStr(absl::StrCat("k", i % 2), absl::StrCat("v", i % 2));
    }
    return ld;
  };

  auto out = p.processLogs(RequestContext::background().withCancel(), batch());
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ((*out)->resource_logs_size(), 2) << "one resource per value";

  const RequestContext ended = RequestContext::background().withCancel();
  ended.cancel();
  out = p.processLogs(ended, batch());
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(errors::is(out.error(), context::errCanceled)) << out.error().text();
}

}  // namespace
}  // namespace platform::processors::groupbyattrs
