// Requests that would multiply themselves, sent under a small working-memory budget (kSmallBudget
// unless the case names one): each is answered 500 with the budget's refusal, and what its work
// held at its peak (as its account counted it) stays within one and a half times the budget.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/apitest/apitest.h"
#include "platform/memory/budget.h"

namespace morvex::api::roadtest {

inline constexpr size_t kSmallBudget = size_t{16} << 20;

template <class API>
void expectBudgetRefusal(const apitest::Road& road, const std::string& payload,
                         const std::string& chain, size_t budget = kSmallBudget) {
  namespace memory = platform::memory;
  const size_t before = memory::requestBudget();
  memory::setRequestBudget(budget);
  memory::resetLargestPeak();
  const apitest::Answer a = road.transform<API>(payload, chain);
  memory::setRequestBudget(before);
  EXPECT_EQ(a.status, 500) << a.body.substr(0, 300);
  EXPECT_THAT(a.message, ::testing::HasSubstr("request exceeds its working-memory budget: "));
  EXPECT_LE(memory::largestPeak(), budget + budget / 2) << "peak bytes";
}

}  // namespace morvex::api::roadtest
