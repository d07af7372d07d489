// The path tables of every context: which paths resolve (with and without prefixes, with and
// without keys), what an unknown path reports, and that each path reads and writes the field it
// names.
#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ottl/context.h"
#include "platform/ottl/functions.h"
#include "platform/ottl/ottl.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/generated.h"

namespace platform::ottl {
namespace {

// Resolves "a.b" or "a.b[k]" (one string key) or "a.b[k][j]" (two).
Result<GetSetter> resolveText(ContextKind kind, std::string text) {
  std::vector<PathKey> keys;
  while (text.size() > 3 && text.back() == ']') {
    const size_t open = text.rfind('[');
    PathKey k;
    k.s = text.substr(open + 1, text.size() - open - 2);
    keys.insert(keys.begin(), std::move(k));
    text.resize(open);
  }
  std::vector<std::string> segments;
  size_t start = 0;
  for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
    segments.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  segments.push_back(text.substr(start));
  return resolvePath(kind, segments, std::move(keys));
}

const std::vector<std::string> kResourcePaths = {"attributes", "dropped_attributes_count",
                                                 "schema_url"};
const std::vector<std::string> kScopePaths = {"name", "version", "attributes",
                                              "dropped_attributes_count", "schema_url"};
const std::vector<std::string> kLogPaths = {"attributes",
                                            "body",
                                            "body.string",
                                            "severity_number",
                                            "severity_text",
                                            "time_unix_nano",
                                            "observed_time_unix_nano",
                                            "time",
                                            "observed_time",
                                            "trace_id",
                                            "trace_id.string",
                                            "span_id",
                                            "span_id.string",
                                            "flags",
                                            "dropped_attributes_count",
                                            "event_name"};
const std::vector<std::string> kSpanPaths = {"name",
                                             "kind",
                                             "kind.string",
                                             "kind.deprecated_string",
                                             "status.code",
                                             "status.message",
                                             "trace_id",
                                             "trace_id.string",
                                             "span_id",
                                             "span_id.string",
                                             "parent_span_id",
                                             "parent_span_id.string",
                                             "trace_state",
                                             "start_time_unix_nano",
                                             "end_time_unix_nano",
                                             "start_time",
                                             "end_time",
                                             "attributes",
                                             "dropped_attributes_count",
                                             "dropped_events_count",
                                             "dropped_links_count",
                                             "flags",
                                             "status",
                                             "events",
                                             "links"};
const std::vector<std::string> kSpanEventPaths = {
    "name", "time_unix_nano", "time", "attributes", "dropped_attributes_count", "event_index"};
const std::vector<std::string> kSpanLinkPaths = {
    "trace_id",   "trace_id.string",          "span_id", "span_id.string", "trace_state",
    "attributes", "dropped_attributes_count", "flags"};
const std::vector<std::string> kMetricPaths = {
    "name",         "description", "unit",       "type", "aggregation_temporality",
    "is_monotonic", "metadata",    "data_points"};
const std::vector<std::string> kDataPointPaths = {"attributes",
                                                  "start_time_unix_nano",
                                                  "time_unix_nano",
                                                  "start_time",
                                                  "time",
                                                  "flags",
                                                  "value_double",
                                                  "value_int",
                                                  "count",
                                                  "sum",
                                                  "bucket_counts",
                                                  "explicit_bounds",
                                                  "scale",
                                                  "zero_count",
                                                  "positive.offset",
                                                  "positive.bucket_counts",
                                                  "negative.offset",
                                                  "negative.bucket_counts",
                                                  "positive",
                                                  "negative",
                                                  "exemplars",
                                                  "quantile_values"};
const std::vector<std::string> kExemplarPaths = {
    "time_unix_nano",  "time",    "double_value",   "int_value",          "trace_id",
    "trace_id.string", "span_id", "span_id.string", "filtered_attributes"};

// Paths whose last segment takes keys (a span's trace state does, a span link's does not).
bool takesKeys(ContextKind kind, const std::string& path) {
  if (path.ends_with("trace_state")) return kind != ContextKind::SpanLink;
  for (std::string_view end : {"attributes", "cache", "metadata", "body"}) {
    if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0)
      return true;
  }
  return false;
}

struct Layout {
  ContextKind kind;
  std::vector<std::string> prefixes;
  const std::vector<std::string>* own;
  std::vector<std::pair<std::vector<std::string>, const std::vector<std::string>*>> parents;
};

std::vector<Layout> layouts() {
  const std::pair<std::vector<std::string>, const std::vector<std::string>*> res = {
      {"resource"}, &kResourcePaths};
  const std::pair<std::vector<std::string>, const std::vector<std::string>*> sc = {
      {"scope", "instrumentation_scope"}, &kScopePaths};
  return {
      {ContextKind::Resource, {"resource"}, &kResourcePaths, {}},
      {ContextKind::Scope, {"scope", "instrumentation_scope"}, &kScopePaths, {res}},
      {ContextKind::Log, {"log"}, &kLogPaths, {res, sc}},
      {ContextKind::Span, {"span"}, &kSpanPaths, {res, sc}},
      {ContextKind::SpanEvent, {"spanevent"}, &kSpanEventPaths, {res, sc, {{"span"}, &kSpanPaths}}},
      {ContextKind::SpanLink, {"spanlink"}, &kSpanLinkPaths, {res, sc, {{"span"}, &kSpanPaths}}},
      {ContextKind::Metric, {"metric"}, &kMetricPaths, {res, sc}},
      {ContextKind::DataPoint,
       {"datapoint"},
       &kDataPointPaths,
       {res, sc, {{"metric"}, &kMetricPaths}}},
      {ContextKind::Exemplar,
       {"exemplar"},
       &kExemplarPaths,
       {res, sc, {{"metric"}, &kMetricPaths}, {{"datapoint"}, &kDataPointPaths}}},
  };
}

TEST(ContextPaths, EveryPathResolvesWithAndWithoutItsPrefix) {
  for (const Layout& l : layouts()) {
    const std::string ctx(contextName(l.kind));
    std::vector<std::string> own = *l.own;
    own.push_back("cache");
    for (const std::string& p : own) {
      std::vector<std::string> forms = {p};
      for (const auto& prefix : l.prefixes) forms.push_back(prefix + "." + p);
      for (const std::string& f : forms) {
        auto gs = resolveText(l.kind, f);
        ASSERT_TRUE(gs.ok()) << ctx << ": " << f << ": " << gs.error().text();
        EXPECT_EQ(gs->setter == nullptr, p == "event_index") << ctx << ": " << f;
        auto keyed = resolveText(l.kind, f + "[k]");
        if (takesKeys(l.kind, p)) {
          EXPECT_TRUE(keyed.ok()) << ctx << ": " << f << "[k]";
        } else {
          ASSERT_FALSE(keyed.ok()) << ctx << ": " << f << "[k]";
          EXPECT_EQ(keyed.error().text(), "path \"" + f + "\" does not support keys");
        }
      }
    }
    for (const auto& [prefixes, paths] : l.parents) {
      for (const auto& prefix : prefixes) {
        // Resources, scopes, spans and metrics are also readable as a whole.
        if (prefix != "datapoint") {
          auto whole = resolveText(l.kind, prefix);
          EXPECT_TRUE(whole.ok()) << ctx << ": " << prefix << ": " << whole.error().text();
        }
        for (const std::string& p : *paths) {
          auto gs = resolveText(l.kind, prefix + "." + p);
          EXPECT_TRUE(gs.ok()) << ctx << ": " << prefix << "." << p << ": " << gs.error().text();
        }
      }
    }
  }
}

TEST(ContextPaths, RefusalsNameTheSegmentAndTheContext) {
  struct Case {
    ContextKind kind;
    const char* path;
    const char* segment;  // the segment the refusal names
    const char* context;  // and the context
  };
  const Case cases[] = {
      {ContextKind::Log, "nosuch", "nosuch", "log"},
      {ContextKind::Log, "log", "log", "log"},
      {ContextKind::Log, "log.nosuch", "nosuch", "log"},
      {ContextKind::Log, "resource.cache", "cache", "resource"},
      {ContextKind::Log, "resource.name", "name", "resource"},
      {ContextKind::Log, "scope.cache", "cache", "instrumentation scope"},
      {ContextKind::Log, "cache.x", "cache", "log"},
      {ContextKind::Log, "body.string.x", "body", "log"},
      {ContextKind::Log, "span.name", "span", "log"},
      {ContextKind::Resource, "scope.name", "scope", "resource"},
      {ContextKind::Resource, "nosuch", "nosuch", "resource"},
      {ContextKind::Scope, "nosuch", "nosuch", "instrumentation scope"},
      {ContextKind::SpanEvent, "nosuch", "nosuch", "span event"},
      {ContextKind::SpanEvent, "spanevent", "spanevent", "span event"},
      {ContextKind::SpanEvent, "span.status.nosuch", "status", "span"},
      {ContextKind::SpanLink, "spanlink", "spanlink", "span link"},
      {ContextKind::SpanLink, "spanlink.name", "name", "span link"},
      {ContextKind::SpanLink, "spanevent.name", "spanevent", "span link"},
      {ContextKind::Exemplar, "exemplar.value_int", "value_int", "exemplar"},
      {ContextKind::Exemplar, "datapoint", "datapoint", "exemplar"},
      {ContextKind::Exemplar, "log.body", "log", "exemplar"},
      {ContextKind::SpanEvent, "span.cache", "cache", "span"},
      {ContextKind::SpanEvent, "span.event_index", "event_index", "span"},
      {ContextKind::SpanEvent, "spanevent.span.name", "span", "span event"},
      {ContextKind::Metric, "nosuch", "nosuch", "metric"},
      {ContextKind::Metric, "attributes", "attributes", "metric"},
      {ContextKind::Metric, "datapoint.value_int", "datapoint", "metric"},
      {ContextKind::DataPoint, "metric.cache", "cache", "metric"},
      {ContextKind::DataPoint, "negative.scale", "negative", "datapoint"},
      {ContextKind::DataPoint, "dropped_attributes_count", "dropped_attributes_count", "datapoint"},
      {ContextKind::DataPoint, "datapoint", "datapoint", "datapoint"},
      {ContextKind::DataPoint, "exemplar.time", "exemplar", "datapoint"},
  };
  for (const Case& c : cases) {
    auto gs = resolveText(c.kind, c.path);
    ASSERT_FALSE(gs.ok()) << contextName(c.kind) << ": " << c.path;
    EXPECT_EQ(gs.error().text(),
              absl::StrCat("segment \"", c.segment, "\" from path \"", c.path,
                           "\" is not a valid path for the ", c.context, " context"))
        << contextName(c.kind) << ": " << c.path;
  }
  EXPECT_EQ(resolveText(ContextKind::Span, "trace_state[a][b]").error().text(),
            "path \"trace_state\" does not support keys");
  EXPECT_EQ(resolvePath(ContextKind::Log, {}, {}).error().text(), "empty path");
}

// Each path writes the field it names, and reads it back.
class ContextFields : public ::testing::Test {
 protected:
  enum class Point { Number, Histogram, Exponential, Summary };
  enum class Item { Resource, Scope, Log, Span, Event, Metric, Point, Link, Exemplar };

