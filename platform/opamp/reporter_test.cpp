#include "platform/opamp/reporter.h"

#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "platform/memory/budget.h"
#include "platform/memory/injected.h"
#include "platform/opamp/opamptest/opamptest.h"

namespace platform::opamp {
namespace {

using component::ComponentID;
using opamptest::FakeHost;
using opamptest::FakeOpAMPExtension;

// A registry of names; a report is the registered names and labels as one text.
struct Names {
  std::mutex mu;
  std::vector<std::string> ids;
};

struct NamesTraits {
  using Registry = Names;
  using Data = std::string;
  static std::shared_ptr<Names> newRegistry() { return std::make_shared<Names>(); }
  static Error registerData(Names& r, const std::string& id, std::string data) {
    std::lock_guard lock(r.mu);
    for (const auto& have : r.ids) {
      if (have.starts_with(absl::StrCat(id, "=")))
        return errors::make(absl::StrCat("already there: ", id));
    }
    r.ids.push_back(absl::StrCat(id, "=", data));
    return {};
  }
  static Result<std::string> payload(Names& r, const Labels& labels) {
    std::lock_guard lock(r.mu);
    std::string out;
    for (const auto& id : r.ids) absl::StrAppend(&out, id, ";");
    for (const auto& [k, v] : labels) absl::StrAppend(&out, k, ":", v, ";");
    return out;
  }
  static const ReporterTexts texts;
};
const ReporterTexts NamesTraits::texts{.capability = "com.example.names",
                                       .messageType = "reportNames",
                                       .registerFailed = "Failed to register names.",
                                       .reportFailed = "Failed to report names.",
                                       .sendFailed = "send names"};

ComponentID opampID() { return *ComponentID::parse("opamp"); }

struct Fixture : ::testing::Test {
  Fixture() { host.extensions[opampID()] = ext; }
  ~Fixture() override {
    while (reporter.refs() > 0) errors::discard(reporter.release(RequestContext::background()));
  }
  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  log::Logger logger = log::Logger::create(log::Level::Debug, sink);
  std::shared_ptr<FakeOpAMPExtension> ext = std::make_shared<FakeOpAMPExtension>();
  FakeHost host;
  PackageReporter<NamesTraits> reporter;
};

TEST_F(Fixture, ExtensionLookupErrors) {
  host.extensions[*ComponentID::parse("plain/x")] = std::make_shared<opamptest::PlainExtension>();
  auto missing = getCustomCapabilityRegistry(host, *ComponentID::parse("opamp/other"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "opamp extension \"opamp/other\" does not exist");
  auto plain = getCustomCapabilityRegistry(host, *ComponentID::parse("plain/x"));
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().text(), "extension \"plain/x\" is not an custom message registry");
  EXPECT_TRUE(getCustomCapabilityRegistry(host, opampID()).ok());

  reporter.registerInstance(logger, "a", "1");
  Error e = reporter.configure(host, logger, *ComponentID::parse("opamp/other"),
                               absl::Milliseconds(5), {});
  EXPECT_EQ(e.text(), "opamp extension \"opamp/other\" does not exist");
  EXPECT_FALSE(reporter.sending());
}

TEST_F(Fixture, ARegistrationRefusedMemoryTakesNoReferenceAndLeavesNoReporterHalfMade) {
  namespace memory = platform::memory;
  for (uint64_t at = 1;; ++at) {
    SCOPED_TRACE(at);
    memory::InjectedRefusal refusal(at);
    memory::Budget budget(size_t{1} << 20, {.cancels = {}, .hardStop = true});
    {
      memory::BudgetScope scope(&budget);
      try {
        reporter.registerInstance(logger, "a", "1");
      } catch (const std::bad_alloc&) {
      }
    }
    if (!refusal.refused()) break;  // registered whole
    EXPECT_EQ(reporter.refs(), 0);
    // What was made is whole: the next registration works on it (or makes it anew).
    reporter.registerInstance(logger, "b", "2");
    EXPECT_EQ(reporter.refs(), 1);
    EXPECT_NE(reporter.registry(), nullptr);
    errors::discard(reporter.release(RequestContext::background()));
  }
  EXPECT_EQ(reporter.refs(), 1);
}

TEST_F(Fixture, ReportsEveryIntervalUntilTheLastRelease) {
  reporter.registerInstance(logger, "a", "1");
  reporter.registerInstance(logger, "b", "2");
  reporter.registerInstance(logger, "a", "again");  // refused, reference kept
  EXPECT_EQ(reporter.refs(), 3);
  EXPECT_THAT(sink->lines().back(), ::testing::HasSubstr("Failed to register names."));
  EXPECT_THAT(sink->lines().back(), ::testing::HasSubstr("already there: a"));

  ASSERT_TRUE(
      reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {{"env", "x"}}).ok());
  EXPECT_TRUE(reporter.sending());
  auto h = ext->lastHandler();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->capability(), "com.example.names");
  ASSERT_TRUE(h->waitAccepted(3));
  for (const auto& m : h->accepted()) {
    EXPECT_EQ(m.type, "reportNames");
    EXPECT_EQ(m.payload, "a=1;b=2;env:x;");
  }
  EXPECT_TRUE(reporter.release(RequestContext::background()).ok());
  EXPECT_TRUE(reporter.release(RequestContext::background()).ok());
  EXPECT_EQ(h->unregisterCalls(), 0);
  EXPECT_TRUE(reporter.release(RequestContext::background()).ok());
  EXPECT_EQ(h->unregisterCalls(), 1);
  EXPECT_EQ(reporter.refs(), 0);
  EXPECT_EQ(reporter.registry(), nullptr);
  const size_t sent = h->accepted().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(h->accepted().size(), sent) << "no report after the last release";

