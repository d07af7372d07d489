#include "components/receiver/routereceiver/routes.h"

#include <cstdlib>
#include <mutex>

namespace morvex::components::routereceiver {

const Error errRouteNotDefined = platform::errors::make("route not defined");
const Error errMetricPipelineNotDefined =
    platform::errors::make("metric pipeline not defined for route");

const component::ComponentType& routeType() {
  static const component::ComponentType type = [] {
    auto t = component::ComponentType::make("route");
    if (!t.ok()) std::abort();  // a fixed, valid type text
    return *t;
  }();
  return type;
}

std::pair<routeReceiver, bool> RouteTable::getRoute(std::string_view name) const {
  std::shared_lock lock(mux);
  auto it = routes.find(name);
  if (it == routes.end()) return {routeReceiver{}, false};
  return {it->second, true};
}

Error RouteTable::RouteMetrics(const RequestContext& ctx, std::string_view name,
                               pdata::MetricsData md) const {
  auto [route, found] = getRoute(name);
  if (!found) return errRouteNotDefined;
  if (!route.metricConsumer) return errMetricPipelineNotDefined;
  return route.metricConsumer->ConsumeMetrics(ctx, std::move(md));
}

const RouteTable& routes() {
  static const RouteTable table;
  return table;
}

Error RouteMetrics(const RequestContext& ctx, std::string_view name, pdata::MetricsData md) {
  return routes().RouteMetrics(ctx, name, std::move(md));
}

}  // namespace morvex::components::routereceiver