  struct Case {
    ContextKind kind;
    const char* path;
    const char* value;
    Item item;
    const char* written;  // text the item's debug form then contains
    bool readBack = true;
    Point point = Point::Number;
  };

  // A message of the batch as the generated class reads its encoding.
  template <class Gen, class M>
  static Gen generated(const M& m) {
    Gen g;
    EXPECT_TRUE(g.ParseFromString(pdata::identityKey(m)));
    return g;
  }

  std::string pointText(Point p) const {
    switch (p) {
      case Point::Number:
        return generated<pdata::gen::Metric>(numberMetric).gauge().data_points(0).ShortDebugString();
      case Point::Histogram:
        return generated<pdata::gen::Metric>(histogramMetric)
            .histogram()
            .data_points(0)
            .ShortDebugString();
      case Point::Exponential:
        return generated<pdata::gen::Metric>(exponentialMetric)
            .exponential_histogram()
            .data_points(0)
            .ShortDebugString();
      case Point::Summary:
        return generated<pdata::gen::Metric>(summaryMetric)
            .summary()
            .data_points(0)
            .ShortDebugString();
    }
    return "";
  }

  std::string textOf(Item item, Point point) {
    switch (item) {
      case Item::Resource:
        return generated<pdata::gen::Resource>(resource).ShortDebugString();
      case Item::Scope:
        return generated<pdata::gen::InstrumentationScope>(scope).ShortDebugString();
      case Item::Log:
        return generated<pdata::gen::LogRecord>(log).ShortDebugString();
      case Item::Span:
        return generated<pdata::gen::Span>(span).ShortDebugString();
      case Item::Event:
        return generated<pdata::gen::Span>(span).events(0).ShortDebugString();
      case Item::Metric:
        return generated<pdata::gen::Metric>(metric).ShortDebugString();
      case Item::Point:
        return pointText(point);
      case Item::Link:
        return generated<pdata::gen::Span>(span).links(0).ShortDebugString();
      case Item::Exemplar:
        return generated<pdata::gen::Metric>(numberMetric)
            .gauge()
            .data_points(0)
            .exemplars(0)
            .ShortDebugString();
    }
    return "";
  }

