#include "platform/memory/process_limit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/budget.h"
#include "platform/memory/memtest.h"

namespace platform::memory {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using memtest::hold;
using memtest::kMiB;

TEST(ProcessLimit, RequestsInFlightShareItAndNewOnesWaitForIt) {
  ASSERT_EQ(processLimit(), SIZE_MAX);
  setProcessLimit(4 * kMiB);
  EXPECT_FALSE(admit(std::chrono::milliseconds(0)));
  {
    const RequestContext ctx = RequestContext::background().withCancel();
    Budget second(64 * kMiB);  // the oldest in flight
    ExternalMemory others;
    others.set(2 * kMiB);
    Budget first(64 * kMiB, {.cancels = ctx});
    BudgetScope scope(&first);
    auto held = hold(3 * kMiB);
    EXPECT_GE(inFlightBytes(), 5 * kMiB);
    EXPECT_EQ(second.remaining(), 0u) << "what is left of the process's limit bounds each budget";
    const Error refused = first.refusal();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(errors::is(refused, errProcessMemoryFull));
    EXPECT_THAT(refused.text(), StartsWith("the service's memory is taken by the requests in "
                                           "flight: they hold "));
    EXPECT_THAT(refused.text(), HasSubstr(" bytes of its limit of 4194304"));
    EXPECT_TRUE(ctx.done());

    const Error full = admit(std::chrono::milliseconds(20));
    ASSERT_TRUE(full);
    EXPECT_TRUE(errors::is(full, errProcessMemoryFull));
    EXPECT_THAT(full.text(), StartsWith("the service's memory is taken by the requests in flight: "
                                        "they hold "));
  }
  EXPECT_FALSE(admit(std::chrono::milliseconds(0))) << "an ended request gives its memory back";
  {
    // One that holds more than the limit alone could not be served even alone.
    const RequestContext ctx = RequestContext::background().withCancel();
    Budget second(64 * kMiB);
    ExternalMemory body;  // the request's body, held outside of its account
    body.set(kMiB);
    Budget alone(64 * kMiB, {.cancels = ctx, .outside = kMiB});
    BudgetScope scope(&alone);
    auto held = hold(7 * kMiB / 2);
    const Error refused = alone.refusal();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(errors::is(refused, errBeyondProcessLimit));
    EXPECT_THAT(refused.text(),
                StartsWith("the request needs more memory than the service's limit allows (sending "
                           "it again will not help): at least "));
    EXPECT_THAT(refused.text(), HasSubstr(" bytes, against a limit of 4194304"));
  }
  setProcessLimit(SIZE_MAX);
}

TEST(ProcessLimit, ExternalMemoryCountsWithTheAccountsAndNoneIsTakenPastTheLimit) {
  ASSERT_EQ(inFlightBytes(), 0u);
  setProcessLimit(8 * kMiB);
  {
    ExternalMemory body;
    ASSERT_TRUE(body.tryAdd(3 * kMiB));
    EXPECT_EQ(inFlightBytes(), 3 * kMiB);
    {
      Budget older(64 * kMiB);  // the oldest in flight answers to the hard limit alone
      Budget b(64 * kMiB);
      BudgetScope scope(&b);
      auto held = hold(2 * kMiB);
      EXPECT_LE(b.remaining(), 3 * kMiB)
          << "a request's budget draws from what external memory leaves";
    }
    ExternalMemory other;
    EXPECT_TRUE(other.tryAdd(5 * kMiB)) << "up to the limit";
    EXPECT_FALSE(other.tryAdd(1)) << "not past it";
    EXPECT_EQ(other.bytes(), 5 * kMiB);
    const Error full = admit(std::chrono::milliseconds(0));
    ASSERT_TRUE(full);
    EXPECT_EQ(full.text(),
              "the service's memory is taken by the requests in flight: they hold 8388608 bytes "
              "of its limit of 8388608");
    EXPECT_TRUE(errors::is(processMemoryFull(), errProcessMemoryFull));

    // What is had already is held whatever the limit; moving external memory moves its count.
    other.set(6 * kMiB);
    EXPECT_EQ(inFlightBytes(), 9 * kMiB);
    ExternalMemory moved = std::move(other);
    EXPECT_EQ(other.bytes(), 0u);
    body.absorb(moved);
    EXPECT_EQ(body.bytes(), 9 * kMiB);
    EXPECT_EQ(inFlightBytes(), 9 * kMiB);
  }
  EXPECT_EQ(inFlightBytes(), 0u) << "external memory ended lets go of what it held";
  setProcessLimit(SIZE_MAX);
}

TEST(ProcessLimit, TheDefaultIsAShareOfTheMemory) {
  const size_t limit = defaultProcessLimit();
  EXPECT_GT(limit, size_t{64} << 20);
  EXPECT_LT(limit, size_t{1} << 50);
}

// The peak of what the requests in flight held is kept until taken, also when what they held is
// gone by then; each take starts the next count from what they hold now.
TEST(ProcessLimit, ThePeakInFlightIsKeptUntilTaken) {
  ASSERT_EQ(inFlightBytes(), 0u);
  takeInFlightPeak();
  {
    Budget b(64 * kMiB);
    BudgetScope scope(&b);
    auto held = hold(6 * kMiB);
  }
  ExternalMemory body;
  ASSERT_TRUE(body.tryAdd(kMiB));
  EXPECT_GE(takeInFlightPeak(), 6 * kMiB);
  EXPECT_EQ(takeInFlightPeak(), kMiB) << "from what is held now";
  body.set(0);
  EXPECT_EQ(takeInFlightPeak(), kMiB);
  EXPECT_EQ(takeInFlightPeak(), 0u);
}

TEST(ProcessLimit, TheOldestRequestGoesOnWhileTheYoungerAreRefused) {
  setProcessLimit(8 * kMiB);
  {
    const RequestContext oldCtx = RequestContext::background().withCancel();
    const RequestContext youngCtx = RequestContext::background().withCancel();
    Budget older(64 * kMiB, {.cancels = oldCtx});
    Budget younger(64 * kMiB, {.cancels = youngCtx});
    std::unique_ptr<std::string> youngHeld;
    {
      BudgetScope scope(&younger);
      youngHeld = hold(5 * kMiB);
      EXPECT_FALSE(younger.refusal()) << "within the limit";
    }
    {
      BudgetScope scope(&older);
      auto held = hold(7 * kMiB / 2);  // together past the limit, not past its hard eighth
      EXPECT_FALSE(older.refusal()) << "the oldest answers to the hard limit only";
      EXPECT_GT(older.remaining(), 0u);
      {
        BudgetScope youngScope(&younger);
        auto more = hold(kMiB / 2);
        const Error refused = younger.refusal();
        ASSERT_TRUE(refused);
        EXPECT_TRUE(errors::is(refused, errProcessMemoryFull));
        EXPECT_TRUE(youngCtx.done());
        // A check of what its own budget would hold is refused for what the others hold.
        const Error checked = younger.check(kMiB);
        EXPECT_TRUE(errors::is(checked, errProcessMemoryFull)) << checked.text();
      }
    }
    EXPECT_FALSE(oldCtx.done());
  }
  setProcessLimit(SIZE_MAX);
}

TEST(ProcessLimit, AnAdmissionReservesItsBytesUntilTheAccountHoldsMore) {
  setProcessLimit(8 * kMiB);
  {
    auto first = admit(std::chrono::milliseconds(0), 5 * kMiB);
    ASSERT_TRUE(first.ok());
    EXPECT_GE(inFlightBytes(), 5 * kMiB);
    // No space for a second reservation of that size: refused once its wait is over.
    auto second = admit(std::chrono::milliseconds(20), 5 * kMiB);
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(errors::is(second.error(), errProcessMemoryFull));
    {
      Budget b(64 * kMiB, {.cancels = RequestContext::background(), .admitted = std::move(*first)});
      EXPECT_GE(inFlightBytes(), 5 * kMiB) << "the budget holds the admission's reservation";
      EXPECT_LT(inFlightBytes(), 6 * kMiB);
      BudgetScope scope(&b);
      {
        auto held = hold(2 * kMiB);  // within the reservation: nothing more counted
        EXPECT_LT(inFlightBytes(), 6 * kMiB);
        EXPECT_GE(b.remaining(), 5 * kMiB) << "the reservation it does not use yet is its own";
      }
      auto held = hold(6 * kMiB);  // past the reservation: counted as held
      EXPECT_GE(inFlightBytes(), 6 * kMiB);
    }
    EXPECT_EQ(inFlightBytes(), 0u) << "the budget gave its reservation back";
    auto unused = admit(std::chrono::milliseconds(0), 2 * kMiB);
    ASSERT_TRUE(unused.ok());
  }
  EXPECT_EQ(inFlightBytes(), 0u) << "an admission no budget took gives its reservation back";
  // With nothing in flight, a request larger than the limit is still let in alone.
  auto alone = admit(std::chrono::milliseconds(0), 64 * kMiB);
  EXPECT_TRUE(alone.ok());
  setProcessLimit(SIZE_MAX);
}

TEST(ProcessLimit, PastItTheYoungerAreRefusedAtTheirNextAllocationAndTheOldestAtTheHardLimit) {
  setProcessLimit(8 * kMiB);  // its hard limit: 9 MiB
  {
    const RequestContext oldCtx = RequestContext::background().withCancel();
    const RequestContext youngCtx = RequestContext::background().withCancel();
    Budget older(64 * kMiB, {.cancels = oldCtx, .hardStop = true});
    Budget younger(64 * kMiB, {.cancels = youngCtx, .hardStop = true});
    std::unique_ptr<std::string> oldHeld, youngHeld;
    {
      BudgetScope scope(&older);
      oldHeld = hold(4 * kMiB);
    }
    {
      BudgetScope scope(&younger);
      youngHeld = hold(3 * kMiB);
      EXPECT_THROW(hold(3 * kMiB / 2), std::bad_alloc)
          << "past the limit, within its hard eighth: a younger request is refused already";
      const Error refused = younger.refusal();
      ASSERT_TRUE(refused);
      EXPECT_TRUE(errors::is(refused, errProcessMemoryFull)) << refused.text();
      EXPECT_TRUE(youngCtx.done());
    }
    {
      BudgetScope scope(&older);
      auto more = hold(3 * kMiB / 2);
      EXPECT_FALSE(older.refusal()) << "the oldest goes on up to the hard limit";
      // What the younger one holds does not come back: past the hard limit the oldest is refused.
      EXPECT_THROW(hold(kMiB), std::bad_alloc);
      EXPECT_LE(inFlightBytes(), 9 * kMiB);
      EXPECT_TRUE(errors::is(older.refusal(), errProcessMemoryFull));
    }
  }
  setProcessLimit(SIZE_MAX);
}

TEST(ProcessLimit, TheOldestWaitsForWhatTheRefusedGiveBack) {
  setProcessLimit(8 * kMiB);
  {
    Budget older(64 * kMiB, {.cancels = RequestContext::background(), .hardStop = true});
    Budget younger(64 * kMiB, {.cancels = RequestContext::background(), .hardStop = true});
    std::unique_ptr<std::string> oldHeld;
    std::atomic<int> step{0};
    std::thread young([&] {
      BudgetScope scope(&younger);
      auto held = hold(5 * kMiB);
      step = 1;
      while (step.load() != 2) std::this_thread::yield();
      try {
        hold(kMiB / 2);  // the others past the limit: refused
      } catch (const std::bad_alloc&) {
      }
      EXPECT_TRUE(errors::is(younger.refusal(), errProcessMemoryFull));
      step = 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      step = 4;
      held.reset();  // what the refused request held comes back
    });
    while (step.load() != 1) std::this_thread::yield();
    BudgetScope scope(&older);
    oldHeld = hold(7 * kMiB / 2);  // together past the limit
    step = 2;
    while (step.load() != 3) std::this_thread::yield();
    std::unique_ptr<std::string> more;
    EXPECT_NO_THROW(more = hold(kMiB)) << "past the hard limit until the younger one gives back";
    EXPECT_EQ(step.load(), 4);
    EXPECT_FALSE(older.refusal());
    young.join();
  }
  setProcessLimit(SIZE_MAX);
}

TEST(ProcessLimit, WhileTheOldestIsPastItNewRequestsAreRefusedWithoutWaiting) {
  setProcessLimit(8 * kMiB);
  {
    Budget older(64 * kMiB, {.cancels = RequestContext::background(), .hardStop = true});
    BudgetScope scope(&older);
    auto held = hold(17 * kMiB / 2);
    const auto start = std::chrono::steady_clock::now();
    auto refused = admit(std::chrono::seconds(30), kMiB);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(errors::is(refused.error(), errProcessMemoryFull));
    const Error plain = admit(std::chrono::seconds(30));
    EXPECT_TRUE(errors::is(plain, errProcessMemoryFull));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15))
        << "no admission waits out its wait";
    held.reset();
    EXPECT_TRUE(admit(std::chrono::milliseconds(0), kMiB).ok()) << "space again below the limit";
  }
  setProcessLimit(SIZE_MAX);
}

