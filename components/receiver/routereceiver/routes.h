// The route table: the process-wide table of named routes to which the metric-producing processors
// hand the metrics they generate. Nothing in this service enters a route, so the table stays empty
// and every hand-over ends with errRouteNotDefined; the processors log that and drop the metrics.
//
// Lookups may run on any thread: they hold the table's lock for reading only while the map is
// read, never while a route's consumer runs.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/component/component.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"

namespace morvex::components::routereceiver {

using platform::Error;
using platform::RequestContext;
namespace component = platform::component;
namespace pdata = platform::pdata;

extern const Error errRouteNotDefined;           // "route not defined"
extern const Error errMetricPipelineNotDefined;  // "metric pipeline not defined for route"

// The component type of a route receiver, "route".
const component::ComponentType& routeType();

// One named route and the consumers it hands each signal to (any may be absent).
struct routeReceiver {
  std::string name;
  std::shared_ptr<component::MetricsConsumer> metricConsumer = nullptr;
  std::shared_ptr<component::LogsConsumer> logConsumer = nullptr;
  std::shared_ptr<component::TracesConsumer> traceConsumer = nullptr;
};

// A table of routes by name, guarded by its own read-write lock.
class RouteTable {
 public:
  RouteTable() = default;
  explicit RouteTable(std::map<std::string, routeReceiver, std::less<>> routes)
      : routes(std::move(routes)) {}

  // The route under `name`, and whether there is one.
  std::pair<routeReceiver, bool> getRoute(std::string_view name) const;
  // Hands `md` to the metrics consumer of the route `name` and returns its result;
  // errRouteNotDefined when there is no such route, errMetricPipelineNotDefined when the route
  // has no metrics consumer.
  Error RouteMetrics(const RequestContext& ctx, std::string_view name, pdata::MetricsData md) const;

 private:
  mutable std::shared_mutex mux;
  std::map<std::string, routeReceiver, std::less<>> routes;
};

// The process-wide table (empty).
const RouteTable& routes();

// RouteMetrics of the process-wide table.
Error RouteMetrics(const RequestContext& ctx, std::string_view name, pdata::MetricsData md);

}  // namespace morvex::components::routereceiver