  TransformContext contextFor(const Case& c) {
    const TransformContext::DataPoint points[] = {number, histogram, exponential, summary};
    switch (c.kind) {
      case ContextKind::Resource:
        return TransformContext::forResource(resource);
      case ContextKind::Scope:
        return TransformContext::forScope(scope, resource);
      case ContextKind::Log:
        return TransformContext::forLog(log, scope, resource);
      case ContextKind::Span:
        return TransformContext::forSpan(span, scope, resource);
      case ContextKind::SpanEvent:
        return TransformContext::forSpanEvent(*span.mutable_events()->Mutable(0), 0, span, scope,
                                              resource);
      case ContextKind::SpanLink:
        return TransformContext::forSpanLink(*span.mutable_links()->Mutable(0), span, scope,
                                             resource);
      case ContextKind::Exemplar:
        return TransformContext::forExemplar(*number->mutable_exemplars()->Mutable(0), number,
                                             metric, scope, resource);
      case ContextKind::Metric:
        return TransformContext::forMetric(metric, scope, resource);
      case ContextKind::DataPoint:
        return TransformContext::forDataPoint(points[static_cast<int>(c.point)], metric, scope,
                                              resource);
    }
    return TransformContext();
  }

  void check(const Case& c) {
    resource.Clear();
    scope.Clear();
    log.Clear();
    span.Clear();
    span.add_events();
    span.add_links();
    metric.Clear();
    metric.mutable_sum();
    numberMetric.Clear();
    number = numberMetric.mutable_gauge()->add_data_points();
    number->add_exemplars();
    histogramMetric.Clear();
    histogram = histogramMetric.mutable_histogram()->add_data_points();
    exponentialMetric.Clear();
    exponential = exponentialMetric.mutable_exponential_histogram()->add_data_points();
    summaryMetric.Clear();
    summary = summaryMetric.mutable_summary()->add_data_points();
    const std::string what = std::string(contextName(c.kind)) + ": " + c.path;
    auto p = Parser::make(c.kind, standardFunctions(c.kind));
    ASSERT_TRUE(p.ok());
    auto st = p->parseStatement(absl::StrCat("set(", c.path, ", ", c.value, ")"));
    ASSERT_TRUE(st.ok()) << what << ": " << st.error().text();
    auto ctx = contextFor(c);
    Outcome out = st->execute(ctx);
    ASSERT_FALSE(out.error) << what << ": " << out.error.text();
    EXPECT_NE(textOf(c.item, c.point).find(c.written), std::string::npos)
        << what << ": " << textOf(c.item, c.point);
    if (!c.readBack) return;
    auto read = p->parseCondition(absl::StrCat(c.path, " == ", c.value));
    ASSERT_TRUE(read.ok()) << what << ": " << read.error().text();
    auto held = read->eval(ctx);
    ASSERT_TRUE(held.ok()) << what << ": " << held.error().text();
    EXPECT_TRUE(*held) << what;
  }

