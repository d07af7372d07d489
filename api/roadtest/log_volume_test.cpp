// How much one request may write to the log: processors that log per record, per point or per
// span write each such line at most kLinesPerMessage times per request, and once more at the
// pipeline's shutdown with the number of lines held back, through the service's transform road
// with every registered processor type. 100,000 items write at most 64 KiB, and so does a chain
// of 2,000 such processors, whose lines stop once the request's log budget is spent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "api/apitest/apitest.h"
#include "internal/factories/factories.h"
#include "platform/log/log.h"

namespace morvex::api::roadtest {
namespace {

namespace log = platform::log;
using ::testing::HasSubstr;

constexpr int kItems = 100000;
constexpr size_t kMostLogBytes = 64 << 10;

// `n` copies of `item`, joined by commas.
std::string repeated(const std::string& item, int n) {
  std::string out;
  out.reserve(static_cast<size_t>(n) * (item.size() + 1));
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    out += item;
  }
  return out;
}

// kItems copies of the log record `item` in one scope.
std::string manyLogs(const std::string& item) {
  return R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)" + repeated(item, kItems) + "]}]}]}";
}

// kItems copies of the span `item` in one scope.
std::string manySpans(const std::string& item) {
  return R"({"resourceSpans":[{"scopeSpans":[{"spans":[)" + repeated(item, kItems) + "]}]}]}";
}

// One gauge with kItems copies of the point `item`.
std::string manyPoints(const std::string& item) {
  return R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","gauge":{"dataPoints":[)" +
         repeated(item, kItems) + "]}}]}]}]}";
}

enum class Signal { Logs, Metrics, Traces };

struct Row {
  const char* what;
  Signal signal;
  std::string chain;
  // Messages written once per item today: each is written kLinesPerMessage times, then once with
  // the count of the others.
  std::vector<std::string> perItem;
  std::string item = "{}";  // each of the kItems items of the batch
};

// A file of threat indicators, written once.
const std::string& indicatorFile() {
  static const std::string path = [] {
    const std::string p =
        ::testing::TempDir() + "/log_volume_indicators_" + std::to_string(::getpid()) + ".txt";
    std::ofstream(p) << "10.0.0.1\n";
    return p;
  }();
  return path;
}

std::vector<Row> rows() {
  return {
      {"asim_standardization: a mapping from a missing field",
       Signal::Logs,
       R"([{"type":"asim_standardization","params":{"event_mappings":[)"
       R"({"target_table":"ASimDnsActivityLogs","field_mappings":[)"
       R"({"from":"attributes.missing.deeper","to":"EventCount"}]}]}}])",
       {"Failed to evaluate expression", "ASIM record missing required columns; dropping"}},
      {"ocsf_standardization: a mapping from a missing field",
       Signal::Logs,
       R"([{"type":"ocsf_standardization","params":{"ocsf_version":"1.0.0","event_mappings":[)"
       R"({"class_id":201001,"field_mappings":[)"
       R"({"from":"attributes.missing.deeper","to":"actor.user.name"}]}]}}])",
       {"Failed to evaluate expression", "Dropping log record"}},
      {"metricextract: a missing attribute",
       Signal::Logs,
       R"([{"type":"metricextract","params":{"extract":"attributes.missing.deeper"}}])",
       {"Failed to extract data point"}},
      {"logcount: a match that fails",
       Signal::Logs,
       R"([{"type":"logcount","params":{"ottl_match":"ParseJSON(1) == \"x\""}}])",
       {"Error while matching OTTL log"}},
      {"spancount: a match that fails",
       Signal::Traces,
       R"([{"type":"spancount","params":{"match":"attributes.missing.deeper == 1"}}])",
       {"Error while matching span"}},
      {"datapointcount: a match that fails",
       Signal::Metrics,
       R"([{"type":"datapointcount","params":{"match":"attributes.missing.deeper == 1"}}])",
       {"Error while matching datapoint"}},
      {"transform: a statement that fails, errors ignored",
       Signal::Logs,
       R"([{"type":"transform","params":{"error_mode":"ignore","log_statements":[)"
       R"j("set(log.attributes[\"x\"], ParseJSON(1))"]}}])j",
       {"failed to execute OTTL"}},
      {"transform: a span statement that fails, errors ignored",
       Signal::Traces,
       R"([{"type":"transform","params":{"error_mode":"ignore","trace_statements":[)"
       R"j("set(span.attributes[\"x\"], ParseJSON(1))"]}}])j",
       {"failed to execute OTTL"}},
      {"filter: a condition that fails, errors ignored",
       Signal::Metrics,
       R"([{"type":"filter","params":{"error_mode":"ignore","metrics":{"datapoint":[)"
       R"("ParseJSON(1) == \"x\""]}}}])",
       {"failed to execute OTTL"}},
      {"threat_enrichment: each value checked",
       Signal::Logs,
       R"([{"type":"threat_enrichment","params":{"filter":{"kind":"bloom",)"
       R"("max_estimated_count":100,"false_positive_rate":0.001},"rules":[{"name":"ioc",)"
       R"("indicator_file":")" +
           indicatorFile() + R"(","lookup_fields":["body"]}]}}])",
       {"checking value against filter"},
       R"({"body":{"stringValue":"x"}})"},
      {"lookup: a source that did not load",
       Signal::Logs,
       R"([{"type":"lookup","params":{"context":"attributes","field":"host","csv":")" +
           ::testing::TempDir() + R"(/log_volume_missing.csv"}}])",
       {"Could not find value in source"},
       R"({"attributes":[{"key":"host","value":{"stringValue":"h"}}]})"},
  };
}

