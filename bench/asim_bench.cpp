// The ASIM standardization processor over 100,000 network-flow log records, each rebuilt as a row
// of "ASimNetworkSessionLogs" by one event mapping of 20 field mappings (texts, integers, longs,
// booleans, reals and date-times converted to their column types, runtime validation on), beside
// the pass-through "nop" processor as the baseline of the same run. "per_record" is the time for
// one record; the batch copy that each iteration starts from is not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/processor_run.h"
#include "components/processor/asimstandardizationprocessor/factory.h"
#include "platform/component/component.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/nop/factory.h"

namespace {

namespace component = platform::component;
namespace pdata = platform::pdata;

constexpr int kRecords = 100000;

pdata::LogsData makeLogs() {
  static const char* const kActions[] = {"Allow", "Deny"};
  pdata::LogsData logs;
  for (int r = 0; r < 4; ++r) {
    auto* rl = logs->add_resource_logs();
    pdata::AttributeMap(rl->mutable_resource()->mutable_attributes())
        .putStr("service.name", "firewall-" + std::to_string(r));
    auto* sl = rl->add_scope_logs();
    for (int i = 0; i < kRecords / 4; ++i) {
      auto* rec = sl->add_log_records();
      rec->set_time_unix_nano(1704164645678000000 + static_cast<uint64_t>(i) * 1000);
      pdata::AttributeMap a(rec->mutable_attributes());
      a.putStr("src_ip", "10.0." + std::to_string(i % 256) + "." + std::to_string(r));
      a.putStr("dst_ip", "192.168.1." + std::to_string(i % 200));
      a.putStr("src_port", std::to_string(1024 + i % 60000));
      a.putInt("dst_port", 443);
      a.putStr("proto", "TCP");
      a.putStr("bytes", std::to_string(1000 + i));
      a.putInt("bytes_in", 200 + i);
      a.putStr("action", kActions[i % 2]);
      a.putStr("result", i % 2 == 0 ? "Success" : "Failure");
      a.putStr("syn", "true");
      a.putDouble("lat", 47.6);
      rec->mutable_body()->set_string_value("flow " + std::to_string(i) + " closed");
    }
  }
  return logs;
}

constexpr std::string_view kSettings = R"(
event_mappings:
  - filter: attributes.proto != nil
    target_table: ASimNetworkSessionLogs
    field_mappings:
      - {to: EventCount, default: 1}
      - {to: EventType, default: EndOfStream}
      - {from: attributes.result, to: EventResult}
      - {to: EventProduct, default: fw}
      - {to: EventVendor, default: acme}
      - {to: EventSchemaVersion, default: 0.2.6}
      - {from: timestamp, to: EventStartTime}
      - {from: timestamp, to: EventEndTime}
      - {from: 'resource["service.name"]', to: Dvc}
      - {from: attributes.src_ip, to: SrcIpAddr}
      - {from: attributes.dst_ip, to: DstIpAddr}
      - {from: attributes.src_port, to: SrcPortNumber}
      - {from: attributes.dst_port, to: DstPortNumber}
      - {from: attributes.proto, to: NetworkProtocol}
      - {from: attributes.bytes, to: DstBytes}
      - {from: attributes.bytes_in, to: SrcBytes}
      - {to: NetworkDirection, default: Outbound}
      - {from: attributes.action, to: DvcAction}
      - {from: attributes.syn, to: TcpFlagsSyn}
      - {from: attributes.lat, to: SrcGeoLatitude}
)";

// Counts the records it is given.
class Count : public component::LogsConsumer {
 public:
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  platform::Error ConsumeLogs(const platform::RequestContext&, pdata::LogsData ld) override {
    for (const auto& rl : ld->resource_logs())
      for (const auto& sl : rl.scope_logs()) records += sl.log_records_size();
    return {};
  }
  int64_t records = 0;
};

bool keepsAll(const component::ProcessorFactory& factory, const component::Config& cfg,
              const pdata::LogsData& logs);

void run(benchmark::State& state, const component::ProcessorFactory& factory,
         std::string_view settings, bool checkKept = false) {
  auto cfg = bench::yamlConfig(state, factory, settings);
  if (!cfg) return;
  static const pdata::LogsData logs = makeLogs();
  // Every record must come out as a row, or the run would time the drops.
  if (checkKept && !keepsAll(factory, *cfg, logs)) {
    state.SkipWithError("not every record is kept");
    return;
  }
  bench::runOver(state, factory, *cfg, logs, kRecords);
}

bool keepsAll(const component::ProcessorFactory& factory, const component::Config& cfg,
              const pdata::LogsData& logs) {
  const auto ctx = platform::RequestContext::background();
  auto count = std::make_shared<Count>();
  auto p = factory.CreateLogs(ctx, {}, cfg, count);
  pdata::LogsData copy;
  copy->CopyFrom(*logs);
  return p.ok() && (*p)->ConsumeLogs(ctx, std::move(copy)).ok() && count->records == kRecords;
}

void BM_PassThrough(benchmark::State& state) {
  run(state, *platform::processors::nop::NewFactory(), "{}");
}
void BM_ASIMStandardization20Mappings(benchmark::State& state) {
  run(state, *morvex::components::asimstandardizationprocessor::NewFactory(), kSettings, true);
}

BENCHMARK(BM_PassThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ASIMStandardization20Mappings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
