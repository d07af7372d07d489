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
  const Logger sampled = root.sampled(2);
  const Logger child = sampled.named("step").with({int64("item", 7)});
  for (int i = 0; i < 5; ++i) sampled.warn("bad item", {int64("i", i)});
  for (int i = 0; i < 3; ++i) child.warn("bad item", {int64("i", i)});  // shares the count
  sampled.error("bad item");  // another level: a count of its own
  sampled.info("once");
  sampled.debug("never");  // below the level: neither written nor counted
  auto lines = untimed(sink->lines());
  ASSERT_EQ(lines.size(), 4u);
  // Below the limit a sampled logger writes what its parent writes.
  root.warn("bad item", {int64("i", 0)});
  EXPECT_EQ(lines[0], untimed(sink->lines().back()));
  EXPECT_EQ(lines[1], R"({"level":"warn","message":"bad item","requestID":"r1","i":1})"
                      "\n");
  EXPECT_EQ(lines[2], R"({"level":"error","message":"bad item","requestID":"r1"})"
                      "\n");
  EXPECT_EQ(lines[3], R"({"level":"info","message":"once","requestID":"r1"})"
                      "\n");

  sink->clear();
  sampled.flushSuppressed();
  // The count names the fields of the logger of the first line it counted, not the call's.
  EXPECT_EQ(untimed(sink->lines()),
            std::vector<std::string>{
                R"({"level":"warn","message":"bad item","requestID":"r1","suppressed":6})"
                "\n"});
  sink->clear();
  sampled.flushSuppressed();  // nothing counted since
  EXPECT_TRUE(sink->lines().empty());
  // The limit stays spent: later lines are counted, and the last copy going away reports them.
  child.warn("bad item");
  EXPECT_TRUE(sink->lines().empty());
}

TEST(LimitedLogger, TheLastCopyGoingAwayReportsWhatWasCounted) {
  auto sink = std::make_shared<MemorySink>();
  {
    const Logger sampled = Logger::create(Level::Debug, sink).sampled(1);
    const Logger copy = sampled.with({str("k", "v")});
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
  const Logger sampled = Logger::create(Level::Info, sink).sampled(1);
  const size_t messages = kMessagesPerSampler + 50;
  for (int round = 0; round < 3; ++round) {
    for (size_t m = 0; m < messages; ++m) sampled.info("message " + std::to_string(m));
  }
  // One line of each tracked message, one of all the others, then one count of each.
  EXPECT_EQ(sink->lines().size(), kMessagesPerSampler + 1);
  sink->clear();
  sampled.flushSuppressed();
  const auto counts = untimed(sink->lines());
  ASSERT_EQ(counts.size(), kMessagesPerSampler + 1);
  EXPECT_EQ(counts[0], R"({"level":"info","message":"message 0","suppressed":2})"
                       "\n");
  // The 50 messages past the table came 3 times each, and one line of them was written.
  EXPECT_EQ(counts.back(), R"({"level":"info","message":"message )" +
                               std::to_string(kMessagesPerSampler) +
                               R"(","suppressed":149})"
                               "\n");
}

TEST(LimitedLogger, ADiscardingLoggerStaysSilent) {
  const Logger sampled = Logger().sampled(1);
  sampled.error("nothing");
  sampled.error("nothing");
  sampled.flushSuppressed();
  EXPECT_FALSE(sampled.enabled(Level::Error));
}

// The size of the line `write` makes through an unbounded logger of level Info and no fields.
template <class F>
size_t sizeOfLine(F write) {
  auto sink = std::make_shared<MemorySink>();
  write(Logger::create(Level::Info, sink));
  return sink->lines().at(0).size();
}

