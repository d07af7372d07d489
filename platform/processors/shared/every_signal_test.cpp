#include "platform/processors/shared/every_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace platform::processors::shared {
namespace {

using component::Signal;

TEST(EverySignal, ErrorsOfAllSignalsJoinedInOrder) {
  struct Row {
    const char* name;
    Signal signal;
    std::map<Signal, std::string> failing;  // the signals whose creation fails, with the text
    std::vector<Signal> withLists;          // the signals with something to parse
    std::vector<std::string> extra;
    std::string want;  // "" when created
  };
  const Row rows[] = {
      {"nothing fails", Signal::Logs, {}, {Signal::Traces, Signal::Logs}, {}, ""},
      {"own error alone", Signal::Metrics, {{Signal::Metrics, "m"}}, {Signal::Metrics}, {}, "m"},
      {"another signal's error alone",
       Signal::Logs,
       {{Signal::Traces, "t"}},
       {Signal::Traces, Signal::Logs},
       {},
       "t"},
      {"a signal with nothing to parse is not created",
       Signal::Logs,
       {{Signal::Traces, "t"}},
       {Signal::Logs},
       {},
       ""},
      {"traces, metrics, logs",
       Signal::Metrics,
       {{Signal::Logs, "l"}, {Signal::Metrics, "m"}, {Signal::Traces, "t"}},
       {Signal::Traces, Signal::Metrics, Signal::Logs},
       {},
       "t; m; l"},
      {"a text two signals share stands twice",
       Signal::Traces,
       {{Signal::Traces, "same"}, {Signal::Logs, "same"}},
       {Signal::Traces, Signal::Logs},
       {},
       "same; same"},
      {"an extra error alone", Signal::Traces, {}, {Signal::Traces}, {"gate"}, "gate"},
      {"an extra error last",
       Signal::Logs,
       {{Signal::Logs, "l"}, {Signal::Metrics, "m"}},
       {Signal::Metrics, Signal::Logs},
       {"gate"},
       "m; l; gate"},
  };
  for (const auto& r : rows) {
    std::map<Signal, Error> made;
    for (const auto& [s, text] : r.failing) made[s] = errors::make(text);
    std::vector<Signal> created;
    auto create = [&](Signal s) -> Result<std::shared_ptr<int>> {
      created.push_back(s);
      if (auto it = made.find(s); it != made.end()) return it->second;
      return std::make_shared<int>(static_cast<int>(s));
    };
    auto hasAny = [&](Signal s) {
      return std::find(r.withLists.begin(), r.withLists.end(), s) != r.withLists.end();
    };
    auto got = createCheckingEverySignal(r.signal, create, hasAny, r.extra);
    if (r.want.empty()) {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.error().text();
      EXPECT_EQ(**got, static_cast<int>(r.signal)) << r.name;
    } else {
      ASSERT_FALSE(got.ok()) << r.name;
      EXPECT_EQ(got.error().text(), r.want) << r.name;
    }
    // The signal asked for is created first and once; the others only when they have lists.
    ASSERT_FALSE(created.empty()) << r.name;
    EXPECT_EQ(created.front(), r.signal) << r.name;
    for (Signal s : {Signal::Traces, Signal::Metrics, Signal::Logs}) {
      size_t times = std::count(created.begin(), created.end(), s);
      EXPECT_EQ(times, s == r.signal || hasAny(s) ? 1u : 0u) << r.name;
    }
  }
}

TEST(EverySignal, OwnErrorAloneReturnedAsItIs) {
  const Error own = errors::make("own");
  auto got = createCheckingEverySignal(
      Signal::Traces, [&](Signal) -> Result<std::shared_ptr<int>> { return own; },
      [](Signal) { return false; });
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().sameAs(own));
}

}  // namespace
}  // namespace platform::processors::shared
