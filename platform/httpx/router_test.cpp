#include "platform/httpx/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace platform::httpx {
namespace {

Response call(const Handler& h, std::string method, std::string path, Headers headers = {}) {
  Request req;
  req.method = std::move(method);
  req.path = std::move(path);
  req.headers = std::move(headers);
  Response res;
  h(req, res);
  return res;
}

TEST(Router, DispatchesByMethodAndExactPath) {
  Router r;
  r.get("/a", [](Request&, Response& res) { res.body = "get a"; });
  r.post("/a", [](Request&, Response& res) { res.body = "post a"; });
  r.handle("PUT", "/b", [](Request&, Response& res) {
    res.status = 201;
    res.body = "put b";
  });
  const Handler h = r.handler();

  struct Case {
    std::string method, path;
    int status;
    std::string body, allow;
  };
  const Case cases[] = {
      {"GET", "/a", 200, "get a", ""},
      {"POST", "/a", 200, "post a", ""},
      {"PUT", "/b", 201, "put b", ""},
      {"DELETE", "/a", 405, "", "GET, POST"},
      {"HEAD", "/a", 405, "", "GET, POST"},
      {"GET", "/b", 405, "", "PUT"},
      {"GET", "/a/", 404, "404 page not found\n", ""},
      {"GET", "/nope", 404, "404 page not found\n", ""},
      {"GET", "/A", 404, "404 page not found\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    Response res = call(h, c.method, c.path);
    EXPECT_EQ(res.effectiveStatus(), c.status);
    EXPECT_EQ(res.body, c.body);
    EXPECT_EQ(res.header("Allow"), c.allow);
  }
}

TEST(Router, ANotFoundHandlerAnswersUnknownPathsOnly) {
  Router r;
  std::string routeSeen = "unset";
  r.use([&routeSeen](Handler next) -> Handler {
    return [&routeSeen, next](Request& req, Response& res) {
      next(req, res);
      routeSeen = req.route;
    };
  });
  r.get("/a", [](Request&, Response& res) { res.body = "get a"; });
  r.notFound(
      [](Request& req, Response& res) { renderJSON(res, 404, "{\"path\":\"" + req.path + "\"}"); });
  const Handler h = r.handler();

  Response missing = call(h, "GET", "/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"path\":\"/nope\"}\n");
  EXPECT_EQ(missing.header("Content-Type"), "application/json");
  EXPECT_EQ(routeSeen, "");
  // A known path keeps its 405 with the methods it takes.
  Response wrongMethod = call(h, "POST", "/a");
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_EQ(wrongMethod.body, "");
  EXPECT_EQ(wrongMethod.header("Allow"), "GET");
  EXPECT_EQ(routeSeen, "/a");
  EXPECT_EQ(call(h, "GET", "/a").body, "get a");
}

TEST(Router, MiddlewareRunsInOrderAroundEveryAnswer) {
  std::vector<std::string> trace;
  auto mark = [&trace](std::string name) -> Middleware {
    return [&trace, name](Handler next) -> Handler {
      return [&trace, name, next](Request& req, Response& res) {
        trace.push_back(name + ">");
        next(req, res);
        trace.push_back("<" + name + ":" + std::to_string(res.effectiveStatus()));
      };
    };
  };
  Router r;
  r.use(mark("outer"));
  r.use(mark("inner"));
  r.get("/x", [&trace](Request&, Response&) { trace.push_back("handler"); });
  const Handler h = r.handler();

  call(h, "GET", "/x");
  EXPECT_THAT(trace,
              ::testing::ElementsAre("outer>", "inner>", "handler", "<inner:200", "<outer:200"));
  trace.clear();
  call(h, "GET", "/missing");
  EXPECT_THAT(trace, ::testing::ElementsAre("outer>", "inner>", "<inner:404", "<outer:404"));
  trace.clear();
  call(h, "POST", "/x");
  EXPECT_THAT(trace, ::testing::ElementsAre("outer>", "inner>", "<inner:405", "<outer:405"));
}

TEST(RequestId, TakesTheCallersHeaderOrMakesOneThatCountsUp) {
  Router r;
  r.use(requestIdMiddleware());
  std::string seen;
  r.get("/", [&seen](Request& req, Response&) { seen = requestIdFromContext(req.ctx); });
  const Handler h = r.handler();

  Headers given;
  given.emplace("x-request-id", "abc");
  Response res = call(h, "GET", "/", given);
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(res.header("X-Request-Id"), "");  // not sent back

  Headers empty;
  empty.emplace("X-Request-Id", "");
  call(h, "GET", "/", empty);
  const std::string first = seen;
  call(h, "GET", "/");
  const std::string second = seen;
  const std::regex format("^[^/]+/[A-Za-z0-9]{10}-([0-9]{6,})$");
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_match(first, m1, format)) << first;
  ASSERT_TRUE(std::regex_match(second, m2, format)) << second;
  EXPECT_EQ(first.substr(0, first.rfind('-')), second.substr(0, second.rfind('-')));
  EXPECT_EQ(std::stoll(m2[1].str()), std::stoll(m1[1].str()) + 1);

  EXPECT_EQ(requestIdFromContext(RequestContext::background()), "");
}

TEST(Recovery, AThrowingHandlerBecomesAnEmpty500AndIsReported) {
  std::string reported;
  int statusSeenOutside = 0;
  Router r;
  r.use([&statusSeenOutside](Handler next) -> Handler {
    return [&statusSeenOutside, next](Request& req, Response& res) {
      next(req, res);
      statusSeenOutside = res.effectiveStatus();
    };
  });
  r.use(recoveryMiddleware([&reported](std::string_view t) { reported.append(t); }));
  r.get("/boom", [](Request&, Response& res) {
    res.setHeader("Content-Type", "application/json");
    res.body = "partial";
    throw std::runtime_error("boom");
  });
  r.get("/int", [](Request&, Response&) { throw 42; });
  const Handler h = r.handler();

  for (std::string path : {"/boom", "/int"}) {
    SCOPED_TRACE(path);
    reported.clear();
    Headers upgrade;
    upgrade.emplace("Connection", "Upgrade");  // no exception for upgrade requests
    Response res = call(h, "GET", path, upgrade);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "");
    EXPECT_TRUE(res.headers.empty());
    EXPECT_EQ(statusSeenOutside, 500);
    EXPECT_THAT(reported, ::testing::StartsWith("panic: "));
  }
  call(h, "GET", "/boom");
  EXPECT_THAT(reported, ::testing::HasSubstr("panic: boom\n"));
}

