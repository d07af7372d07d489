#include "components/receiver/routereceiver/routes.h"

#include <gtest/gtest.h>

namespace morvex::components::routereceiver {
namespace {

class Recorder : public component::MetricsConsumer {
 public:
  explicit Recorder(Error answer) : answer(std::move(answer)) {}
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeMetrics(const RequestContext&, pdata::MetricsData md) override {
    got += md->resource_metrics_size();
    return answer;
  }
  Error answer;
  int got = 0;
};

pdata::MetricsData oneResource() {
  pdata::MetricsData md;
  md->add_resource_metrics();
  return md;
}

TEST(RouteTable, TheProcessWideTableIsEmpty) {
  auto ctx = RequestContext::background();
  for (std::string_view name : {"", "metrics", "route"}) {
    Error e = RouteMetrics(ctx, name, oneResource());
    EXPECT_TRUE(e.sameAs(errRouteNotDefined)) << name;
    EXPECT_EQ(e.text(), "route not defined");
    EXPECT_FALSE(routes().getRoute(name).second);
  }
  EXPECT_EQ(routeType().str(), "route");
}

TEST(RouteTable, HandsTheBatchToTheRoutesMetricsConsumer) {
  const Error refused = platform::errors::make("refused");
  auto ok = std::make_shared<Recorder>(Error{});
  auto refusing = std::make_shared<Recorder>(refused);
  const RouteTable table({{"ok", {.name = "ok", .metricConsumer = ok}},
                          {"refusing", {.name = "refusing", .metricConsumer = refusing}},
                          {"logs-only", {.name = "logs-only"}}});
  auto ctx = RequestContext::background();
  EXPECT_TRUE(table.RouteMetrics(ctx, "ok", oneResource()).ok());
  EXPECT_EQ(ok->got, 1);
  EXPECT_TRUE(table.RouteMetrics(ctx, "refusing", oneResource()).sameAs(refused));
  EXPECT_EQ(refusing->got, 1);
  EXPECT_TRUE(
      table.RouteMetrics(ctx, "logs-only", oneResource()).sameAs(errMetricPipelineNotDefined));
  EXPECT_TRUE(table.RouteMetrics(ctx, "other", oneResource()).sameAs(errRouteNotDefined));
  auto [route, found] = table.getRoute("ok");
  EXPECT_TRUE(found);
  EXPECT_EQ(route.name, "ok");
}

}  // namespace
}  // namespace morvex::components::routereceiver
