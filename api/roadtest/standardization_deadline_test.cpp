// The request's deadline through the transform road stops the standardization processors' record
// loops: a batch whose mappings would keep them busy for many seconds answers within about a
// second of its deadline.
#include <absl/strings/str_cat.h>
#include <absl/time/clock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "api/apitest/apitest.h"
#include "components/processor/asimstandardizationprocessor/factory.h"
#include "components/processor/ocsfstandardizationprocessor/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<components::asimstandardizationprocessor::NewFactory,
                                      components::ocsfstandardizationprocessor::NewFactory>;

// `n` copies of `item(i)`, joined by commas.
template <class F>
std::string joined(int n, F item) {
  std::string out;
  for (int i = 0; i < n; ++i) absl::StrAppend(&out, i > 0 ? "," : "", item(i));
  return out;
}

TEST(StandardizationDeadline, TheRecordLoopsStopAtTheDeadline) {
  // 50,000 records, each through 1,000 field mappings whose expression fails: about 50 million
  // failing evaluations, many seconds without a deadline.
  const std::string logs = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)" +
                           joined(50000, [](int) { return "{}"; }) + "]}]}]}";
  const auto failing = [](const char* to) {
    return [to](int i) {
      return absl::StrCat(R"({"from":"attributes.missing.deeper","to":")", to, i, R"("})");
    };
  };
  struct Row {
    const char* what;
    std::string chain;
  };
  const Row rows[] = {
      {"asim_standardization",
       absl::StrCat(R"([{"type":"asim_standardization","params":{"event_mappings":[)",
                    R"({"target_table":"ASimDnsActivityLogs","field_mappings":[)",
                    joined(1000, failing("Column")), "]}]}}]")},
      {"ocsf_standardization",
       absl::StrCat(R"([{"type":"ocsf_standardization","params":{"ocsf_version":"1.0.0",)",
                    R"("event_mappings":[{"class_id":201001,"field_mappings":[)",
                    joined(1000, failing("unmapped.f")), "]}]}}]")},
  };
  const absl::Duration timeout = absl::Milliseconds(300);
  // The road is made (the OCSF releases loaded) before any request is timed.
  (void)road();
  // The request's time beside its processing (reading the request, building the pipeline, shutting
  // it down): what a deadline that has passed at the first step leaves.
  const auto timed = [&logs](const std::string& chain, absl::Duration limit) {
    const absl::Time started = absl::Now();
    apitest::Answer a = road().transform<logsAPI>(logs, chain, limit);
    return std::make_pair(a, absl::Now() - started);
  };
  for (const Row& r : rows) {
    const auto [a, took] = timed(r.chain, timeout);
    const auto [b, around] = timed(r.chain, absl::Nanoseconds(1));
    const absl::Duration processing = took - around;
    RecordProperty(r.what, std::to_string(absl::ToInt64Milliseconds(processing)) + " ms");
    for (const apitest::Answer& x : {a, b}) {
      EXPECT_EQ(x.status, 500) << r.what << ": " << x.body.substr(0, 300);
      EXPECT_EQ(x.message, "failed to process payload in pipeline: context deadline exceeded")
          << r.what;
    }
    // Within about a second of the deadline, where the loop that looked only at the end of the
    // step would run through every record.
    EXPECT_LT(processing, timeout + absl::Seconds(1)) << r.what;
  }
}

}  // namespace
}  // namespace morvex::api::roadtest