// The admission queue: who is let in, and when.
TEST(Admission, TicketsAreLetInInTheOrderTheyJoinedTheQueue) {
  setProcessLimit(8 * kMiB);
  {
    ExternalMemory others;
    ASSERT_TRUE(others.tryAdd(6 * kMiB));
    Ticket first;
    Ticket second;
    EXPECT_TRUE(second.first()) << "a ticket joins the queue at its first take";
    EXPECT_FALSE(first.take(4 * kMiB)) << "no space for it";
    EXPECT_TRUE(first.first());
    EXPECT_FALSE(second.take(kMiB)) << "space for it, but not for the first in the queue too";
    EXPECT_FALSE(second.first());
    EXPECT_EQ(inFlightBytes(), 6 * kMiB) << "nothing taken while waiting";
    others.set(3 * kMiB);  // memory given back goes to the first in the queue
    EXPECT_FALSE(second.take(2 * kMiB))
        << "it would take the reservation of the first in the queue";
    auto passed = second.take(kMiB);
    ASSERT_TRUE(passed) << "space for it and for the first in the queue";
    EXPECT_TRUE(first.first());
    auto admitted = first.take(4 * kMiB);
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->bytes(), 4 * kMiB);
    EXPECT_EQ(inFlightBytes(), 8 * kMiB);
    Ticket third;
    EXPECT_TRUE(third.first()) << "the others left the queue with their reservations";
    EXPECT_FALSE(third.take(kMiB)) << "not past the limit";
    *admitted = Admission();
    EXPECT_EQ(inFlightBytes(), 4 * kMiB) << "a reservation given up goes back at once";
    EXPECT_TRUE(third.take(kMiB));
  }
  EXPECT_EQ(inFlightBytes(), 0u);
  setProcessLimit(SIZE_MAX);
}

