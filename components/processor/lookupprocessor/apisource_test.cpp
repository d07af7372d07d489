#include "components/processor/lookupprocessor/apisource.h"

#include <absl/time/clock.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"
#include "components/processor/lookupprocessor/lookup_testing.h"

// Answers are written with designated initializers that name only what a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace morvex::components::lookupprocessor {
namespace {

using lookuptest::HTTPAnswer;
using lookuptest::HTTPRequest;
using lookuptest::HTTPServer;
using testing::fieldTexts;
using ::testing::HasSubstr;

const RequestContext bg = RequestContext::background();

struct API {
  testing::Logs logs;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<APISource> src;
  explicit API(APIConfig cfg) : src(NewAPISource(cfg, logs.logger, clock)) {}
  std::string lookup(const std::string& key, const RequestContext& ctx = bg) {
    return testing::lookupText(*src, key, ctx);
  }
};

TEST(APISource, SubstitutesTheEscapedKeyEverywhere) {
  HTTPServer server([](const HTTPRequest&) { return HTTPAnswer{.body = R"({"a":"b"})"}; });
  API api({.URL = server.url() + "/users/$key?v=${fieldValue}&w=$fieldValue&x=${key}"});
  EXPECT_EQ(api.lookup("a b/c"), "a=b");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/users/a+b%2Fc?v=a+b%2Fc&w=a+b%2Fc&x=a+b%2Fc");
  EXPECT_EQ(api.src->substituteURL("é~-_."),
            server.url() + "/users/%C3%A9~-_.?v=%C3%A9~-_.&w=%C3%A9~-_.&x=%C3%A9~-_.");
  API bad({.URL = "http://h:port/$key"});
  EXPECT_THAT(bad.lookup("k"), HasSubstr("invalid URL after substitution: parse "));
}

TEST(APISource, AnswersAndTheirTexts) {
  std::atomic<int> status{200};
  std::string body;
  HTTPServer server([&](const HTTPRequest&) { return HTTPAnswer{.status = status, .body = body}; });
  struct Case {
    int status;
    std::string body, want;
    int attempts;
  };
  const std::string long300(300, 'x');
  const Case cases[] = {
      {200,
       R"({"s":"t","n":1234567,"d":0.5,"i":42,"e":0.00001,"b":true,"z":null,"o":{"k":1234567,"<":[1e-7,1e21]}})",
       R"(b=true d=0.5 e=1e-05 i=42 n=1.234567e+06 o={"\u003c":[1e-7,1e+21],"k":1234567} s=t z=)",
       1},
      {200, "null", "", 1},
      {404, long300,
       "API returned non-retryable status 404: " + long300.substr(0, 256) + "...(truncated)", 1},
      {201, "{}", "API returned non-retryable status 201: {}", 1},
      {204, "", "API returned non-retryable status 204: ", 1},
      {200, "[1]",
       "API request failed after 2 attempts: failed to parse JSON response: json: cannot unmarshal "
       "a non-object into the answer",
       2},
      {200, R"({"n":1e400})",
       "API request failed after 2 attempts: failed to parse JSON response: number 1e400 out of "
       "range",
       2},
      {503, "busy", "API request failed after 2 attempts: API returned status 503: busy", 2},
      {429, "slow down", "API request failed after 2 attempts: API returned status 429: slow down",
       2},
  };
  for (const auto& c : cases) {
    status = c.status;
    body = c.body;
    const size_t before = server.requests().size();
    API api(
        {.URL = server.url() + "/$key", .MaxRetries = 2, .InitialDelay = absl::Milliseconds(1)});
    EXPECT_EQ(api.lookup("k"), c.want) << c.status << " " << c.body;
    EXPECT_EQ(server.requests().size() - before, static_cast<size_t>(c.attempts)) << c.body;
  }
}

TEST(APISource, RetriesWithGrowingWaitsThenMarksTheSourceDown) {
  HTTPServer server([](const HTTPRequest&) { return HTTPAnswer{.status = 503, .body = "down"}; });
  API api({.URL = server.url() + "/$key"});
  EXPECT_EQ(api.lookup("k"), "API request failed after 3 attempts: API returned status 503: down");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GE(seen[1].at - seen[0].at, absl::Milliseconds(100));
  EXPECT_GE(seen[2].at - seen[1].at, absl::Milliseconds(200));
  EXPECT_LT(seen[2].at - seen[1].at, absl::Milliseconds(1500));
  auto retried = api.logs.with("retrying API request");
  ASSERT_EQ(retried.size(), 2u);
  EXPECT_THAT(retried[0], HasSubstr(R"("attempt":1,"delay":0.1)"));
  EXPECT_THAT(retried[1], HasSubstr(R"("attempt":2,"delay":0.2)"));
  EXPECT_EQ(api.logs.with("\"API request failed\"").size(), 3u);
  EXPECT_EQ(api.logs
                .with("api lookup source unavailable; records pass through un-enriched until "
                      "it recovers")
                .size(),
            1u);
  EXPECT_EQ(api.lookup("k"), "lookup source unavailable");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(APISource, ALookupDeadlineShorterThanTheWaitEndsItWithoutMarkingDown) {
  HTTPServer server([](const HTTPRequest&) { return HTTPAnswer{.status = 500}; });
  API api({.URL = server.url() + "/$key",
           .LookupTimeout = absl::Milliseconds(150),
           .InitialDelay = absl::Seconds(1)});
  const absl::Time t0 = absl::Now();
  EXPECT_EQ(api.lookup("k"), "context deadline exceeded");
  EXPECT_LT(absl::Now() - t0, absl::Seconds(1));
  EXPECT_EQ(api.logs.with("unavailable").size(), 0u);
}

TEST(APISource, ASlowOrHugeAnswerIsBounded) {
  HTTPServer slow(
      [](const HTTPRequest&) { return HTTPAnswer{.body = "{}", .delay = absl::Seconds(5)}; });
  API api({.URL = slow.url() + "/$key", .Timeout = absl::Milliseconds(100), .MaxRetries = 1});
  const absl::Time t0 = absl::Now();
  EXPECT_THAT(api.lookup("k"),
              HasSubstr("API request failed after 1 attempts: failed to execute request: "));
  EXPECT_LT(absl::Now() - t0, absl::Seconds(2));

  const std::string huge = "{\"a\":\"" + std::string(size_t{1} << 20, 'x') + "\"}";
  HTTPServer big([&](const HTTPRequest&) { return HTTPAnswer{.body = huge}; });
  API cut({.URL = big.url() + "/$key", .InitialDelay = absl::Milliseconds(1)});
  EXPECT_THAT(cut.lookup("k"), HasSubstr("API request failed after 3 attempts: failed to parse "
                                         "JSON response: unexpected end of JSON input"));
}

TEST(APISource, MethodHeadersAndMapping) {
  HTTPServer server([](const HTTPRequest&) {
    return HTTPAnswer{.body = R"({"address":{"city":"Berlin","zip":10115},"name":"x"})"};
  });
  API api({.URL = server.url() + "/$key",
           .Method = "POST",
           .Headers = {{"x-api-key", "secret-value"}, {"X-API-KEY", "second"}},
           .ResponseMapping = {{"city", "address.city"},
                               {"zip", "address.zip"},
                               {"bad", "name.first"},
                               {"gone", "address.street"}}});
  EXPECT_EQ(api.lookup("k"), "city=Berlin zip=10115");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].headers.count("X-Api-Key"), 1u);
  auto failed = api.logs.with("failed to extract JSON path");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_THAT(api.logs.all(), HasSubstr("cannot navigate through non-object at 'first'"));
  EXPECT_THAT(api.logs.all(), HasSubstr("path segment 'street' not found"));
  EXPECT_EQ(api.logs.all().find("secret-value"), std::string::npos);

  API injected(
      {.URL = server.url() + "/$key", .Headers = {{"X-A", "v\r\nX-Injected: 1"}}, .MaxRetries = 1});
  EXPECT_EQ(injected.lookup("k"),
            "API request failed after 1 attempts: failed to create request: net/http: invalid "
            "header field value for \"X-A\"");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(APISource, ValueTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"42", "42"},
      {"0.5", "0.5"},
      {"1234567", "1.234567e+06"},
      {"0.00001", "1e-05"},
      {"100000", "100000"},
      {"-0.0001", "-0.0001"},
      {"123456.7", "123456.7"},
      {"1e21", "1e+21"},
      {"[1e-7,1e21,1234567]", "[1e-7,1e+21,1234567]"},
      {"\"<&>\"", "<&>"},
      {"{\"b\":1,\"a\":\"<\"}", "{\"a\":\"\\u003c\",\"b\":1}"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(valueToString(json::parseDocument(in).value()), want) << in;
  }
}

}  // namespace
}  // namespace morvex::components::lookupprocessor