  // The items live in one arena, as a batch's do; each point is the one point of a metric of its
  // kind.
  template <class M>
  M& make() {
    return *pdata::make<M>(arena.get());
  }
  std::shared_ptr<pdata::Arena> arena = pdata::newArena();
  pdata::Resource& resource = make<pdata::Resource>();
  pdata::InstrumentationScope& scope = make<pdata::InstrumentationScope>();
  pdata::LogRecord& log = make<pdata::LogRecord>();
  pdata::Span& span = make<pdata::Span>();
  pdata::Metric& metric = make<pdata::Metric>();
  pdata::Metric& numberMetric = make<pdata::Metric>();
  pdata::Metric& histogramMetric = make<pdata::Metric>();
  pdata::Metric& exponentialMetric = make<pdata::Metric>();
  pdata::Metric& summaryMetric = make<pdata::Metric>();
  pdata::NumberDataPoint* number = nullptr;
  pdata::HistogramDataPoint* histogram = nullptr;
  pdata::ExponentialHistogramDataPoint* exponential = nullptr;
  pdata::SummaryDataPoint* summary = nullptr;
};

TEST_F(ContextFields, EachPathReadsAndWritesItsOwnField) {
  using K = ContextKind;
  const char* kTrace = R"("4142434445464748494a4b4c4d4e4f50")";
  const char* kSpanId = R"("6162636465666768")";
  const Case cases[] = {
      {K::Resource, "attributes[\"k\"]", "\"v\"", Item::Resource,
       R"(attributes { key: "k" value { string_value: "v" } })"},
      {K::Resource, "dropped_attributes_count", "7", Item::Resource, "dropped_attributes_count: 7"},
      {K::Log, "resource.dropped_attributes_count", "7", Item::Resource,
       "dropped_attributes_count: 7"},
      {K::Scope, "name", "\"n\"", Item::Scope, R"(name: "n")"},
      {K::Scope, "version", "\"v\"", Item::Scope, R"(version: "v")"},
      {K::Scope, "dropped_attributes_count", "7", Item::Scope, "dropped_attributes_count: 7"},
      {K::Span, "scope.attributes[\"k\"]", "1", Item::Scope,
       R"(attributes { key: "k" value { int_value: 1 } })"},
      {K::Log, "attributes[\"k\"]", "\"v\"", Item::Log,
       R"(attributes { key: "k" value { string_value: "v" } })"},
      {K::Log, "body", "\"b\"", Item::Log, R"(body { string_value: "b" })"},
      {K::Log, "body.string", "\"b\"", Item::Log, R"(body { string_value: "b" })"},
      {K::Log, "severity_number", "9", Item::Log, "severity_number: SEVERITY_NUMBER_INFO"},
      {K::Log, "severity_text", "\"W\"", Item::Log, R"(severity_text: "W")"},
      {K::Log, "event_name", "\"e\"", Item::Log, R"(event_name: "e")"},
      {K::Log, "time_unix_nano", "7", Item::Log, "time_unix_nano: 7"},
      {K::Log, "observed_time_unix_nano", "7", Item::Log, "observed_time_unix_nano: 7"},
      {K::Log, "time", "Unix(0, 8)", Item::Log, "time_unix_nano: 8"},
      {K::Log, "observed_time", "Unix(0, 8)", Item::Log, "observed_time_unix_nano: 8"},
      {K::Log, "flags", "7", Item::Log, "flags: 7"},
      {K::Log, "dropped_attributes_count", "7", Item::Log, "dropped_attributes_count: 7"},
      {K::Log, "trace_id.string", kTrace, Item::Log, R"(trace_id: "ABCDEFGHIJKLMNOP")"},
      {K::Log, "span_id.string", kSpanId, Item::Log, R"(span_id: "abcdefgh")"},
      {K::Log, "trace_id", "TraceID(0x4142434445464748494a4b4c4d4e4f50)", Item::Log,
       R"(trace_id: "ABCDEFGHIJKLMNOP")"},
      {K::Log, "span_id", "SpanID(0x6162636465666768)", Item::Log, R"(span_id: "abcdefgh")"},
      {K::Span, "name", "\"n\"", Item::Span, R"(name: "n")"},
      {K::Span, "kind", "3", Item::Span, "kind: SPAN_KIND_CLIENT"},
      {K::Span, "kind.string", "\"Server\"", Item::Span, "kind: SPAN_KIND_SERVER"},
      {K::Span, "kind.deprecated_string", "\"SPAN_KIND_PRODUCER\"", Item::Span,
       "kind: SPAN_KIND_PRODUCER"},
      {K::Span, "status.code", "2", Item::Span, "status { code: STATUS_CODE_ERROR }"},
      {K::Span, "status.message", "\"m\"", Item::Span, R"(status { message: "m" })"},
      {K::Span, "trace_id.string", kTrace, Item::Span, R"(trace_id: "ABCDEFGHIJKLMNOP")"},
      {K::Span, "span_id.string", kSpanId, Item::Span, R"(span_id: "abcdefgh")"},
      {K::Span, "parent_span_id.string", kSpanId, Item::Span, R"(parent_span_id: "abcdefgh")"},
      {K::Span, "parent_span_id", "SpanID(0x6162636465666768)", Item::Span,
       R"(parent_span_id: "abcdefgh")"},
      {K::Span, "trace_state", "\"a=b\"", Item::Span, R"(trace_state: "a=b")"},
      {K::Span, "trace_state[\"k\"]", "\"v\"", Item::Span, R"(trace_state: "k=v")"},
      {K::Span, "start_time_unix_nano", "7", Item::Span, "start_time_unix_nano: 7"},
      {K::Span, "end_time_unix_nano", "7", Item::Span, "end_time_unix_nano: 7"},
      {K::Span, "start_time", "Unix(0, 8)", Item::Span, "start_time_unix_nano: 8"},
      {K::Span, "end_time", "Unix(0, 8)", Item::Span, "end_time_unix_nano: 8"},
      {K::Span, "attributes[\"k\"]", "1", Item::Span,
       R"(attributes { key: "k" value { int_value: 1 } })"},
      {K::Span, "dropped_attributes_count", "7", Item::Span, "dropped_attributes_count: 7"},
      {K::Span, "dropped_events_count", "7", Item::Span, "dropped_events_count: 7"},
      {K::Span, "dropped_links_count", "7", Item::Span, "dropped_links_count: 7"},
      {K::Span, "flags", "7", Item::Span, "flags: 7"},
      {K::SpanEvent, "name", "\"e\"", Item::Event, R"(name: "e")"},
      {K::SpanEvent, "time_unix_nano", "7", Item::Event, "time_unix_nano: 7"},
      {K::SpanEvent, "time", "Unix(0, 8)", Item::Event, "time_unix_nano: 8"},
      {K::SpanEvent, "attributes[\"k\"]", "1", Item::Event,
       R"(attributes { key: "k" value { int_value: 1 } })"},
      {K::SpanEvent, "dropped_attributes_count", "7", Item::Event, "dropped_attributes_count: 7"},
      {K::SpanEvent, "span.dropped_attributes_count", "7", Item::Span,
       "dropped_attributes_count: 7"},
      {K::Metric, "name", "\"m\"", Item::Metric, R"(name: "m")"},
      {K::Metric, "description", "\"d\"", Item::Metric, R"(description: "d")"},
      {K::Metric, "unit", "\"u\"", Item::Metric, R"(unit: "u")"},
      {K::Metric, "metadata[\"k\"]", "1", Item::Metric,
       R"(metadata { key: "k" value { int_value: 1 } })"},
      {K::Metric, "aggregation_temporality", "1", Item::Metric,
       "aggregation_temporality: AGGREGATION_TEMPORALITY_DELTA"},
      {K::Metric, "is_monotonic", "true", Item::Metric, "is_monotonic: true"},
      {K::DataPoint, "metric.unit", "\"u\"", Item::Metric, R"(unit: "u")"},
      {K::DataPoint, "attributes[\"k\"]", "1", Item::Point,
       R"(attributes { key: "k" value { int_value: 1 } })"},
      {K::DataPoint, "value_int", "7", Item::Point, "as_int: 7"},
      {K::DataPoint, "value_double", "1.5", Item::Point, "as_double: 1.5"},
      {K::DataPoint, "start_time_unix_nano", "7", Item::Point, "start_time_unix_nano: 7"},
      {K::DataPoint, "time_unix_nano", "7", Item::Point, "time_unix_nano: 7"},
      {K::DataPoint, "start_time", "Unix(0, 8)", Item::Point, "start_time_unix_nano: 8"},
      {K::DataPoint, "time", "Unix(0, 8)", Item::Point, "time_unix_nano: 8"},
      {K::DataPoint, "flags", "1", Item::Point, "flags: 1"},
      {K::DataPoint, "time_unix_nano", "7", Item::Point, "time_unix_nano: 7", true,
       Point::Histogram},
      {K::DataPoint, "flags", "1", Item::Point, "flags: 1", true, Point::Histogram},
      {K::DataPoint, "attributes[\"k\"]", "1", Item::Point,
       R"(attributes { key: "k" value { int_value: 1 } })", true, Point::Histogram},
      {K::DataPoint, "count", "7", Item::Point, "count: 7", true, Point::Histogram},
      {K::DataPoint, "sum", "1.5", Item::Point, "sum: 1.5", true, Point::Histogram},
      {K::DataPoint, "bucket_counts", "[1, 2]", Item::Point, "bucket_counts: 1 bucket_counts: 2",
       false, Point::Histogram},
      {K::DataPoint, "explicit_bounds", "[0.5]", Item::Point, "explicit_bounds: 0.5", false,
       Point::Histogram},
      {K::DataPoint, "start_time", "Unix(0, 8)", Item::Point, "start_time_unix_nano: 8", true,
       Point::Exponential},
      {K::DataPoint, "count", "7", Item::Point, "count: 7", true, Point::Exponential},
      {K::DataPoint, "sum", "1.5", Item::Point, "sum: 1.5", true, Point::Exponential},
      {K::DataPoint, "scale", "3", Item::Point, "scale: 3", true, Point::Exponential},
      {K::DataPoint, "zero_count", "7", Item::Point, "zero_count: 7", true, Point::Exponential},
      {K::DataPoint, "positive.offset", "2", Item::Point, "positive { offset: 2 }", true,
       Point::Exponential},
      {K::DataPoint, "negative.offset", "2", Item::Point, "negative { offset: 2 }", true,
       Point::Exponential},
      {K::DataPoint, "positive.bucket_counts", "[4]", Item::Point, "positive { bucket_counts: 4 }",
       false, Point::Exponential},
      {K::DataPoint, "negative.bucket_counts", "[4]", Item::Point, "negative { bucket_counts: 4 }",
       false, Point::Exponential},
      {K::DataPoint, "time", "Unix(0, 8)", Item::Point, "time_unix_nano: 8", true, Point::Summary},
      {K::DataPoint, "count", "7", Item::Point, "count: 7", true, Point::Summary},
      {K::DataPoint, "sum", "1.5", Item::Point, "sum: 1.5", true, Point::Summary},
      {K::DataPoint, "flags", "1", Item::Point, "flags: 1", true, Point::Summary},
      {K::SpanLink, "spanlink.trace_id.string", kTrace, Item::Link,
       R"(trace_id: "ABCDEFGHIJKLMNOP")"},
      {K::SpanLink, "spanlink.span_id", "SpanID(0x6162636465666768)", Item::Link,
       R"(span_id: "abcdefgh")"},
      {K::SpanLink, "spanlink.trace_state", "\"a=b\"", Item::Link, R"(trace_state: "a=b")"},
      {K::SpanLink, "spanlink.attributes[\"k\"]", "1", Item::Link,
       R"(attributes { key: "k" value { int_value: 1 } })"},
      {K::SpanLink, "spanlink.dropped_attributes_count", "7", Item::Link,
       "dropped_attributes_count: 7"},
      {K::SpanLink, "spanlink.flags", "7", Item::Link, "flags: 7"},
      {K::SpanLink, "span.name", "\"n\"", Item::Span, R"(name: "n")"},
      {K::Exemplar, "exemplar.time_unix_nano", "7", Item::Exemplar, "time_unix_nano: 7"},
      {K::Exemplar, "exemplar.time", "Unix(0, 8)", Item::Exemplar, "time_unix_nano: 8"},
      {K::Exemplar, "exemplar.double_value", "1.5", Item::Exemplar, "as_double: 1.5"},
      {K::Exemplar, "exemplar.int_value", "7", Item::Exemplar, "as_int: 7"},
      {K::Exemplar, "exemplar.trace_id", "TraceID(0x4142434445464748494a4b4c4d4e4f50)",
       Item::Exemplar, R"(trace_id: "ABCDEFGHIJKLMNOP")"},
      {K::Exemplar, "exemplar.span_id.string", kSpanId, Item::Exemplar, R"(span_id: "abcdefgh")"},
      {K::Exemplar, "exemplar.filtered_attributes[\"k\"]", "1", Item::Exemplar,
       R"(filtered_attributes { key: "k" value { int_value: 1 } })"},
      {K::Exemplar, "datapoint.value_int", "7", Item::Point, "as_int: 7"},
      {K::Exemplar, "metric.name", "\"m\"", Item::Metric, R"(name: "m")"},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace platform::ottl