  // A new registration starts over with an empty registry.
  reporter.registerInstance(logger, "c", "3");
  ASSERT_NE(reporter.registry(), nullptr);
  EXPECT_EQ(reporter.registry()->ids, std::vector<std::string>{"c=3"});
}

TEST_F(Fixture, ANewConfigurationRestartsAndAZeroIntervalStopsSending) {
  reporter.registerInstance(logger, "a", "1");
  ASSERT_TRUE(reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {}).ok());
  auto first = ext->lastHandler();
  ASSERT_TRUE(first->waitAccepted(1));

  // The last configuration wins: its labels reach the payloads of the new handler.
  ASSERT_TRUE(
      reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {{"k", "v"}}).ok());
  EXPECT_EQ(first->unregisterCalls(), 1);
  auto second = ext->lastHandler();
  ASSERT_NE(first, second);
  ASSERT_TRUE(second->waitAccepted(1));
  EXPECT_EQ(second->accepted()[0].payload, "a=1;k:v;");

  ASSERT_TRUE(reporter.configure(host, logger, opampID(), absl::ZeroDuration(), {}).ok());
  EXPECT_EQ(second->unregisterCalls(), 1);
  EXPECT_FALSE(reporter.sending());
  EXPECT_EQ(ext->handlers().size(), 2u) << "no capability registered for a zero interval";
}

TEST_F(Fixture, ARefusedCapabilityLeavesTheReporterRegistered) {
  reporter.registerInstance(logger, "a", "1");
  ext->refuseNextRegister(errors::make("no room"));
  Error e = reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {});
  EXPECT_EQ(e.text(), "register custom capability: no room");
  EXPECT_FALSE(reporter.sending());
  EXPECT_EQ(reporter.refs(), 1);
}

TEST_F(Fixture, APendingMessageIsWaitedForAndTheSamePayloadResent) {
  reporter.registerInstance(logger, "a", "1");
  ASSERT_TRUE(reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {}).ok());
  auto h = ext->lastHandler();
  h->holdSends();
  h->answerPending();
  h->answerPending();
  h->releaseSends();
  ASSERT_TRUE(h->waitAttempts(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(h->attempts(), 1) << "waits for the sent signal, ticks meanwhile do not send";
  h->fireSent();
  ASSERT_TRUE(h->waitAttempts(2));
  h->fireSent();
  ASSERT_TRUE(h->waitAccepted(1));
  EXPECT_EQ(h->accepted()[0].payload, "a=1;");
}

TEST_F(Fixture, AStopEndsTheWaitForAPendingMessage) {
  reporter.registerInstance(logger, "a", "1");
  ASSERT_TRUE(reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {}).ok());
  auto h = ext->lastHandler();
  h->answerPending();
  ASSERT_TRUE(h->waitAttempts(1));
  // Neither a new configuration nor the release waits for a message that never goes out.
  ASSERT_TRUE(reporter.configure(host, logger, opampID(), absl::ZeroDuration(), {}).ok());
  EXPECT_EQ(h->unregisterCalls(), 1);
  EXPECT_TRUE(reporter.release(RequestContext::background()).ok());
  for (const auto& line : sink->lines())
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("Failed to report names.")));
}

TEST_F(Fixture, SendErrorsAreLoggedAndTheNextTickReportsAgain) {
  reporter.registerInstance(logger, "a", "1");
  ASSERT_TRUE(reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {}).ok());
  auto h = ext->lastHandler();
  h->holdSends();
  h->answerError(errors::make("agent gone"));
  h->releaseSends();
  ASSERT_TRUE(h->waitAccepted(1));
  bool logged = false;
  for (const auto& line : sink->lines()) {
    if (line.find("Failed to report names.") != std::string::npos &&
        line.find("send names: agent gone") != std::string::npos &&
        line.find("\"level\":\"error\"") != std::string::npos) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(Fixture, AReleaseWhoseContextEndsFirstLeavesTheCapabilityRegistered) {
  reporter.registerInstance(logger, "a", "1");
  ASSERT_TRUE(reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {}).ok());
  auto h = ext->lastHandler();
  ASSERT_TRUE(h->waitAccepted(1));
  RequestContext ctx = RequestContext::background().withCancel();
  ctx.cancel();
  Error e = reporter.release(ctx);
  EXPECT_EQ(e.text(), "context canceled");
  EXPECT_EQ(h->unregisterCalls(), 0);
  EXPECT_EQ(reporter.refs(), 0);
  // The next registration makes a new reporter; the old thread has ended by itself.
  reporter.registerInstance(logger, "b", "2");
  EXPECT_EQ(reporter.registry()->ids, std::vector<std::string>{"b=2"});
}

