#include "platform/tracing/propagation.h"

#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace platform::tracing {
namespace {

TEST(Traceparent, ParsesExactlyTheValidForms) {
  const std::string trace = "4bf92f3577b34da6a3ce929d0e0e4736";
  const std::string span = "00f067aa0ba902b7";
  struct Case {
    std::string value;
    bool valid;
    bool sampled = false;
  };
  const Case cases[] = {
      {"00-" + trace + "-" + span + "-01", true, true},
      {"00-" + trace + "-" + span + "-00", true, false},
      {"00-" + trace + "-" + span + "-03", true, true},  // unknown flags are dropped
      {"00-" + trace + "-" + span + "-02", true, false},
      {" 00-" + trace + "-" + span + "-01\t", true, true},  // surrounding blanks
      {"01-" + trace + "-" + span + "-01", true, true},     // a later version
      {"cc-" + trace + "-" + span + "-01-what-the-future-holds", true, true},
      {"00-" + trace + "-" + span + "-01-extra", false},  // version 00 has nothing more
      {"cc-" + trace + "-" + span + "-01x", false},       // more, but not after a "-"
      {"ff-" + trace + "-" + span + "-01", false},        // the invalid version
      {"0g-" + trace + "-" + span + "-01", false},
      {"00-4BF92F3577B34DA6A3CE929D0E0E4736-" + span + "-01", false},  // upper case
      {"00-" + trace + "-00F067AA0BA902B7-01", false},
      {"00-" + trace + "-" + span + "-0A", false},
      {"00-00000000000000000000000000000000-" + span + "-01", false},  // zero trace id
      {"00-" + trace + "-0000000000000000-01", false},                 // zero parent id
      {"00-" + trace + "-" + span + "-1", false},
      {"00_" + trace + "-" + span + "-01", false},
      {"00-" + trace + "_" + span + "-01", false},
      {"00-" + trace + "-" + span + "_01", false},
      {"00-" + trace.substr(1) + "-" + span + "-01x", false},
      {"", false},
      {"garbage", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto sc = parseTraceparent(c.value);
    ASSERT_EQ(sc.has_value(), c.valid);
    if (!sc) continue;
    EXPECT_EQ(sc->traceIdHex(), trace);
    EXPECT_EQ(sc->spanIdHex(), span);
    EXPECT_EQ(sc->sampled(), c.sampled);
    EXPECT_TRUE(sc->remote);
  }
}

TEST(Tracestate, KeepsValidListsAndDropsInvalidOnes) {
  struct Case {
    std::string value;
    std::optional<std::string> want;
  };
  std::string many, tooMany;
  for (int i = 0; i < 33; ++i) {
    const std::string m = absl::StrCat("k", i, "=v");
    if (i < 32) absl::StrAppend(&many, i ? "," : "", m);
    absl::StrAppend(&tooMany, i ? "," : "", m);
  }
  const Case cases[] = {
      {"", ""},
      {"rojo=00f067aa0ba902b7", "rojo=00f067aa0ba902b7"},
      {"rojo=00f067aa0ba902b7, congo=t61rcWkgMzE", "rojo=00f067aa0ba902b7,congo=t61rcWkgMzE"},
      {"a=1,,  ,b=2", "a=1,b=2"},
      {"tenant@vendor=x", "tenant@vendor=x"},
      {"0tenant@vendor=x", "0tenant@vendor=x"},
      {"a-b_c*d/e=va lue", "a-b_c*d/e=va lue"},
      {many, many},
      {tooMany, std::nullopt},
      {"a=1,a=2", std::nullopt},  // a key twice
      {"A=1", std::nullopt},      // upper-case key
      {"1a=1", std::nullopt},     // a simple key starts with a letter
      {"a@B=1", std::nullopt},
      {"a@vendorvendorvendor=1", std::nullopt},  // system id too long
      {"a=", std::nullopt},
      {"a=b=c", std::nullopt},
      {"a=x ", "a=x"},  // trailing blanks belong to the list, not the value
      {"a", std::nullopt},
      {"a=\x01", std::nullopt},
      {"a=" + std::string(257, 'x'), std::nullopt},
      {"a=" + std::string(256, 'x'), "a=" + std::string(256, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parseTracestate(c.value), c.want);
  }
}

TEST(W3CTraceContextPropagator, ExtractsTheCallersContextAndInjectsItBack) {
  W3CTraceContextPropagator p;
  std::map<std::string, std::string, std::less<>> headers = {
      {"traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"},
      {"tracestate", "rojo=00f067aa0ba902b7"},
  };
  auto get = [&headers](std::string_view key) -> std::optional<std::string> {
    auto it = headers.find(key);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  };
  RequestContext ctx = p.extract(RequestContext::background(), get);
  const SpanContext& sc = spanFromContext(ctx)->context();
  EXPECT_TRUE(sc.valid());
  EXPECT_TRUE(sc.remote);
  EXPECT_TRUE(sc.sampled());
  EXPECT_EQ(sc.traceState, "rojo=00f067aa0ba902b7");
  EXPECT_FALSE(spanFromContext(ctx)->recording());

  std::map<std::string, std::string> out;
  p.inject(ctx, [&out](std::string_view k, std::string_view v) { out[std::string(k)] = v; });
  EXPECT_EQ(out["traceparent"], headers["traceparent"]);
  EXPECT_EQ(out["tracestate"], headers["tracestate"]);

  // An invalid tracestate is dropped, the traceparent kept.
  headers["tracestate"] = "Bad=1";
  EXPECT_EQ(spanFromContext(p.extract(RequestContext::background(), get))->context().traceState,
            "");
  // An invalid traceparent leaves the context as it was.
  headers["traceparent"] = "00-4bf92f3577b34da6a3ce929d0e0e4736-0000000000000000-01";
  EXPECT_FALSE(spanFromContext(p.extract(RequestContext::background(), get))->context().valid());
  headers.clear();
  EXPECT_FALSE(spanFromContext(p.extract(RequestContext::background(), get))->context().valid());
  out.clear();
  p.inject(RequestContext::background(),
           [&out](std::string_view k, std::string_view v) { out[std::string(k)] = v; });
  EXPECT_TRUE(out.empty());
}

TEST(GlobalPropagator, PropagatesNothingUntilOneIsInstalled) {
  auto get = [](std::string_view) -> std::optional<std::string> {
    return "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";
  };
  EXPECT_FALSE(spanFromContext(globalPropagator()->extract(RequestContext::background(), get))
                   ->context()
                   .valid());
  setGlobalPropagator(std::make_shared<W3CTraceContextPropagator>());
  EXPECT_TRUE(spanFromContext(globalPropagator()->extract(RequestContext::background(), get))
                  ->context()
                  .valid());
  setGlobalPropagator(nullptr);
}

}  // namespace
}  // namespace platform::tracing