TEST(Json, MarksTheContextAndRendersWithALineFeed) {
  Router r;
  r.use(jsonContentTypeMiddleware());
  bool marked = false;
  r.get("/v", [&marked](Request& req, Response& res) {
    marked = jsonContentTypeRequested(req.ctx);
    renderJSON(res, 200, R"({"supported_version":"v1"})");
  });
  Response res = call(r.handler(), "GET", "/v");
  EXPECT_TRUE(marked);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.header("content-type"), "application/json");
  EXPECT_EQ(res.body, "{\"supported_version\":\"v1\"}\n");
  EXPECT_FALSE(jsonContentTypeRequested(RequestContext::background()));
}

TEST(Headers, NamesCompareWithoutCase) {
  Headers h;
  h.emplace("Content-Type", "a");
  h.emplace("X-Multi", "1");
  h.emplace("x-multi", "2");
  EXPECT_EQ(headerValue(h, "content-type"), "a");
  EXPECT_EQ(h.count("X-MULTI"), 2u);
  setHeader(h, "X-MULTI", "3");
  EXPECT_EQ(h.count("x-multi"), 1u);
  EXPECT_EQ(headerValue(h, "x-multi"), "3");

  Request req;
  struct Case {
    std::string value;
    std::optional<int64_t> want;
  };
  for (const Case& c : {Case{"12", 12}, Case{"0", 0}, Case{" 7 ", 7}, Case{"-1", std::nullopt},
                        Case{"x", std::nullopt}, Case{"99999999999999999999", std::nullopt}}) {
    req.headers.clear();
    req.headers.emplace("content-length", c.value);
    EXPECT_EQ(req.contentLength(), c.want) << c.value;
  }
  req.headers.clear();
  EXPECT_EQ(req.contentLength(), std::nullopt);
}

}  // namespace
}  // namespace platform::httpx