TEST(Admission, WhoMayBeLetInAheadOfTheFirstInTheQueue) {
  setProcessLimit(8 * kMiB);  // a share of it: 32 KiB
  const size_t share = 8 * kMiB / Ticket::kPassShare;
  {
    ExternalMemory others;
    ASSERT_TRUE(others.tryAdd(7 * kMiB));
    Ticket waiting;
    EXPECT_FALSE(waiting.take(2 * kMiB));
    struct Case {
      const char* name;
      size_t others;  // what the others hold
      size_t wants;
      bool letIn;
    };
    // A small one counts against the hard limit, an eighth past the limit.
    const Case cases[] = {
        {"a small request with space", 7 * kMiB, share, true},
        {"a request of more than a share", 7 * kMiB, share + 1, false},
        {"a small request while the others hold the limit", 8 * kMiB, share, true},
        {"a small request past the hard limit", 9 * kMiB - share / 2, share, false},
    };
    for (const Case& c : cases) {
      others.set(c.others);
      Ticket later;
      auto admitted = later.take(c.wants);
      EXPECT_EQ(admitted.has_value(), c.letIn) << c.name;
      EXPECT_TRUE(waiting.first()) << c.name;
    }
    // One that left the queue (its request went away, or gave up) keeps no one waiting.
    Ticket behind;
    others.set(kMiB);
    { Ticket gone; }
    EXPECT_FALSE(behind.take(6 * kMiB))
        << "the first in the queue keeps the reservation it asked for";
    auto admitted = waiting.take(2 * kMiB);
    ASSERT_TRUE(admitted);
    EXPECT_TRUE(behind.take(5 * kMiB));
  }
  {
    // With nothing in flight, a request larger than the limit is let in alone, with the limit.
    Ticket large;
    auto alone = large.take(64 * kMiB);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->bytes(), 8 * kMiB);
    Ticket next;
    EXPECT_FALSE(next.take(kMiB)) << "and nothing beside it";
  }
  setProcessLimit(SIZE_MAX);
  {
    Ticket ahead;
    Ticket behind;
    EXPECT_TRUE(behind.take(64 * kMiB)) << "without a limit no one waits";
  }
  EXPECT_EQ(inFlightBytes(), 0u);
}

