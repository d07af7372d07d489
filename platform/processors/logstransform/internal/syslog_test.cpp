#include <absl/time/civil_time.h>
#include <absl/time/clock.h>
#include <gtest/gtest.h>

#include "platform/processors/logstransform/internal/test_support.h"

namespace platform::processors::logstransform::internal {
namespace {

Entry parseOne(const char* ops, std::string_view line) {
  Entry in;
  in.body = DynamicValue::ofString(std::string(line));
  auto out = test::run(ops, {in});
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? Entry() : out[0];
}

TEST(Syslog, Rfc3164) {
  const char* ops = R"~([{"type":"syslog_parser","protocol":"rfc3164"}])~";
  Entry e = parseOne(ops, "<34>Jan 12 06:30:00 1.2.3.4 apache_server: test message");
  const int64_t year = absl::ToCivilYear(absl::Now(), absl::UTCTimeZone()).year();
  EXPECT_EQ(e.timestamp, absl::ToUnixNanos(absl::FromCivil(absl::CivilSecond(year, 1, 12, 6, 30, 0),
                                                           absl::UTCTimeZone())));
  EXPECT_EQ(e.severity, 18);
  EXPECT_EQ(e.severityText, "crit");
  std::string attrs;
  pdata::appendJson(attrs, e.attributes);
  EXPECT_EQ(
      attrs,
      R"~({"appname":"apache_server","facility":4,"facility_text":"auth","hostname":"1.2.3.4","message":"test message","msg_id":null,"priority":34,"proc_id":null,"severity":2})~");

  e = parseOne(
      R"~([{"type":"syslog_parser","protocol":"rfc3164","location":"America/New_York","parse_to":"body"}])~",
      "<13>Sep  5 10:00:01 host sshd[123]: Accepted key");
  EXPECT_EQ(e.timestamp, absl::ToUnixNanos(absl::FromCivil(absl::CivilSecond(year, 9, 5, 14, 0, 1),
                                                           absl::UTCTimeZone())));
  EXPECT_EQ(e.body.value().find("appname")->asString(), "sshd");
  EXPECT_EQ(e.body.value().find("proc_id")->asString(), "123");
  EXPECT_EQ(e.body.value().find("message")->asString(), "Accepted key");
  EXPECT_EQ(e.severity, 10);
  EXPECT_EQ(e.severityText, "notice");

  // Without a tag the rest is the message.
  e = parseOne(ops, "<14>Mar 1 00:00:00 host just text");
  EXPECT_EQ(e.attributes.find("message")->asString(), "just text");
  EXPECT_TRUE(e.attributes.find("appname")->isNull());
}

TEST(Syslog, Rfc5424) {
  Entry e = parseOne(
      R"~([{"type":"syslog_parser","protocol":"rfc5424"}])~",
      R"(<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut="3" eventSource="App\"lication" eventID="1011"][examplePriority@32473 class="high"] An application event log entry...)");
  EXPECT_EQ(e.timestamp, 1065910455003000000);
  EXPECT_EQ(e.severity, 10);
  std::string attrs;
  pdata::appendJson(attrs, e.attributes);
  EXPECT_EQ(
      attrs,
      R"~({"appname":"evntslog","facility":20,"facility_text":"local4","hostname":"mymachine.example.com","message":"An application event log entry...","msg_id":"ID47","priority":165,"proc_id":null,"severity":5,"structured_data":{"examplePriority@32473":{"class":"high"},"exampleSDID@32473":{"eventID":"1011","eventSource":"App\"lication","iut":"3"}},"version":1})~");

  // Octet counting, nil values, no message.
  e = parseOne(R"~([{"type":"syslog_parser","protocol":"rfc5424","enable_octet_counting":true}])~",
               "16 <7>1 - - - - - -");
  attrs.clear();
  pdata::appendJson(attrs, e.attributes);
  EXPECT_EQ(
      attrs,
      R"~({"appname":null,"facility":0,"facility_text":"kern","hostname":null,"message":null,"msg_id":null,"priority":7,"proc_id":null,"severity":7,"structured_data":null,"version":1})~");
  EXPECT_EQ(e.timestamp, 0);
}

TEST(Syslog, Errors) {
  const char* drop5424 = R"~([{"type":"syslog_parser","protocol":"rfc5424","on_error":"drop"}])~";
  const char* drop3164 = R"~([{"type":"syslog_parser","protocol":"rfc3164","on_error":"drop"}])~";
  const std::pair<const char*, const char*> dropped[] = {
      {drop5424, "no priority"},
      {drop5424, "<999>1 - - - - - -"},
      {drop5424, "<1>0 - - - - - -"},
      {drop5424, "<1>1 yesterday - - - - -"},
      {drop5424, "<1>1 - - - - - [unclosed a=\"b\""},
      {drop3164, "<1>Someday host app: x"},
      {R"~([{"type":"syslog_parser","protocol":"rfc5424","enable_octet_counting":true,"on_error":"drop"}])~",
       "99 <1>1 - - - - - -"},
  };
  for (const auto& [ops, line] : dropped) {
    SCOPED_TRACE(line);
    Entry in;
    in.body = DynamicValue::ofString(line);
    EXPECT_TRUE(test::run(ops, {in}).empty());
  }
  // Without a PRI where allowed.
  Entry e =
      parseOne(R"~([{"type":"syslog_parser","protocol":"rfc3164","allow_skip_pri_header":true}])~",
               "Jan 12 06:30:00 host app: m");
  EXPECT_EQ(e.attributes.find("priority"), nullptr);
  EXPECT_EQ(e.attributes.find("message")->asString(), "m");
  EXPECT_FALSE(test::build(R"~([{"type":"syslog_parser"}])~").ok());
  EXPECT_FALSE(test::build(R"~([{"type":"syslog_parser","protocol":"rfc9999"}])~").ok());
  EXPECT_FALSE(
      test::build(
          R"~([{"type":"syslog_parser","protocol":"rfc5424","enable_octet_counting":true,"allow_skip_pri_header":true}])~")
          .ok());
}

}  // namespace
}  // namespace platform::processors::logstransform::internal
