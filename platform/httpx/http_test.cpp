#include "platform/httpx/http.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::httpx {
namespace {

std::vector<std::pair<std::string, std::string>> fieldsOf(const Headers& h) {
  return {h.begin(), h.end()};
}

// Fields are ordered by name without regard to case, those of one name in the order they came;
// a lookup finds the first of its name in any case.
TEST(Headers, KeepFieldsByNameAndOfOneNameInTheirOrder) {
  Headers h{{"X-B", "1"}, {"content-type", "a"}, {"x-b", "2"}, {"Accept", "b"}};
  h.emplace("X-b", "3");
  EXPECT_EQ(fieldsOf(h), (std::vector<std::pair<std::string, std::string>>{
                             {"Accept", "b"}, {"content-type", "a"}, {"X-B", "1"}, {"x-b", "2"},
                             {"X-b", "3"}}));
  EXPECT_EQ(h.count("X-B"), 3u);
  EXPECT_EQ(h.find("CONTENT-TYPE")->second, "a");
  EXPECT_EQ(h.find("x-a"), h.end());
  EXPECT_EQ(headerValue(h, "x-b"), "1");
  auto [first, last] = h.equal_range("x-B");
  h.erase(first, last);
  EXPECT_EQ(h.count("x-b"), 0u);
  EXPECT_EQ(h.size(), 2u);
}

TEST(Headers, SetHeaderReplacesEveryFieldOfTheName) {
  Headers h{{"x-a", "1"}, {"X-A", "2"}, {"Y", "y"}};
  setHeader(h, "X-A", "3");
  EXPECT_EQ(fieldsOf(h),
            (std::vector<std::pair<std::string, std::string>>{{"X-A", "3"}, {"Y", "y"}}));
  setHeader(h, "x-a", "4");  // one field: replaced in place, its name as given
  EXPECT_EQ(fieldsOf(h),
            (std::vector<std::pair<std::string, std::string>>{{"x-a", "4"}, {"Y", "y"}}));
  setHeader(h, "Z", "z");
  EXPECT_EQ(h.find("z")->second, "z");
}

}  // namespace
}  // namespace platform::httpx