// The lines of `lines` whose message is `message`.
std::vector<std::string> linesOf(const std::vector<std::string>& lines,
                                 const std::string& message) {
  std::vector<std::string> out;
  const std::string key = R"("message":)" + std::string("\"") + message + "\"";
  for (const auto& l : lines) {
    if (l.find(key) != std::string::npos) out.push_back(l);
  }
  return out;
}

TEST(LogVolume, ALineWrittenPerItemIsWrittenABoundedNumberOfTimesPerRequest) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    auto sink = std::make_shared<log::MemorySink>();
    const apitest::Road road(internal::factories::defaultProcessors(),
                             log::Logger::create(log::Level::Debug, sink));
    const apitest::Answer a = row.signal == Signal::Logs
                                  ? road.transform<logsAPI>(manyLogs(row.item), row.chain)
                              : row.signal == Signal::Metrics
                                  ? road.transform<metricsAPI>(manyPoints(row.item), row.chain)
                                  : road.transform<traceAPI>(manySpans(row.item), row.chain);
    EXPECT_EQ(a.status, 200) << a.message;
    const std::vector<std::string> lines = sink->lines();
    size_t bytes = 0, aboveDebug = 0;
    for (const auto& l : lines) {
      bytes += l.size();
      if (l.find(R"({"level":"debug")") != 0) aboveDebug += l.size();
    }
    std::cout << "log volume: " << row.what << ": " << bytes << " bytes in " << lines.size()
              << " lines (" << aboveDebug << " bytes above debug)\n";
    EXPECT_LE(bytes, kMostLogBytes);
    for (const std::string& message : row.perItem) {
      SCOPED_TRACE(message);
      const std::vector<std::string> written = linesOf(lines, message);
      EXPECT_EQ(written.size(), log::kLinesPerMessage + 1);
      if (written.size() != log::kLinesPerMessage + 1) continue;
      // The lines below the limit are the lines of old, one per item; the last one counts the
      // items whose lines were held back.
      for (size_t i = 0; i < log::kLinesPerMessage; ++i) {
        EXPECT_THAT(written[i], ::testing::Not(HasSubstr(R"("suppressed")")));
      }
      EXPECT_THAT(
          written.back(),
          HasSubstr(R"(,"suppressed":)" +
                    std::to_string(kItems - static_cast<int>(log::kLinesPerMessage)) + "}"));
    }
  }
}

