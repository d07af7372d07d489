#include "platform/errors/errors.h"

#include <gtest/gtest.h>

namespace platform::errors {
namespace {

TEST(Errors, WrapKeepsTheCauseReachable) {
  const Error sentinel = make("route not defined");
  Error err = wrap("failed to build pipeline", wrap("failed while creating log processor", sentinel));
  EXPECT_EQ(err.text(), "failed to build pipeline: failed while creating log processor: route not defined");
  EXPECT_TRUE(is(err, sentinel));
  EXPECT_FALSE(is(err, make("route not defined")));  // same text, other identity
  EXPECT_TRUE(is(err, err));
}

TEST(Errors, WrapOfNothingIsNothing) {
  EXPECT_FALSE(wrap("prefix", Error{}));
  EXPECT_TRUE(is(Error{}, Error{}));
}

TEST(Errors, WrapTextPlacesTheCauseAnywhere) {
  const Error cause = make("bad");
  Error err = wrapText("error marshalling cfg " + cause.text(), cause);
  EXPECT_EQ(err.text(), "error marshalling cfg bad");
  EXPECT_TRUE(is(err, cause));
  EXPECT_TRUE(is(err.cause(), cause));
}

TEST(Errors, JoinSkipsEmptyMembersAndPrintsOnePerLine) {
  const Error a = make("a failed"), b = make("b failed");
  EXPECT_FALSE(join({Error{}, Error{}}));
  Error joined = join({a, Error{}, b});
  EXPECT_EQ(joined.text(), "a failed\nb failed");
  EXPECT_EQ(joined.members().size(), 2u);
  EXPECT_TRUE(is(wrap("outer", joined), b));
  EXPECT_EQ(join({a, b}, "; ").text(), "a failed; b failed");
}

TEST(Errors, ResultHoldsValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(good.error());
  Result<std::string> bad = make("nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "nope");
}

}  // namespace
}  // namespace platform::errors
