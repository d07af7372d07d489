#include "platform/component/extensions.h"

#include <gtest/gtest.h>

#include "platform/component/componenttest/componenttest.h"

namespace platform::component {
namespace {

class CountingExtension : public componenttest::PlainExtension {
 public:
  int count = 7;
};

TEST(FindExtension, TellsMissingFromAnotherKind) {
  componenttest::FakeHost host;
  const auto plain = *ComponentID::parse("plain");
  const auto counting = *ComponentID::parse("counting/a");
  host.extensions[plain] = std::make_shared<componenttest::PlainExtension>();
  host.extensions[counting] = std::make_shared<CountingExtension>();

  const auto missing = findExtension<CountingExtension>(host, *ComponentID::parse("counting/b"));
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.ext, nullptr);

  const auto other = findExtension<CountingExtension>(host, plain);
  EXPECT_TRUE(other.found);
  EXPECT_EQ(other.ext, nullptr);

  const auto right = findExtension<CountingExtension>(host, counting);
  EXPECT_TRUE(right.found);
  ASSERT_NE(right.ext, nullptr);
  EXPECT_EQ(right.ext->count, 7);
  EXPECT_EQ(right.ext, host.extensions[counting]);
}

}  // namespace
}  // namespace platform::component
