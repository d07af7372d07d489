#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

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
  l.error("e",
          {boolean("ok", false), dbl("ratio", 0.5), duration("took", absl::Milliseconds(1500))});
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

// The line with its "time" taken out, to compare lines written at different times.
std::string untimed(const std::string& line) {
  return std::regex_replace(line, std::regex(R"re("time":"[^"]*",)re"), "");
}

std::vector<std::string> untimed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(untimed(l));
  return out;
}

// `parts` one after the other.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

TEST(Logger, CutsLongTextsAtACharacterBoundaryAndSaysHowMuchWasCut) {
  auto sink = std::make_shared<MemorySink>();
  const Logger l = Logger::create(Level::Info, sink);
  // Two-byte characters after one byte: the cut falls inside one and moves back before it.
  std::string wide = "x";
  for (size_t i = 0; i < kMostValueBytes; ++i) wide.append("\u00e9");
  const std::string big(3 * kMostValueBytes, 'a');
  const std::string fits(kMostValueBytes, 'b');
  l.info(big, {str("wide", wide), rawJson("raw", cat({"[", big, "]"})), err(errors::make(big)),
               str("fits", fits), rawJson("small", "[1]")});
  const std::string line = sink->lines().at(0);
  const std::string cutBig = cat({std::string(kMostValueBytes, 'a'), " ...(",
                                  std::to_string(2 * kMostValueBytes), " more bytes)"});
  EXPECT_NE(line.find(cat({R"("message":")", cutBig, "\""})), std::string::npos);
  EXPECT_NE(line.find(cat({R"("error":")", cutBig, "\""})), std::string::npos);
  // A raw value too long to keep becomes the text of its start.
  EXPECT_NE(line.find(cat({R"("raw":"[)", std::string(kMostValueBytes - 1, 'a'), " ...(",
                           std::to_string(2 * kMostValueBytes + 2), " more bytes)\""})),
            std::string::npos);
  std::string wideCut = "x";
  for (size_t i = 0; i < (kMostValueBytes - 1) / 2; ++i) wideCut.append("\u00e9");
  EXPECT_NE(line.find(cat({R"("wide":")", wideCut, " ...(",
                           std::to_string(wide.size() - wideCut.size()), " more bytes)\""})),
            std::string::npos);
  EXPECT_NE(line.find(cat({R"("fits":")", fits, R"(","small":[1]})"})), std::string::npos);
}

TEST(LimitedLogger, WritesTheFirstLinesOfEachMessageAndCountsTheRest) {
  auto sink = std::make_shared<MemorySink>();
  const Logger root = Logger::create(Level::Info, sink).with({str("requestID", "r1")});
  const Logger limited = root.limited(2);
  const Logger child = limited.named("step").with({int64("item", 7)});
  for (int i = 0; i < 5; ++i) limited.warn("bad item", {int64("i", i)});
  for (int i = 0; i < 3; ++i) child.warn("bad item", {int64("i", i)});  // shares the count
  limited.error("bad item");  // another level: a count of its own
  limited.info("once");
  limited.debug("never");  // below the level: neither written nor counted
  auto lines = untimed(sink->lines());
  ASSERT_EQ(lines.size(), 4u);
  // Below the limit a limited logger writes what its parent writes.
  root.warn("bad item", {int64("i", 0)});
  EXPECT_EQ(lines[0], untimed(sink->lines().back()));
  EXPECT_EQ(lines[1], R"({"level":"warn","message":"bad item","requestID":"r1","i":1})"
                      "\n");
  EXPECT_EQ(lines[2], R"({"level":"error","message":"bad item","requestID":"r1"})"
                      "\n");
  EXPECT_EQ(lines[3], R"({"level":"info","message":"once","requestID":"r1"})"
                      "\n");

  sink->clear();
  limited.flushSuppressed();
  // The count names the fields of the logger of the first line it counted, not the call's.
  EXPECT_EQ(untimed(sink->lines()),
            std::vector<std::string>{
                R"({"level":"warn","message":"bad item","requestID":"r1","suppressed":6})"
                "\n"});
  sink->clear();
  limited.flushSuppressed();  // nothing counted since
  EXPECT_TRUE(sink->lines().empty());
  // The limit stays spent: later lines are counted, and the last copy going away reports them.
  child.warn("bad item");
  EXPECT_TRUE(sink->lines().empty());
}

TEST(LimitedLogger, TheLastCopyGoingAwayReportsWhatWasCounted) {
  auto sink = std::make_shared<MemorySink>();
  {
    const Logger limited = Logger::create(Level::Debug, sink).limited(1);
    const Logger copy = limited.with({str("k", "v")});
    for (int i = 0; i < 4; ++i) copy.debug("per item");
  }
  EXPECT_EQ(
      untimed(sink->lines()),
      (std::vector<std::string>{R"({"level":"debug","message":"per item","k":"v"})"
                                "\n",
                                R"({"level":"debug","message":"per item","k":"v","suppressed":3})"
                                "\n"}));
}

TEST(LimitedLogger, MessagesPastTheTableShareOneCount) {
  auto sink = std::make_shared<MemorySink>();
  const Logger limited = Logger::create(Level::Info, sink).limited(1);
  const size_t messages = kMessagesPerLimit + 50;
  for (int round = 0; round < 3; ++round) {
    for (size_t m = 0; m < messages; ++m) limited.info("message " + std::to_string(m));
  }
  // One line of each tracked message, one of all the others, then one count of each.
  EXPECT_EQ(sink->lines().size(), kMessagesPerLimit + 1);
  sink->clear();
  limited.flushSuppressed();
  const auto counts = untimed(sink->lines());
  ASSERT_EQ(counts.size(), kMessagesPerLimit + 1);
  EXPECT_EQ(counts[0], R"({"level":"info","message":"message 0","suppressed":2})"
                       "\n");
  // The 50 messages past the table came 3 times each, and one line of them was written.
  EXPECT_EQ(counts.back(), R"({"level":"info","message":"message )" +
                               std::to_string(kMessagesPerLimit) +
                               R"(","suppressed":149})"
                               "\n");
}

TEST(LimitedLogger, ADiscardingLoggerStaysSilent) {
  const Logger limited = Logger().limited(1);
  limited.error("nothing");
  limited.error("nothing");
  limited.flushSuppressed();
  EXPECT_FALSE(limited.enabled(Level::Error));
}

TEST(FormatTime, UsesZForUtcAndNumericOffsetsOtherwise) {
  const absl::Time t = absl::FromUnixMillis(1797529801123);  // 2026-12-17T17:50:01.123Z
  EXPECT_EQ(formatTime(t, absl::UTCTimeZone()), "2026-12-17T17:50:01.123Z");
  EXPECT_EQ(formatTime(t, absl::FixedTimeZone(3600)), "2026-12-17T18:50:01.123+0100");
  EXPECT_EQ(formatTime(t, absl::FixedTimeZone(-5 * 3600 - 1800)), "2026-12-17T12:20:01.123-0530");
}

}  // namespace
}  // namespace platform::log
