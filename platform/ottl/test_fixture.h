// Shared set-up for the engine's tests: one log record (with resource and scope), a span with an
// event and a link, and a gauge metric whose point has an exemplar, plus helpers to run texts on
// them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ottl/functions.h"
#include "platform/ottl/ottl.h"
#include "platform/pdata/convert.h"

namespace platform::ottl::testing {

inline void putStr(KeyValues* kvs, const std::string& k, const std::string& v) {
  pdata::AttributeMap(kvs).putStr(k, v);
}

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pdata::AttributeMap res(resource.mutable_attributes());
    res.putStr("service.name", "auth");
    res.putInt("pid", 42);
    scope.set_name("lib");
    scope.set_version("1.2");
    pdata::AttributeMap(scope.mutable_attributes()).putStr("scope.key", "s");

    pdata::AttributeMap attrs(log.mutable_attributes());
    attrs.putStr("level", "error");
    attrs.putInt("n", 5);
    attrs.putDouble("ratio", 0.5);
    attrs.putBool("flag", true);
    attrs.putBytes("raw", std::string("\x01\x02", 2));
    auto* nested = attrs.put("nested")->mutable_kvlist_value()->mutable_values();
    pdata::AttributeMap(nested).putStr("inner", "v");
    auto* list = attrs.put("list")->mutable_array_value()->mutable_values();
    list->Add()->set_string_value("a");
    list->Add()->set_int_value(2);
    log.mutable_body()->set_string_value("Failed to connect");
    log.set_severity_number(pdata::SeverityNumber(17));
    log.set_severity_text("ERROR");
    log.set_time_unix_nano(1700000000000000000ull);
    log.set_trace_id(
        std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16));
    log.set_span_id(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));

    span.set_name("GET /users");
    span.set_kind(pdata::SpanKind(2));
    span.mutable_status()->set_code(pdata::StatusCode(2));
    span.set_start_time_unix_nano(1000);
    span.set_end_time_unix_nano(5000000);
    pdata::AttributeMap(span.mutable_attributes()).putStr("http.method", "GET");
    event = span.add_events();
    event->set_name("exception");
    pdata::AttributeMap(event->mutable_attributes()).putStr("exception.type", "IOError");
    link = span.add_links();
    link->set_trace_state("k=v");
    pdata::AttributeMap(link->mutable_attributes()).putStr("link.kind", "follows");

    metric.set_name("cpu");
    metric.set_unit("1");
    point = metric.mutable_gauge()->add_data_points();
    point->set_as_int(7);
    pdata::AttributeMap(point->mutable_attributes()).putStr("core", "0");
    exemplar = point->add_exemplars();
    exemplar->set_as_double(1.5);
    pdata::AttributeMap(exemplar->mutable_filtered_attributes()).putStr("user", "u1");
  }

  TransformContext logCtx() { return TransformContext::forLog(log, scope, resource); }
  TransformContext spanCtx() { return TransformContext::forSpan(span, scope, resource); }
  TransformContext eventCtx() {
    return TransformContext::forSpanEvent(*event, 0, span, scope, resource);
  }
  TransformContext metricCtx() { return TransformContext::forMetric(metric, scope, resource); }
  TransformContext pointCtx() {
    return TransformContext::forDataPoint(point, metric, scope, resource);
  }
  TransformContext ctxFor(ContextKind k) {
    switch (k) {
      case ContextKind::Span:
        return spanCtx();
      case ContextKind::SpanEvent:
        return eventCtx();
      case ContextKind::SpanLink:
        return TransformContext::forSpanLink(*link, span, scope, resource);
      case ContextKind::Exemplar:
        return TransformContext::forExemplar(*exemplar, point, metric, scope, resource);
      case ContextKind::Metric:
        return metricCtx();
      case ContextKind::DataPoint:
        return pointCtx();
      case ContextKind::Resource:
        return TransformContext::forResource(resource);
      case ContextKind::Scope:
        return TransformContext::forScope(scope, resource);
      default:
        return logCtx();
    }
  }

  static Parser parser(ContextKind k = ContextKind::Log) {
    auto p = Parser::make(k, standardFunctions(k));
    EXPECT_TRUE(p.ok());
    return std::move(*p);
  }

  // Runs one statement on the context of its kind; returns the error text ("" when none).
  std::string run(const std::string& text, ContextKind k = ContextKind::Log) {
    auto st = parser(k).parseStatement(text);
    if (!st.ok()) return "parse: " + st.error().text();
    auto ctx = ctxFor(k);
    Outcome out = st->execute(ctx);
    return out.error ? out.error.text() : "";
  }

  // Evaluates a condition: "true", "false" or "error: ...".
  std::string cond(const std::string& text, ContextKind k = ContextKind::Log) {
    auto c = parser(k).parseCondition(text);
    if (!c.ok()) return "parse: " + c.error().text();
    auto ctx = ctxFor(k);
    auto r = c->eval(ctx);
    if (!r.ok()) return "error: " + r.error().text();
    return *r ? "true" : "false";
  }

  // Evaluates a value expression and renders it as JSON (or "error: ...").
  std::string eval(const std::string& text, ContextKind k = ContextKind::Log) {
    auto e = parser(k).parseValueExpression(text);
    if (!e.ok()) return "parse: " + e.error().text();
    auto ctx = ctxFor(k);
    auto r = e->eval(ctx);
    if (!r.ok()) return "error: " + r.error().text();
    return render(*r);
  }

  static std::string render(const Value& v) {
    if (v.isTime()) return "time:" + std::to_string(absl::ToUnixNanos(v.asTime()));
    if (v.isDuration())
      return "duration:" + std::to_string(absl::ToInt64Nanoseconds(v.asDuration()));
    std::string out;
    if (!pdata::appendJson(out, toDynamic(v))) return "<unencodable>";
    if (v.isBytes()) return "bytes:" + out;
    return out;
  }

  std::string attr(const std::string& key) {
    const AnyValue* v = pdata::getAttribute(log.attributes(), key);
    if (v == nullptr) return "<absent>";
    std::string out;
    pdata::appendJson(out, *v);
    return out;
  }

  // The items live in one arena, as a batch's do: one read from a small text, whose first block
  // has little room beyond what the items take, so that what statements store is allocated (and
  // counted by a request's budget) as they store it.
  template <class M>
  M& make() {
    return *pdata::make<M>(arena.get());
  }

  std::shared_ptr<pdata::Arena> arena = pdata::newArena(1);
  pdata::Resource& resource = make<pdata::Resource>();
  pdata::InstrumentationScope& scope = make<pdata::InstrumentationScope>();
  pdata::LogRecord& log = make<pdata::LogRecord>();
  pdata::Span& span = make<pdata::Span>();
  pdata::SpanEvent* event = nullptr;
  pdata::SpanLink* link = nullptr;
  pdata::Metric& metric = make<pdata::Metric>();
  pdata::NumberDataPoint* point = nullptr;
  pdata::Exemplar* exemplar = nullptr;
};

}  // namespace platform::ottl::testing
