#include "platform/semver/semver.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::semver {
namespace {

Version v(std::string_view text) { return Version::parse(text).value(); }

TEST(Semver, ParsesTheAcceptedForms) {
  struct Case {
    std::string text;
    uint64_t major, minor, patch;
    std::string pre, meta;
  };
  const Case cases[] = {
      {"1.2.3", 1, 2, 3, "", ""},
      {"v1.2.3", 1, 2, 3, "", ""},
      {"2", 2, 0, 0, "", ""},
      {"v2.1", 2, 1, 0, "", ""},
      {"1.0.0-rc.1", 1, 0, 0, "rc.1", ""},
      {"1.0.0-rc.1+build.5", 1, 0, 0, "rc.1", "build.5"},
      {"1.0.0+20260101", 1, 0, 0, "", "20260101"},
      {"10.20.30-alpha-beta", 10, 20, 30, "alpha-beta", ""},
      {"2.0.0.0", 2, 0, 0, "", ""},
      {"1.2.3.4.5", 1, 2, 3, "", ""},
      {"v1.2.3.4-rc.1+b", 1, 2, 3, "rc.1", "b"},
  };
  for (const auto& c : cases) {
    auto r = Version::parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->major(), c.major) << c.text;
    EXPECT_EQ(r->minor(), c.minor) << c.text;
    EXPECT_EQ(r->patch(), c.patch) << c.text;
    EXPECT_EQ(r->prerelease(), c.pre) << c.text;
    EXPECT_EQ(r->metadata(), c.meta) << c.text;
    EXPECT_EQ(r->original(), c.text);
  }
}

TEST(Semver, RefusesWhatIsNotAVersion) {
  for (const char* text :
       {"", "v", "x.y.z", "1.2.3.4.", "1.2.3..4", "1..2", "1.2.", "-1.2", "1.2.3-", "1.2.3+",
        "1.2.3-rc..1", "1.2.3-01", "1.2.3-a_b", "1.2.3 ", "99999999999999999999.0.0"}) {
    auto r = Version::parse(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(errors::is(r.error(), errInvalidVersion));
  }
}

TEST(Semver, OrdersVersions) {
  // Each row's versions in ascending order.
  const std::vector<std::vector<std::string>> chains = {
      {"0.9.9", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1", "2.0.0", "10.0.0"},
      // Past the third number, number by number.
      {"1.2.3", "1.2.3.1", "1.2.3.1.5", "1.2.3.2", "1.2.3.10", "1.2.4", "1.2.4.0.0.1"},
      {"1.2.3.4-rc.1", "1.2.3.4", "1.2.3.4.0.1"},
  };
  for (const auto& chain : chains) {
    for (size_t i = 1; i < chain.size(); ++i) {
      EXPECT_LT(v(chain[i - 1]), v(chain[i])) << chain[i - 1] << " < " << chain[i];
      EXPECT_GT(v(chain[i]).compare(v(chain[i - 1])), 0);
    }
  }
}

TEST(Semver, EqualVersionsKeepTheirOwnText) {
  EXPECT_EQ(v("v1.2"), v("1.2.0"));
  EXPECT_EQ(v("1.2.0+a"), v("1.2.0+b"));  // metadata is not compared
  EXPECT_EQ(v("v1.2").original(), "v1.2");
  EXPECT_EQ(v("2.0.0.0"), v("2"));
  EXPECT_EQ(v("1.2.3.4.5").numbers(), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace platform::semver
