// The transform functions against the published functions' expectations: percentile extraction
// (bucket interpolation of explicit and exponential histograms, the zero bucket, refusals) and span
// names after the semantic conventions.
#include "platform/processors/transform/functions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ottl/ottl.h"
#include "platform/pdata/attributes.h"

namespace platform::processors::transform {
namespace {

// A message in an arena that lives as long as the test program, as a batch's messages live in
// theirs.
template <class M>
M& fresh() {
  static const auto arena = pdata::newArena();
  return *pdata::make<M>(arena.get());
}

struct Explicit {
  const char* name;
  uint64_t count;
  std::vector<uint64_t> buckets;
  std::vector<double> bounds;
  std::optional<double> max;
  double percentile;
  double want;
};

struct Exponential {
  const char* name;
  int32_t scale;
  uint64_t count;
  std::vector<uint64_t> negative;
  uint64_t zero;
  double zeroThreshold;
  std::vector<uint64_t> positive;
  double percentile;
  double want;
};

// Runs extract_percentile_metric(percentile) on the scope's only metric; the value of the metric
// it adds.
double percentileOf(pdata::ScopeMetrics& sm, double percentile) {
  auto parser =
      ottl::Parser::make(ottl::ContextKind::Metric, functionsFor(ottl::ContextKind::Metric));
  auto st = parser->parseStatement("extract_percentile_metric(" + std::to_string(percentile) + ")");
  EXPECT_TRUE(st.ok()) << st.error().text();
  auto& resource = fresh<pdata::Resource>();
  ScopeMetricsInUse inUse(&sm);
  auto ctx =
      ottl::TransformContext::forMetric(*sm.mutable_metrics(0), *sm.mutable_scope(), resource);
  ottl::Outcome out = st->execute(ctx);
  EXPECT_TRUE(out.error.ok()) << out.error.text();
  if (sm.metrics_size() != 2 || sm.metrics(1).gauge().data_points_size() != 1) {
    ADD_FAILURE() << "no percentile metric";
    return 0;
  }
  return sm.metrics(1).gauge().data_points(0).as_double();
}

TEST(ExtractPercentileMetric, Histograms) {
  const std::vector<Explicit> cases = {
      {"p50 in the first bucket", 100, {60, 40}, {1.0}, std::nullopt, 50, 0.8333333333333334},
      {"p99 in the last bucket without max", 115, {50, 35, 50}, {1.0, 5.0}, std::nullopt, 99, 5.0},
      {"p95 in the third bucket", 115, {50, 35, 50, 15}, {1.0, 3.0, 5.0}, std::nullopt, 95, 4.0},
      {"p99 in the last bucket with max", 100, {25, 50, 25}, {100, 500}, 750.0, 99, 740.0},
      {"a single bucket", 40, {40}, {100}, std::nullopt, 75, 75.0},
      {"many buckets",
       1000,
       {50, 100, 200, 300, 200, 100, 50},
       {10, 25, 50, 100, 250, 500},
       std::nullopt,
       90,
       375.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& sm = fresh<pdata::ScopeMetrics>();
    auto* m = sm.add_metrics();
    m->set_name("h");
    auto* p = m->mutable_histogram()->add_data_points();
    p->set_count(c.count);
    for (uint64_t b : c.buckets) p->add_bucket_counts(b);
    for (double b : c.bounds) p->add_explicit_bounds(b);
    if (c.max) p->set_max(*c.max);
    EXPECT_NEAR(percentileOf(sm, c.percentile), c.want, 1e-9);
    EXPECT_EQ(sm.metrics(1).name(), "h_p" + std::to_string(static_cast<int>(c.percentile)));
  }
}

TEST(ExtractPercentileMetric, ExponentialHistograms) {
  const std::vector<Exponential> cases = {
      {"scale 0", 0, 100, {}, 0, 0, {30, 40, 30}, 50, 2.82842712474619},
      {"scale 2", 2, 210, {}, 0, 0, {20, 30, 40, 50, 30, 35, 5}, 95, 2.7592682406908096},
      {"scale -1", -1, 500, {}, 0, 0, {100, 200, 150, 40, 10}, 99, 512.0},
      {"with a zero count", 1, 120, {}, 20, 0, {40, 60}, 75, 1.6817928305074292},
      {"in negative buckets", 2, 95, {20, 30, 20}, 10, 0, {15}, 50, -1.2030250360821166},
      {"in negative buckets, scale 0",
       0,
       100,
       {15, 35, 20, 10},
       5,
       0,
       {15},
       25,
       -3.2813414240305523},
      {"in the zero bucket between both sides", 0, 100, {10}, 80, 1.0, {10}, 50, 0},
      {"in the zero bucket with positive buckets only", 0, 100, {}, 80, 1.0, {20}, 60, 0.75},
      {"in the zero bucket with negative buckets only", 0, 100, {20}, 80, 1.0, {}, 30, -0.875},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& sm = fresh<pdata::ScopeMetrics>();
    auto* m = sm.add_metrics();
    m->set_name("e");
    auto* p = m->mutable_exponential_histogram()->add_data_points();
    p->set_scale(c.scale);
    p->set_count(c.count);
    p->set_zero_count(c.zero);
    p->set_zero_threshold(c.zeroThreshold);
    for (uint64_t b : c.negative) p->mutable_negative()->add_bucket_counts(b);
    for (uint64_t b : c.positive) p->mutable_positive()->add_bucket_counts(b);
    EXPECT_NEAR(percentileOf(sm, c.percentile), c.want, 1e-9);
  }
}

TEST(ExtractPercentileMetric, RefusedPercentilesAndTypes) {
  auto parser =
      ottl::Parser::make(ottl::ContextKind::Metric, functionsFor(ottl::ContextKind::Metric));
  for (const char* text : {"extract_percentile_metric(-1.0)", "extract_percentile_metric(101.0)"}) {
    auto st = parser->parseStatement(text);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().text().find("percentile must be between 0 and 100, got"),
              std::string::npos)
        << st.error().text();
  }
  auto& sm = fresh<pdata::ScopeMetrics>();
  auto* m = sm.add_metrics();
  m->set_name("g");
  m->mutable_gauge()->add_data_points()->set_as_int(1);
  auto st = parser->parseStatement(R"(extract_percentile_metric(50.0, "_median"))");
  ASSERT_TRUE(st.ok());
  auto& resource = fresh<pdata::Resource>();
  ScopeMetricsInUse inUse(&sm);
  auto ctx = ottl::TransformContext::forMetric(*m, *sm.mutable_scope(), resource);
  EXPECT_EQ(st->execute(ctx).error.text(),
            "extract_percentile_metric requires an input metric of type Histogram or "
            "ExponentialHistogram, got Gauge");
}

using AttrValue = std::variant<std::string, int64_t, bool>;
struct Named {
  const char* name;
  pdata::SpanKind kind;
  std::string current;
  std::vector<std::pair<std::string, AttrValue>> attrs;
  std::string want;
};

// The random distribution spreads a bucket's count over the explicit buckets its range covers, in
// one draw per bucket whatever the count (which the caller gives, up to 2^64): every value lands in
// one of them, about evenly.
TEST(ConvertExponentialHistogramToHistogram, RandomSpreadsAnyCountOverTheCoveredBuckets) {
  auto parser =
      ottl::Parser::make(ottl::ContextKind::Metric, functionsFor(ottl::ContextKind::Metric));
  // The exponential bucket (1, 2] covers the bounds 1.1 to 1.9: nine buckets, not the tenth.
  auto st = parser->parseStatement(
      R"(convert_exponential_histogram_to_histogram("random", [1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9]))");
  ASSERT_TRUE(st.ok()) << st.error().text();
  for (const uint64_t count : {uint64_t{1}, uint64_t{1000}, uint64_t{1'000'000'000'000'000'000},
                               std::numeric_limits<uint64_t>::max()}) {
    SCOPED_TRACE(count);
    auto& sm = fresh<pdata::ScopeMetrics>();
    auto* m = sm.add_metrics();
    m->set_name("e");
    auto* p = m->mutable_exponential_histogram()->add_data_points();
    p->set_count(count);
    p->mutable_positive()->add_bucket_counts(count);
    auto& resource = fresh<pdata::Resource>();
    auto ctx = ottl::TransformContext::forMetric(*m, *sm.mutable_scope(), resource);
    ottl::Outcome out = st->execute(ctx);
    ASSERT_TRUE(out.error.ok()) << out.error.text();
    ASSERT_EQ(sm.metrics(0).histogram().data_points_size(), 1);
    const auto& buckets = sm.metrics(0).histogram().data_points(0).bucket_counts();
    ASSERT_EQ(buckets.size(), 10);
    EXPECT_EQ(buckets.Get(9), 0u);
    uint64_t total = 0;
    for (int i = 0; i < 9; ++i) {
      EXPECT_LE(buckets.Get(i), count - total);
      total += buckets.Get(i);
      if (count >= 1000'000'000) {
        EXPECT_NEAR(static_cast<double>(buckets.Get(i)), static_cast<double>(count) / 9,
                    static_cast<double>(count) / 1000);
      }
    }
    EXPECT_EQ(total, count);
  }
}

TEST(SetSemconvSpanName, NamesAfterTheConventions) {
  using Span = pdata::Span;
  const auto server = Span::SPAN_KIND_SERVER, client = Span::SPAN_KIND_CLIENT,
             consumer = Span::SPAN_KIND_CONSUMER, producer = Span::SPAN_KIND_PRODUCER;
  const std::vector<Named> cases = {
      {"HTTP server with method and route",
       server,
       "GET /users/123",
       {{"http.request.method", "GET"}, {"http.route", "/users/:id"}},
       "GET /users/:id"},
      {"HTTP server with the older method",
       server,
       "GET /users/123",
       {{"http.method", "GET"}, {"http.route", "/users/:id"}},
       "GET /users/:id"},
      {"HTTP server with the method alone",
       server,
       "GET /app/workspaces/7?_rsc=hn5g2",
       {{"http.method", "GET"}, {"http.target", "/app/workspaces/7?_rsc=hn5g2"}},
       "GET"},
      {"HTTP client with a URL template",
       client,
       "GET /users/123",
       {{"http.request.method", "GET"}, {"url.template", "/users/:id"}},
       "GET /users/:id"},
      {"no conventional attributes",
       client,
       "GET /users/123",
       {{"some_attribute", "x"}},
       "GET /users/123"},
      {"DB operation, namespace and collection",
       client,
       "INSERT webshop.orders",
       {{"db.system.name", "postgresql"},
        {"db.namespace", "webshop"},
        {"db.operation.name", "INSERT"},
        {"db.collection.name", "orders"}},
       "INSERT webshop.orders"},
      {"DB query summary",
       client,
       "INSERT ecommerce_db.product",
       {{"db.query.summary", "insert product"},
        {"db.operation.name", "INSERT"},
        {"db.system.name", "postgresql"}},
       "insert product"},
      {"redis: the server address",
       client,
       "HGET",
       {{"db.system", "redis"},
        {"server.address", "valkey-cart"},
        {"db.redis.database_index", int64_t{0}}},
       "valkey-cart"},
      {"DB with the older name of the namespace",
       client,
       "otel",
       {{"db.system", "postgresql"}, {"db.name", "otel"}},
       "otel"},
      {"DB operation and server address with port",
       client,
       "x",
       {{"db.operation.name", "INSERT"},
        {"db.system.name", "postgresql"},
        {"server.address", "pg"},
        {"server.port", int64_t{5432}}},
       "INSERT pg:5432"},
      {"DB system alone", client, "x", {{"db.system.name", "postgresql"}}, "postgresql"},
      {"DB stored procedure in a namespace",
       client,
       "x",
       {{"db.stored_procedure.name", "GetCustomer"},
        {"db.system.name", "postgresql"},
        {"db.namespace", "db1"}},
       "db1.GetCustomer"},
      {"gRPC service and method",
       client,
       "oteldemo.CartService/GetCart",
       {{"rpc.grpc.method", "GetCart"},
        {"rpc.grpc.service", "oteldemo.CartService"},
        {"rpc.system", "grpc"}},
       "oteldemo.CartService/GetCart"},
      {"gRPC service alone",
       server,
       "x",
       {{"rpc.grpc.service", "oteldemo.AdService"}, {"rpc.system", "grpc"}},
       "oteldemo.AdService/*"},
      {"gRPC method alone",
       server,
       "x",
       {{"rpc.grpc.method", "GetAds"}, {"rpc.system", "grpc"}},
       "GetAds"},
      {"RPC system alone", server, "x", {{"rpc.system", "grpc"}}, "grpc"},
      {"kafka receive",
       consumer,
       "orders receive",
       {{"messaging.destination.name", "orders"},
        {"messaging.operation", "receive"},
        {"messaging.system", "kafka"}},
       "receive orders"},
      {"messaging to a server with port",
       producer,
       "x",
       {{"messaging.operation", "publish"},
        {"server.address", "rabbitmq_ecommerce"},
        {"server.port", int64_t{5672}},
        {"messaging.system", "rabbitmq"}},
       "publish rabbitmq_ecommerce:5672"},
      {"messaging destination alone",
       producer,
       "x",
       {{"messaging.destination.name", "ecommerce-exchange"}, {"messaging.system", "rabbitmq"}},
       "ecommerce-exchange"},
      {"messaging system alone", producer, "x", {{"messaging.system", "rabbitmq"}}, "rabbitmq"},
      {"templated destination",
       producer,
       "x",
       {{"messaging.system", "rabbitmq"},
        {"messaging.operation.name", "send"},
        {"messaging.destination.template", "/customers/{customerId}"},
        {"messaging.destination.name", "/customers/123456"}},
       "send /customers/{customerId}"},
      {"temporary destination",
       producer,
       "x",
       {{"messaging.system", "rabbitmq"},
        {"messaging.operation.name", "send"},
        {"messaging.destination.name", "amq.gen-1"},
        {"messaging.destination.temporary", true}},
       "send (temporary)"},
      {"anonymous destination",
       producer,
       "x",
       {{"messaging.system", "rabbitmq"},
        {"messaging.operation.name", "send"},
        {"messaging.destination.name", "amq.gen-2"},
        {"messaging.destination.anonymous", true}},
       "send (anonymous)"},
  };
  auto parser = ottl::Parser::make(ottl::ContextKind::Span, functionsFor(ottl::ContextKind::Span));
  auto st = parser->parseStatement(R"(set_semconv_span_name("1.37.0", "original_span_name"))");
  ASSERT_TRUE(st.ok()) << st.error().text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& span = fresh<pdata::Span>();
    span.set_name(c.current);
    span.set_kind(c.kind);
    pdata::AttributeMap attrs(span.mutable_attributes());
    for (const auto& [k, v] : c.attrs) {
      if (const auto* s = std::get_if<std::string>(&v)) attrs.putStr(k, *s);
      if (const auto* i = std::get_if<int64_t>(&v)) attrs.putInt(k, *i);
      if (const auto* b = std::get_if<bool>(&v)) attrs.putBool(k, *b);
    }
    auto& scope = fresh<pdata::InstrumentationScope>();
    auto& resource = fresh<pdata::Resource>();
    auto ctx = ottl::TransformContext::forSpan(span, scope, resource);
    ASSERT_TRUE(st->execute(ctx).error.ok());
    EXPECT_EQ(span.name(), c.want);
    const pdata::AnyValue* original = pdata::getAttribute(span.attributes(), "original_span_name");
    if (c.want == c.current) {
      EXPECT_EQ(original, nullptr);
    } else {
      ASSERT_NE(original, nullptr);
      EXPECT_EQ(original->string_value(), c.current);
    }
  }
}

TEST(SetSemconvSpanName, RefusedArguments) {
  auto parser = ottl::Parser::make(ottl::ContextKind::Span, functionsFor(ottl::ContextKind::Span));
  EXPECT_FALSE(parser->parseStatement(R"(set_semconv_span_name("1.36.0"))").ok());
  EXPECT_FALSE(parser->parseStatement(R"(set_semconv_span_name("1.37.0", ""))").ok());
  EXPECT_TRUE(parser->parseStatement(R"(set_semconv_span_name("1.43.0"))").ok());
}

}  // namespace
}  // namespace platform::processors::transform