TEST(Admission, AdmitWaitsInTheSameQueue) {
  setProcessLimit(8 * kMiB);
  {
    ExternalMemory others;
    ASSERT_TRUE(others.tryAdd(6 * kMiB));
    std::optional<Ticket> ahead(std::in_place);
    EXPECT_FALSE(ahead->take(4 * kMiB));
    auto refused = admit(std::chrono::milliseconds(20), kMiB);
    ASSERT_FALSE(refused.ok()) << "space for it, but not for the one ahead of it too";
    EXPECT_THAT(refused.error().text(),
                StartsWith("the service's memory is taken by the requests in flight: they hold "));
    std::atomic<bool> done{false};
    std::thread later([&] {
      auto admitted = admit(std::chrono::seconds(30), kMiB);
      EXPECT_TRUE(admitted.ok());
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    ahead.reset();  // the one ahead goes: the waiting one is let in
    later.join();
    EXPECT_TRUE(done.load());
  }
  setProcessLimit(SIZE_MAX);
}

TEST(Admission, TheWorkReservationIsAMultipleOfTheBody) {
  EXPECT_EQ(workReservation(0), kWorkPerRequest);
  EXPECT_EQ(workReservation(8 * kMiB), kWorkPerBodyQuarters * 2 * kMiB + kWorkPerRequest);
  EXPECT_GT(workReservation(SIZE_MAX), SIZE_MAX / kWorkPerBodyQuarters) << "saturates";
}

// A request within the reservation it was admitted with is not refused for what the others hold
// past the limit; past that reservation it is.
TEST(ProcessLimit, ARequestWithinItsReservationIsNotRefusedForTheOthers) {
  setProcessLimit(8 * kMiB);  // its hard limit: 9 MiB
  {
    const RequestContext youngCtx = RequestContext::background().withCancel();
    Budget older(64 * kMiB, {.cancels = RequestContext::background(), .hardStop = true});
    Ticket ticket;
    auto admitted = ticket.take(4 * kMiB);
    ASSERT_TRUE(admitted);
    Budget younger(64 * kMiB,
                   {.cancels = youngCtx, .hardStop = true, .admitted = std::move(*admitted)});
    std::unique_ptr<std::string> oldHeld;
    {
      BudgetScope scope(&older);
      oldHeld = hold(9 * kMiB / 2);  // with the younger one's reservation: past the limit
    }
    EXPECT_GT(inFlightBytes(), 8 * kMiB);
    {
      BudgetScope scope(&younger);
      auto within = hold(3 * kMiB);
      EXPECT_FALSE(younger.refusal()) << "within its reservation";
      EXPECT_FALSE(youngCtx.done());
      EXPECT_THROW(hold(2 * kMiB), std::bad_alloc) << "past its reservation, and the limit";
      EXPECT_TRUE(errors::is(younger.refusal(), errProcessMemoryFull));
    }
  }
  setProcessLimit(SIZE_MAX);
}

}  // namespace
}  // namespace platform::memory

