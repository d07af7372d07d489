// Routing and filtering: router (the first route whose expression holds takes the entry, else the
// default outputs, else it is dropped) and filter (entries whose expression holds are dropped, with
// the configured probability).
#include <absl/strings/str_cat.h>

#include "platform/processors/logstransform/internal/registry.h"
#include "platform/random/random.h"

namespace platform::processors::logstransform::internal {

namespace {

class Router : public Operator {
 public:
  struct Route {
    EntryExpr expr;
    std::vector<std::pair<std::string, ExprValue>> attributes;
    std::vector<std::string> outputIds;
    std::vector<int> outputs;
  };
  std::vector<Route> routes;
  std::vector<std::string> defaultIds;
  std::vector<int> defaults;

  void process(Entry&& e, Sink& sink) override {
    for (auto& route : routes) {
      auto m = route.expr.match(e);
      if (!m.ok() || !*m) continue;
      for (const auto& [key, value] : route.attributes) {
        auto v = value.eval(e);
        if (v.ok()) e.attributes.at(key) = std::move(*v);
      }
      sink.sendTo(route.outputs, std::move(e));
      return;
    }
    if (!defaults.empty()) sink.sendTo(defaults, std::move(e));
  }

  Error resolve(int, const Resolver& find) override {
    const auto fill = [&find](const std::vector<std::string>& ids, std::vector<int>& out) -> Error {
      out.clear();
      for (const auto& id : ids) {
        auto to = find(id);
        if (!to.ok()) return to.error();
        out.push_back(*to);
      }
      return {};
    };
    for (auto& r : routes) {
      if (Error err = fill(r.outputIds, r.outputs)) return err;
    }
    return fill(defaultIds, defaults);
  }
  std::vector<std::vector<int>*> extraOutputs() override {
    std::vector<std::vector<int>*> out;
    for (auto& r : routes) out.push_back(&r.outputs);
    out.push_back(&defaults);
    return out;
  }
  bool hasOutput() const override { return false; }
};

class Filter : public Operator {
 public:
  EntryExpr expr;
  std::optional<EntryExpr> ifExpr;
  double dropRatio = 1.0;

  void process(Entry&& e, Sink& sink) override {
    if (ifExpr) {
      auto pass = ifExpr->match(e);
      if (pass.ok() && !*pass) {
        sink.send(*this, std::move(e));
        return;
      }
    }
    auto m = expr.match(e);
    if (m.ok() && *m && (dropRatio >= 1.0 || random::Float64() < dropRatio)) return;
    sink.send(*this, std::move(e));
  }
};

}  // namespace

std::unique_ptr<Operator> makeRouter(OpReader& r) {
  auto op = std::make_unique<Router>();
  const DynamicValue* routes = r.raw("routes");
  r.outputs("default", op->defaultIds);
  if (routes == nullptr || routes->isNull()) {
    r.error("missing required field 'routes'");
    return op;
  }
  if (!routes->isList()) {
    r.fail("routes", cat("expected a list, got ", routes->typeName()));
    return op;
  }
  for (size_t i = 0; i < routes->asList().size(); ++i) {
    const DynamicValue& item = routes->asList()[i];
    const std::string key = cat("routes[", i, "]");
    if (!item.isMap()) {
      r.fail(key, cat("expected a map, got ", item.typeName()));
      continue;
    }
    OpReader s(item.asMap(), r.compiling());
    Router::Route route;
    std::string expr;
    s.str("expr", expr);
    s.outputs("output", route.outputIds);
    std::vector<std::pair<std::string, std::string>> attrs;
    s.stringMap("attributes", attrs);
    if (expr.empty()) s.error("missing required field 'expr'");
    if (route.outputIds.empty()) s.error("missing required field 'output'");
    if (r.compiling() && !expr.empty()) {
      auto e = EntryExpr::compile(expr, true);
      if (!e.ok()) {
        s.error(e.error().text());
      } else {
        route.expr = std::move(*e);
      }
      for (const auto& [k, v] : attrs) {
        auto value = ExprValue::make(DynamicValue::ofString(v));
        if (!value.ok()) {
          s.error(value.error().text());
        } else {
          route.attributes.emplace_back(k, std::move(*value));
        }
      }
    }
    if (Error err = s.finish()) r.fail(key, err.text());
    op->routes.push_back(std::move(route));
  }
  return op;
}

std::unique_ptr<Operator> makeFilter(OpReader& r) {
  auto op = std::make_unique<Filter>();
  std::string expr, ifText, onError = "send";
  r.str("if", ifText);
  r.str("on_error", onError);
  if (onError != "send" && onError != "send_quiet" && onError != "drop" &&
      onError != "drop_quiet") {
    r.error("operator config has an invalid `on_error` field.");
  }
  if (!ifText.empty() && r.compiling()) {
    auto e = EntryExpr::compile(ifText, true);
    if (!e.ok()) {
      r.error(e.error().text());
    } else {
      op->ifExpr = std::move(*e);
    }
  }
  r.str("expr", expr);
  r.number("drop_ratio", op->dropRatio);
  if (op->dropRatio < 0 || op->dropRatio > 1)
    r.error("drop_ratio must be a number between 0 and 1");
  if (expr.empty()) {
    r.error("missing required field 'expr'");
  } else if (r.compiling()) {
    auto e = EntryExpr::compile(expr, true);
    if (!e.ok()) {
      r.error(e.error().text());
    } else {
      op->expr = std::move(*e);
    }
  }
  return op;
}

}  // namespace platform::processors::logstransform::internal