// The number `"suppressed":N` of `line`, 0 when it has none.
uint64_t suppressedOf(const std::string& line) {
  const std::string key = R"("suppressed":)";
  const size_t at = line.find(key);
  return at == std::string::npos ? 0 : std::stoull(line.substr(at + key.size()));
}

// `line` without its "time" member.
std::string untimed(const std::string& line) {
  const size_t at = line.find(R"(,"time":")");
  if (at == std::string::npos) return line;
  return line.substr(0, at) + line.substr(line.find('"', at + 9) + 1);
}

TEST(LogVolume, ALongChainWritesWithinTheRequestsBudgetAndCountsWhatItHeldBack) {
  constexpr int kEntries = 2000;
  constexpr uint64_t kRecords = 20;
  struct Chain {
    const char* what;
    std::string entry;
    std::string perRecord;  // the message each entry writes once per record
  };
  const Chain chains[] = {
      {"metricextract: a missing attribute",
       R"({"type":"metricextract","params":{"extract":"attributes.missing.deeper"}})",
       "Failed to extract data point"},
      {"transform: a statement that fails, errors ignored",
       R"({"type":"transform","params":{"error_mode":"ignore","log_statements":[)"
       R"j("set(log.attributes[\"x\"], ParseJSON(1))"]}})j",
       "failed to execute OTTL"},
  };
  const std::string batch = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)" +
                            repeated("{}", static_cast<int>(kRecords)) + "]}]}]}";
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.what);
    // The log of one request whose chain is `entries` copies of the entry, at the service's
    // default level.
    const auto logOf = [&](int entries) {
      auto sink = std::make_shared<log::MemorySink>();
      const apitest::Road road(internal::factories::defaultProcessors(),
                               log::Logger::create(log::Level::Warn, sink));
      std::string chain = "[";
      chain += repeated(c.entry, entries);
      chain += "]";
      const apitest::Answer a = road.transform<logsAPI>(batch, chain);
      EXPECT_EQ(a.status, 200) << a.message;
      return sink->lines();
    };
    // A chain of one writes within the budget: its lines and its count, and no line of the
    // budget's.
    const std::vector<std::string> one = logOf(1);
    const std::vector<std::string> oneWritten = linesOf(one, c.perRecord);
    ASSERT_EQ(oneWritten.size(), log::kLinesPerMessage + 1);
    EXPECT_EQ(suppressedOf(oneWritten.back()), kRecords - log::kLinesPerMessage);
    EXPECT_TRUE(linesOf(one, std::string(log::kBudgetSpentMessage)).empty());

    const std::vector<std::string> lines = logOf(kEntries);
    size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size();
    std::cout << "log volume: 2,000 entries of " << c.what << ": " << bytes << " bytes in "
              << lines.size() << " lines\n";
    EXPECT_LE(bytes, kMostLogBytes);
    // The first entries write their lines as the chain of one does, until the budget is spent;
    // their counts, written at the pipeline's shutdown, come after that.
    const std::vector<std::string> written = linesOf(lines, c.perRecord);
    ASSERT_GT(written.size(), log::kLinesPerMessage);
    for (size_t i = 0; i < log::kLinesPerMessage; ++i) {
      EXPECT_EQ(untimed(written[i]), untimed(oneWritten[i]));
    }
    for (const std::string& l : written) EXPECT_EQ(suppressedOf(l), 0u) << l;
    // The request's last line counts the lines no other line counts: together with the lines
    // written, one per record and entry.
    const std::vector<std::string> spent = linesOf(lines, std::string(log::kBudgetSpentMessage));
    ASSERT_EQ(spent.size(), 1u);
    EXPECT_EQ(spent[0], lines.back());
    EXPECT_EQ(written.size() + suppressedOf(spent[0]), kEntries * kRecords);
  }
}

}  // namespace
}  // namespace morvex::api::roadtest
