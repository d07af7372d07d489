// Requests at the edges of what the service reads and builds: numbers beyond 2^53 and 2^64,
// values at the nesting limit, and filter memory, each through the transform road.
#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "api/apitest/apitest.h"
#include "components/internal/amqfilter/amqfilter.h"
#include "internal/factories/factories.h"
#include "platform/memory/readings.h"

namespace morvex::api {
namespace {

using apitest::Answer;

// The transform road with every registered processor type.
template <class API>
Answer transform(const std::string& otlpJson, const std::string& processors) {
  static const auto factory = *otelcomponent::Factory::NewFactory(
      platform::log::Logger(), internal::factories::DefaultFactories);
  return apitest::transform<API>(otlpJson, processors, factory);
}
using ::testing::HasSubstr;
namespace amqfilter = components::amqfilter;

int64_t residentBytes() { return static_cast<int64_t>(platform::memory::residentBytes()); }

struct ChildRun {
  int exitCode = -1;
  int64_t rise = 0;  // the child's peak resident memory above its own at the start
};

// Runs `work` in a child process, so that its peak resident memory can be read on its own.
ChildRun inChild(const std::function<int()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(120);
    const int64_t start = residentBytes();
    if (::write(fds[1], &start, sizeof start) != sizeof start) ::_exit(2);
    ::_exit(work());
  }
  ::close(fds[1]);
  int64_t start = 0;
  const bool read = ::read(fds[0], &start, sizeof start) == sizeof start;
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !read) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss * 1024 - start};
}

constexpr int64_t kMiB = 1 << 20;

TEST(TransformLimits, ALongWholeNumberRoundTripsThroughTheServiceTwice) {
  // The encoder writes a double of 1e20 as 100000000000000000000; the service reads it back.
  const std::string batch =
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"doubleValue":1e20},)"
      R"("attributes":[{"key":"n","value":{"doubleValue":-123456789012345678901234567890}}]}]}]}],)"
      R"("unknown":99999999999999999999999})";
  Answer first = transform<logsAPI>(batch, "[]");
  ASSERT_EQ(first.status, 200) << first.message;
  EXPECT_NE(first.payload.find(R"({"doubleValue":100000000000000000000})"), std::string::npos)
      << first.payload;
  Answer second = transform<logsAPI>(first.payload, "[]");
  ASSERT_EQ(second.status, 200) << second.message;
  EXPECT_EQ(second.payload, first.payload);
  Answer third = transform<logsAPI>(second.payload, "[]");
  ASSERT_EQ(third.status, 200) << third.message;
  EXPECT_EQ(third.body, second.body);
}

TEST(TransformLimits, SettingsNestNoDeeperThanValues) {
  // The settings map is level 1; "rules" holds a list nested down to `levels` in all.
  const auto nested = [](int levels) {
    const int lists = levels - 3;  // settings map, rules map, and the innermost string
    return R"([{"type":"mask","params":{"rules":{"r":)" + std::string(lists, '[') + R"("x")" +
           std::string(lists, ']') + "}}}]";
  };
  Answer atLimit = transform<logsAPI>("{}", nested(128));
  EXPECT_EQ(atLimit.status, 400);  // a list is no pattern, but the nesting passes
  EXPECT_THAT(atLimit.message, HasSubstr("'rules[r]' expected a string, got []interface {}"));
  Answer past = transform<logsAPI>("{}", nested(129));
  EXPECT_EQ(past.status, 400);
  EXPECT_THAT(past.message,
              HasSubstr("cannot resolve the configuration: settings of mask/0 nested more than "
                        "128 levels deep"));
}

class FilterMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    indicators = ::testing::TempDir() + "/limits_indicators_" + std::to_string(::getpid());
    std::ofstream out(indicators);
    for (int i = 0; i < 10; ++i) out << "10.0.0." << i << "\n";
  }
  void TearDown() override { std::remove(indicators.c_str()); }

  // A threat processor whose rules all use `filter`.
  std::string threat(const std::string& filter, int rules) const {
    std::string out =
        R"({"type":"threat_enrichment","params":{"filter":)" + filter + R"(,"rules":[)";
    for (int i = 0; i < rules; ++i) {
      if (i > 0) out += ",";
      out += R"({"name":"r)" + std::to_string(i) + R"(","indicator_file":")" + indicators +
             R"(","lookup_fields":["ip"]})";
    }
    return out + "]}}";
  }

  std::string indicators;
};

constexpr const char* kOneLog =
    R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)"
    R"({"attributes":[{"key":"ip","value":{"stringValue":"10.0.0.7"}}]}]}]}]})";

// About 1.07 GB of Bloom filter.
constexpr const char* kGigabyteBloom =
    R"({"kind":"bloom","max_estimated_count":890000000,"false_positive_rate":0.01})";

TEST_F(FilterMemory, AFilterSizedForAGigabyteTakesMemoryOnlyForWhatItHolds) {
  ASSERT_GT(amqfilter::filterMemoryBudget(), uint64_t{1} << 30);
  ChildRun run = inChild([&] {
    Answer a = transform<logsAPI>(kOneLog, absl::StrCat("[", threat(kGigabyteBloom, 1), "]"));
    if (a.status != 200 || a.payload.find("threat.matched") == std::string::npos) return 1;
    return 0;
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_LT(run.rise, 50 * kMiB) << run.rise;
}

TEST_F(FilterMemory, FiltersBeyondTheBudgetAreRefusedBeforeTheyTakeMemory) {
  const std::string gb = threat(kGigabyteBloom, 1);
  const std::string budget = std::to_string(amqfilter::filterMemoryBudget());
  struct Case {
    std::string processors;
    std::string message;
  } cases[] = {
      // Three rules of one processor, and three processors of one request: the third filter
      // exceeds what is left of the budget.
      {absl::StrCat("[", threat(kGigabyteBloom, 3), "]"),
       "rule \"r2\" create filter: filter.max_estimated_count 890000000: filter: Bloom filter "
       "for 890000000 items needs "},
      {absl::StrCat("[", gb, ",", gb, ",", gb, "]"),
       "rule \"r0\" create filter: filter.max_estimated_count 890000000: filter: Bloom filter "
       "for 890000000 items needs "},
      // The full 64-bit value arrives, and is named.
      {absl::StrCat("[", threat(R"({"kind":"cuckoo","capacity":18446744073709551615})", 1), "]"),
       "rule \"r0\" create filter: filter.capacity 18446744073709551615: filter: cuckoo filter "
       "for 18446744073709551615 items would take more than the limit of "},
  };
  for (const auto& c : cases) {
    Answer answer;
    ChildRun run = inChild([&] {
      Answer a = transform<logsAPI>(kOneLog, c.processors);
      if (a.status != 400 || a.message.find(c.message) == std::string::npos) {
        std::fprintf(stderr, "%d %s\n", a.status, a.message.c_str());
        return 1;
      }
      return 0;
    });
    EXPECT_EQ(run.exitCode, 0) << c.message;
    EXPECT_LT(run.rise, 16 * kMiB) << c.message;
  }
  // Refused filters leave nothing behind.
  Answer a = transform<logsAPI>(kOneLog, cases[0].processors);
  EXPECT_EQ(a.status, 400);
  EXPECT_THAT(a.message, HasSubstr("-byte filter memory budget"));
  EXPECT_THAT(a.message, HasSubstr(budget));
  EXPECT_EQ(amqfilter::filterMemoryInUse(), 0u);
}

}  // namespace
}  // namespace morvex::api
