#include "platform/httpx/listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::httpx {
namespace {

TEST(Listener, PortZeroTakesAFreePortAndReportsIt) {
  auto l = Listener::listen("127.0.0.1:0");
  ASSERT_TRUE(l.ok()) << l.error().text();
  EXPECT_GT((*l)->port(), 0);
  EXPECT_EQ((*l)->address(), "127.0.0.1:" + std::to_string((*l)->port()));
}

TEST(Listener, RefusesBadAddresses) {
  struct Case {
    std::string address, err;
  };
  const Case cases[] = {
      {"127.0.0.1:70000", "listen tcp: address 70000: invalid port"},
      {"127.0.0.1:-1", "listen tcp: address -1: invalid port"},
      {"127.0.0.1:http", "listen tcp: address http: invalid port"},
      {"::1:0", "listen tcp: address ::1:0: too many colons in address"},
      {"127.0.0.1", "listen tcp: address 127.0.0.1: missing port in address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto l = Listener::listen(c.address);
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error().text(), c.err);
  }
  // The resolver's own words depend on the host's name service.
  auto unknown = Listener::listen("no-such-host.invalid:0");
  ASSERT_FALSE(unknown.ok());
  EXPECT_THAT(unknown.error().text(),
              ::testing::StartsWith("listen tcp: lookup no-such-host.invalid: "));
}

TEST(Listener, APortInUseFailsEvenWithAddressReuse) {
  auto first = Listener::listen("127.0.0.1:0");
  ASSERT_TRUE(first.ok());
  const std::string address = (*first)->address();
  auto second = Listener::listen(address);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "listen tcp " + address + ": bind: address already in use");
  // Once closed, the port is free again.
  EXPECT_FALSE((*first)->close());
  EXPECT_FALSE((*first)->close());
  auto third = Listener::listen(address);
  EXPECT_TRUE(third.ok()) << third.error().text();
}

TEST(Listener, IPv6HostsGoInBrackets) {
  const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (probe < 0) GTEST_SKIP() << "no IPv6 on this host";
  ::close(probe);
  auto l = Listener::listen("[::1]:0");
  if (!l.ok() && l.error().text().find("cannot assign requested address") != std::string::npos) {
    GTEST_SKIP() << "no IPv6 loopback address on this host";
  }
  ASSERT_TRUE(l.ok()) << l.error().text();
  EXPECT_EQ((*l)->address(), "[::1]:" + std::to_string((*l)->port()));
}

TEST(Listener, AnEmptyHostListensOnEveryInterface) {
  auto l = Listener::listen(":0");
  ASSERT_TRUE(l.ok()) << l.error().text();
  const std::string& a = (*l)->address();
  EXPECT_TRUE(a == "[::]:" + std::to_string((*l)->port()) ||
              a == "0.0.0.0:" + std::to_string((*l)->port()))
      << a;
}

}  // namespace
}  // namespace platform::httpx
