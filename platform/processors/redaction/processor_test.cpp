#include "platform/processors/redaction/processor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/pdata/attributes.h"
#include "platform/strings/patterns_testing.h"

namespace platform::processors::redaction {
namespace {

// blocked_values are screened before their searches: attributes and bodies come out as the
// patterns applied one after another on the plain road make them, for patterns whose screens tell
// literals, case-folded literals, lengths, or nothing.
TEST(RedactionBlockedValues, ScreenedRoadGivesWhatThePlainOneGives) {
  const std::vector<std::vector<std::string>> patternSets = {
      {"4[0-9]{12}(?:[0-9]{3})?", "[0-9]{3}-[0-9]{2}-[0-9]{4}",
       "[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}", "user[0-9]+"},
      {"(?i)secret", "(?i)k"},
      {"user[0-9]+"},
      {"\\bkey=[^ ]+", "x*"},
      {"^/api/", "\\*\\*\\*\\*"},  // the second matches what the first wrote
  };
  std::vector<std::string> texts = {"",
                                    "user12",
                                    "/user/12/list/7",
                                    "card 4111111111111111 and 4111",
                                    "ssn 123-45-6789, 12-34",
                                    "bob.smith@example.com x@y",
                                    "my SECRET Secret secre",
                                    "\xE2\x84\xAA K k",
                                    "key=abc keys=1 akey=2",
                                    "/api/v1 /api/",
                                    "caf\xC3\xA9 user9 SECRET"};
  std::mt19937 rng(5);
  const std::vector<std::string> pieces = {"user",   "4",        "1",           "9",     "-",
                                           "@",      ".",        "com",         "key=",  " ",
                                           "SeCrEt", "K",        "x",           "/api/", "*",
                                           "a",      "\xC3\xA9", "\xE2\x84\xAA"};
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (size_t n = rng() % 14; n > 0; --n) t += pieces[rng() % pieces.size()];
    texts.push_back(std::move(t));
  }
  for (const auto& patterns : patternSets) {
    SCOPED_TRACE(patterns.front());
    Config cfg;
    cfg.allow_all_keys = true;
    cfg.blocked_values = patterns;
    auto p = redactionProcessor::create(cfg);
    ASSERT_TRUE(p.ok()) << p.error().text();
    pdata::LogsData ld;
    auto* sl = ld->add_resource_logs()->add_scope_logs();
    for (const std::string& text : texts) {
      auto* rec = sl->add_log_records();
      pdata::AttributeMap(rec->mutable_attributes()).putStr("v", text);
      rec->mutable_body()->set_string_value(text);
    }
    auto out = (*p)->processLogs(RequestContext::background(), std::move(ld));
    ASSERT_TRUE(out.ok());
    std::vector<std::unique_ptr<re2::RE2>> plain;
    for (const auto& pattern : patterns) plain.push_back(std::make_unique<re2::RE2>(pattern));
    const auto& records = (*out)->resource_logs(0).scope_logs(0).log_records();
    ASSERT_EQ(static_cast<size_t>(records.size()), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string want = texts[i];
      for (const auto& re : plain) want = strings::plainReplaceAll(*re, "****", want);
      auto& rec = records[static_cast<int>(i)];
      const pdata::AnyValue* v =
          pdata::AttributeMap(const_cast<pdata::KeyValues*>(&rec.attributes())).get("v");
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->string_value(), want) << texts[i];
      EXPECT_EQ(rec.body().string_value(), want) << texts[i];
    }
  }
}

// A count already in the map is added to when it is an integer and written over when it is not.
TEST(RedactionSummary, CountAddsToTheOneThere) {
  Config cfg;
  cfg.allow_all_keys = true;
  cfg.summary = "info";
  cfg.blocked_values = {"user[0-9]+"};
  auto p = redactionProcessor::create(cfg);
  ASSERT_TRUE(p.ok()) << p.error().text();
  pdata::LogsData ld;
  auto* sl = ld->add_resource_logs()->add_scope_logs();
  pdata::AttributeMap a(sl->add_log_records()->mutable_attributes());
  a.putStr("who", "user7");
  a.putInt("redaction.masked.count", 2);
  pdata::AttributeMap b(sl->add_log_records()->mutable_attributes());
  b.putStr("who", "user8");
  b.putStr("redaction.masked.count", "many");
  auto out = (*p)->processLogs(RequestContext::background(), std::move(ld));
  ASSERT_TRUE(out.ok());
  const auto& records = (*out)->resource_logs(0).scope_logs(0).log_records();
  const int64_t want[] = {3, 1};
  for (int i = 0; i < 2; ++i) {
    auto* attrs = const_cast<pdata::KeyValues*>(&records[i].attributes());
    const pdata::AnyValue* count = pdata::AttributeMap(attrs).get("redaction.masked.count");
    ASSERT_NE(count, nullptr);
    ASSERT_EQ(count->value_case(), pdata::AnyValue::kIntValue);
    EXPECT_EQ(count->int_value(), want[i]);
    EXPECT_EQ(pdata::AttributeMap(attrs).get("who")->string_value(), "****");
  }
}

}  // namespace
}  // namespace platform::processors::redaction