namespace platform::memory {
namespace {

using memtest::kMiB;

// Bodies take their reservations as they arrive, keeping their places in the queue; when the first
// in the queue waiting for its reservation is stalled by what they hold, the youngest of them gives
// way, and so does a slow one that holds a large share of the limit.
TEST(Admission, GrowingBodiesKeepTheirPlacesAndGiveWayToAStalledFirst) {
  setProcessLimit(16 * kMiB);
  {
    Ticket first;    // the body that began first
    Ticket older;    // one behind it
    Ticket younger;  // and one behind that
    std::vector<Admission> held;
    const auto grow = [&held](Ticket& t, size_t bytes) {
      auto got = t.grow(bytes, 8 * kMiB);  // each one's whole reservation: 8 MiB
      if (got) held.push_back(std::move(*got));
      return got.has_value();
    };
    ASSERT_TRUE(grow(first, 2 * kMiB));
    ASSERT_TRUE(grow(older, 4 * kMiB));
    ASSERT_TRUE(grow(younger, 4 * kMiB));
    ASSERT_TRUE(grow(younger, 2 * kMiB)) << "a body grows while no one waits";
    EXPECT_EQ(inFlightBytes(), 12 * kMiB);
    EXPECT_FALSE(grow(first, 8 * kMiB)) << "no space for its work beside the others";
    EXPECT_FALSE(grow(younger, kMiB)) << "one behind the first waiting leaves it its reservation";
    EXPECT_FALSE(younger.mustGiveWay(false)) << "the first in the queue has not waited long yet";
    std::this_thread::sleep_for(Ticket::kGiveWayAfter + std::chrono::milliseconds(5));
    EXPECT_TRUE(younger.mustGiveWay(false)) << "the youngest holding a reservation gives way";
    EXPECT_FALSE(older.mustGiveWay(false)) << "not the youngest";
    EXPECT_TRUE(older.mustGiveWay(true)) << "a slow one holding a sixteenth of the limit gives way";
    EXPECT_FALSE(first.mustGiveWay(true)) << "the one stalled does not";
    Ticket later;
    EXPECT_FALSE(later.take(kMiB)) << "a newcomer waits behind the first in the queue";
    EXPECT_FALSE(later.mustGiveWay(false)) << "and holds nothing to give";
  }
  {
    Ticket holder;
    auto held = holder.grow(3 * kMiB, 3 * kMiB);
    ASSERT_TRUE(held);
    Ticket first;
    auto admitted = first.take(kMiB);
    ASSERT_TRUE(admitted) << "space for it";
    EXPECT_FALSE(holder.mustGiveWay(true)) << "no one stalled: no one gives way";
  }
  EXPECT_EQ(inFlightBytes(), 0u);
  {
    // A body larger than the limit grows alone up to it, and on, holding what it holds.
    Ticket alone;
    auto most = alone.grow(20 * kMiB, 20 * kMiB);
    ASSERT_TRUE(most);
    EXPECT_EQ(most->bytes(), 16 * kMiB);
    auto more = alone.grow(kMiB, 21 * kMiB);
    ASSERT_TRUE(more) << "nothing but itself in flight";
    EXPECT_EQ(inFlightBytes(), 16 * kMiB);
    EXPECT_EQ(more->bytes(), 0u);
  }
  {
    // One that can run only alone keeps nothing from the others while it waits.
    ExternalMemory others;
    others.set(6 * kMiB);
    Ticket large;
    EXPECT_FALSE(large.grow(20 * kMiB, 20 * kMiB));
    Ticket medium;
    EXPECT_TRUE(medium.take(4 * kMiB)) << "not kept waiting behind it";
    others.set(kMiB);
    EXPECT_TRUE(large.grow(20 * kMiB, 20 * kMiB)) << "alone but for an eighth of the limit";
  }
  setProcessLimit(SIZE_MAX);
}

}  // namespace
}  // namespace platform::memory
