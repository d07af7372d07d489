// Test support for the count processors: one processor of the given type with a recorded route
// "r", a recording next consumer, a logger into memory and a clock the test moves.
#pragma once

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "components/internal/countprocessor/processor.h"
#include "platform/clock/clocktest/fake_clock.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/slices.h"

namespace morvex::components::countprocessor::counttest {

namespace componenttest = platform::component::componenttest;

template <class Processor, class Config>
struct Harness {
  using Batch = typename Processor::Batch;

  std::shared_ptr<componenttest::Recorder> route = std::make_shared<componenttest::Recorder>();
  std::shared_ptr<componenttest::Recorder> next = std::make_shared<componenttest::Recorder>();
  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  std::shared_ptr<platform::clock::clocktest::FakeClock> clock =
      std::make_shared<platform::clock::clocktest::FakeClock>();
  routereceiver::RouteTable routes{{{"r", {.name = "r", .metricConsumer = route}}}};
  std::shared_ptr<Processor> p;

  // The processor of the settings (with the route "r"), handing to `table` when given.
  explicit Harness(std::string_view yaml, const routereceiver::RouteTable* table = nullptr) {
    Config cfg;
    platform::Error e = componenttest::unmarshalYaml(cfg, yaml);
    EXPECT_TRUE(e.ok()) << e.text();
    cfg.Route = "r";
    component::ProcessorSettings set;
    set.telemetry.logger = log::Logger::create(log::Level::Debug, sink);
    set.clock = clock;
    auto made = Processor::create(set, cfg, table ? *table : routes, next);
    EXPECT_TRUE(made.ok()) << made.error().text();
    if (made.ok()) p = *made;
  }

  // Feeds the batch written as OTLP/JSON and checks that it went on unchanged.
  void feed(std::string_view json) {
    auto arena = std::make_shared<pdata::Arena>();
    Result<Batch> batch = [&]() -> Result<Batch> {
      if constexpr (std::is_same_v<Batch, pdata::LogsData>) {
        return platform::otlpjson::decodeLogs(json, arena);
      } else if constexpr (std::is_same_v<Batch, pdata::MetricsData>) {
        return platform::otlpjson::decodeMetrics(json, arena);
      } else {
        return platform::otlpjson::decodeTraces(json, arena);
      }
    }();
    ASSERT_TRUE(batch.ok()) << batch.error().text();
    const std::string before = pdata::identityKey(**batch);
    ASSERT_TRUE(p->consume(RequestContext::background(), std::move(*batch)).ok());
    EXPECT_EQ(pdata::identityKey(*forwarded().back()), before) << "forwarded unchanged";
  }

  const std::vector<Batch>& forwarded() const {
    if constexpr (std::is_same_v<Batch, pdata::LogsData>) {
      return next->logs;
    } else if constexpr (std::is_same_v<Batch, pdata::MetricsData>) {
      return next->metrics;
    } else {
      return next->traces;
    }
  }

  // Per flushed resource: "<resource attributes> <attribute set>=<count> ..." as JSON texts, after
  // checking the metric name, unit, scope name and that each point is dated at the clock's time.
  std::vector<std::string> flushed(std::string_view metricName, std::string_view unit,
                                   std::string_view scope) const {
    auto text = [](const pdata::KeyValues& kvs) {
      auto arena = pdata::newArena();
      pdata::AnyValue& v = *pdata::make<pdata::AnyValue>(arena.get());
      pdata::copyTo(kvs, v.mutable_kvlist_value()->mutable_values());
      return pdata::asText(v);
    };
    std::vector<std::string> out;
    for (const auto& md : route->metrics) {
      for (const auto& rm : md->resource_metrics()) {
        std::string line = text(rm.resource().attributes());
        EXPECT_EQ(rm.scope_metrics(0).scope().name(), scope);
        for (const auto& m : rm.scope_metrics(0).metrics()) {
          EXPECT_EQ(m.name(), metricName);
          EXPECT_EQ(m.unit(), unit);
          const auto& point = m.gauge().data_points(0);
          EXPECT_EQ(point.time_unix_nano(), static_cast<uint64_t>(absl::ToUnixNanos(clock->now())));
          absl::StrAppend(&line, " ", text(point.attributes()), "=", point.as_int());
        }
        out.push_back(line);
      }
    }
    return out;
  }

  std::vector<std::string> messages() const {
    return componenttest::logField(sink->lines(), "message");
  }
};

}  // namespace morvex::components::countprocessor::counttest