TEST_F(Fixture, AReleaseBoundedByItsContextWhileASendHangs) {
  reporter.registerInstance(logger, "a", "1");
  ASSERT_TRUE(reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {}).ok());
  auto h = ext->lastHandler();
  h->holdSends();
  ASSERT_TRUE(h->waitAttempts(1));
  Error e = reporter.release(RequestContext::background().withTimeout(absl::Milliseconds(20)));
  EXPECT_EQ(e.text(), "context deadline exceeded");
  h->releaseSends();
  reporter.registerInstance(logger, "b", "2");
  EXPECT_EQ(reporter.refs(), 1);
}

TEST_F(Fixture, ConfigureAfterEveryReferenceWasReleasedDoesNothing) {
  reporter.registerInstance(logger, "a", "1");
  ASSERT_TRUE(reporter.release(RequestContext::background()).ok());
  EXPECT_TRUE(reporter.configure(host, logger, opampID(), absl::Milliseconds(5), {}).ok());
  EXPECT_FALSE(reporter.sending());
  EXPECT_TRUE(ext->handlers().empty());
}

TEST_F(Fixture, ConcurrentRegistrationsConfigurationsAndReleases) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        reporter.registerInstance(logger, absl::StrCat("p", t), "x");
        errors::discard(reporter.configure(host, logger, opampID(), absl::Milliseconds(i % 3),
                                           {{"t", absl::StrCat(t)}}));
        errors::discard(reporter.release(RequestContext::background()));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(reporter.refs(), 0);
  EXPECT_FALSE(reporter.sending());
  for (const auto& h : ext->handlers()) EXPECT_EQ(h->unregisterCalls(), 1);
}

TEST_F(Fixture, AnInstanceReferenceIsTakenAtStartAndGivenBackOnceAtShutdown) {
  // Without global settings: registered, the extension checked, nothing configured.
  ReporterReference<NamesTraits> missing(reporter);
  EXPECT_EQ(missing.start(host, logger, *ComponentID::parse("opamp/other"), "a", "1", std::nullopt)
                .text(),
            "opamp extension \"opamp/other\" does not exist");
  EXPECT_EQ(reporter.refs(), 1);
  ReporterReference<NamesTraits> plain(reporter);
  ASSERT_TRUE(plain.start(host, logger, opampID(), "b", "2", std::nullopt).ok());
  EXPECT_EQ(reporter.refs(), 2);
  EXPECT_FALSE(reporter.sending());

  // With them: the reporter reports with their labels until the last reference is given back.
  ReporterReference<NamesTraits> global(reporter);
  ASSERT_TRUE(global
                  .start(host, logger, opampID(), "c", "3",
                         ReportSettings{absl::Milliseconds(5), {{"env", "x"}}})
                  .ok());
  EXPECT_EQ(reporter.refs(), 3);
  EXPECT_TRUE(missing.close());
  EXPECT_TRUE(missing.release(RequestContext::background()).ok());
  auto h = ext->lastHandler();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->waitAccepted(1));
  EXPECT_EQ(h->accepted()[0].payload, "a=1;b=2;c=3;env:x;");

  EXPECT_TRUE(global.close());
  EXPECT_FALSE(global.close());
  EXPECT_TRUE(global.release(RequestContext::background()).ok());
  EXPECT_TRUE(global.release(RequestContext::background()).ok());  // given back once
  EXPECT_EQ(reporter.refs(), 1);
  EXPECT_TRUE(plain.close());
  EXPECT_TRUE(plain.release(RequestContext::background()).ok());
  EXPECT_EQ(reporter.refs(), 0);
  EXPECT_EQ(h->unregisterCalls(), 1);

  // A start after the shutdown takes no reference.
  ReporterReference<NamesTraits> late(reporter);
  EXPECT_TRUE(late.close());
  EXPECT_TRUE(late.start(host, logger, opampID(), "d", "4", std::nullopt).ok());
  EXPECT_EQ(reporter.refs(), 0);
  EXPECT_TRUE(late.release(RequestContext::background()).ok());
  EXPECT_EQ(reporter.refs(), 0);
}

}  // namespace
}  // namespace platform::opamp
