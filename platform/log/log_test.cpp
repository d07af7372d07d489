#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <regex>

namespace platform::log {
namespace {

TEST(Logger, WritesKeysInOrderWithLoggerFieldsBeforeCallFields) {
  auto sink = std::make_shared<MemorySink>();
  Logger root = Logger::create(Level::Info, sink);
  Logger child = root.named("server").with({str("requestID", "abc/1")});
  child.info("Hosting server at \"x\"", {int64("port", 4568), err(errors::make("boom <&>"))});
  auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 1u);
  std::regex want(
      R"re(\{"level":"info","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4})","message":"Hosting server at \\"x\\"","requestID":"abc/1","port":4568,"error":"boom \\u003c\\u0026\\u003e"\}
)re");
  EXPECT_TRUE(std::regex_match(lines[0], want)) << lines[0];
}

TEST(Logger, FiltersByLevelAndAlwaysWritesMessage) {
  auto sink = std::make_shared<MemorySink>();
  Logger l = Logger::create(Level::Warn, sink);
  l.debug("d");
  l.info("i");
  l.warn("");
  l.error("e", {boolean("ok", false), dbl("ratio", 0.5), duration("took", absl::Milliseconds(1500))});
  auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("level":"warn")"), std::string::npos);
  EXPECT_NE(lines[0].find(R"("message":"")"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("ok":false,"ratio":0.5,"took":1.5})"), std::string::npos) << lines[1];
}

TEST(Logger, DefaultLoggerDiscards) {
  Logger l;
  EXPECT_FALSE(l.enabled(Level::Error));
  l.error("nothing happens");
}

TEST(FormatTime, UsesZForUtcAndNumericOffsetsOtherwise) {
  const absl::Time t = absl::FromUnixMillis(1797529801123);  // 2026-12-17T17:50:01.123Z
  EXPECT_EQ(formatTime(t, absl::UTCTimeZone()), "2026-12-17T17:50:01.123Z");
  EXPECT_EQ(formatTime(t, absl::FixedTimeZone(3600)), "2026-12-17T18:50:01.123+0100");
  EXPECT_EQ(formatTime(t, absl::FixedTimeZone(-5 * 3600 - 1800)), "2026-12-17T12:20:01.123-0530");
}

}  // namespace
}  // namespace platform::log