TEST(BoundedLogger, LinesStopOnceTheBudgetIsSpentAndOneLineCountsWhatItHeldBack) {
  const size_t line = sizeOfLine([](const Logger& l) { l.warn("bad item"); });
  const size_t own =
      sizeOfLine([](const Logger& l) { l.with({str("requestID", "r1")}).error("request failed"); });
  auto sink = std::make_shared<MemorySink>();
  const Logger factory = Logger::create(Level::Info, sink);
  // Room for five lines of the processors, and for one more of the request's own.
  const Logger request = factory.with({str("requestID", "r1")}).bounded(5 * line + own, own);
  std::vector<Logger> processors;
  for (int p = 0; p < 3; ++p) processors.push_back(factory.drawingOn(request).sampled(2));
  for (const Logger& p : processors) {
    for (int i = 0; i < 5; ++i) p.warn("bad item");
  }
  // Two lines of the first processor and of the second, one of the third: the one after it does
  // not fit, and the share of the processors is spent.
  std::vector<std::string> lines = untimed(sink->lines());
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& l : lines) {
    EXPECT_EQ(l, R"({"level":"warn","message":"bad item"})"
                 "\n");
  }
  // The processors' counts (three lines each) do not fit either: their lines are held back.
  for (const Logger& p : processors) p.flushSuppressed();
  EXPECT_EQ(sink->lines().size(), 5u);
  // The request's own line takes the room kept for it; the next one does not fit.
  request.error("request failed");
  request.error("request failed");
  lines = untimed(sink->lines());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5], R"({"level":"error","message":"request failed","requestID":"r1"})"
                      "\n");
  // Of the 17 lines, 6 were written and the count holds the 11 no other line counts, at the
  // highest level among them, with the request's fields.
  sink->clear();
  request.flushSuppressed();
  EXPECT_EQ(untimed(sink->lines()),
            std::vector<std::string>{
                R"({"level":"error","message":"Request log budget spent","requestID":"r1",)"
                R"("suppressed":11})"
                "\n"});
  // The budget stays spent: a later line is held back too, and the next count is its own.
  sink->clear();
  processors[0].warn("another");
  request.flushSuppressed();
  EXPECT_EQ(untimed(sink->lines()),
            std::vector<std::string>{
                R"({"level":"warn","message":"Request log budget spent","requestID":"r1",)"
                R"("suppressed":1})"
                "\n"});
}

TEST(BoundedLogger, TheLastCopyGoingAwayCountsWhatItHeldBack) {
  auto sink = std::make_shared<MemorySink>();
  {
    const Logger request = Logger::create(Level::Debug, sink).bounded(0, 0);
    const Logger processor = Logger::create(Level::Debug, sink).drawingOn(request).sampled();
    processor.debug("per item");
    request.info("own");
  }
  EXPECT_EQ(untimed(sink->lines()),
            std::vector<std::string>{
                R"({"level":"info","message":"Request log budget spent","suppressed":2})"
                "\n"});
}

TEST(BoundedLogger, WithinItsBudgetNothingChanges) {
  // The same lines through a budget that is never spent, and through none: the lines of old,
  // the processors' counts included, and no count of the budget's.
  const auto run = [](bool bounded) {
    auto sink = std::make_shared<MemorySink>();
    const Logger factory = Logger::create(Level::Info, sink);
    const Logger request = bounded ? factory.with({str("requestID", "r1")}).bounded()
                                   : factory.with({str("requestID", "r1")});
    const Logger processor = factory.drawingOn(request).sampled(2).with({str("p", "0")});
    for (int i = 0; i < 5; ++i) processor.warn("bad item", {int64("i", i)});
    processor.flushSuppressed();
    request.error("request failed");
    request.flushSuppressed();
    return untimed(sink->lines());
  };
  const std::vector<std::string> within = run(true);
  EXPECT_EQ(within, run(false));
  ASSERT_EQ(within.size(), 4u);
  EXPECT_EQ(within[2], R"({"level":"warn","message":"bad item","p":"0","suppressed":3})"
                       "\n");
}

TEST(FormatTime, UsesZForUtcAndNumericOffsetsOtherwise) {
  const absl::Time t = absl::FromUnixMillis(1797529801123);  // 2026-12-17T17:50:01.123Z
  EXPECT_EQ(formatTime(t, absl::UTCTimeZone()), "2026-12-17T17:50:01.123Z");
  EXPECT_EQ(formatTime(t, absl::FixedTimeZone(3600)), "2026-12-17T18:50:01.123+0100");
  EXPECT_EQ(formatTime(t, absl::FixedTimeZone(-5 * 3600 - 1800)), "2026-12-17T12:20:01.123-0530");
}

}  // namespace
}  // namespace platform::log
