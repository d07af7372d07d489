// The topology processor: passes every batch on unchanged and records the gateway that four
// request headers name, with the time it was last seen. One instance exists per ComponentID in the
// process, kept in a process-wide table and shared by every pipeline that names that id, of any
// signal: made with the settings of the first create call, started by the first start and removed
// from the table by the first shutdown.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "components/processor/topologyprocessor/config.h"
#include "components/processor/topologyprocessor/reporter.h"
#include "components/processor/topologyprocessor/topology.h"
#include "platform/component/component.h"
#include "platform/log/log.h"

namespace morvex::components::topologyprocessor {

using platform::Result;
namespace pdata = platform::pdata;
namespace log = platform::log;

class topologyProcessor {
 public:
  topologyProcessor(log::Logger logger, const Config& cfg, component::ComponentID id,
                    std::shared_ptr<const platform::clock::Clock> clock = nullptr);

  // Records the request's headers and passes the batch on, whatever its signal.
  template <class Batch>
  Result<Batch> process(const RequestContext& ctx, Batch batch) {
    processTopologyHeaders(ctx);
    return batch;
  }

  // Act on the first call only; later calls succeed and do nothing.
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);

  const std::shared_ptr<TopoState>& state() const { return topology_; }

 private:
  void processTopologyHeaders(const RequestContext& ctx);
  void registerWithAgentRegistry();

  log::Logger logger_;
  std::shared_ptr<TopoState> topology_;
  component::ComponentID processorID_;
  component::ComponentIDSetting opampExtensionID_;
  std::optional<GlobalConfig> global_;
  std::optional<component::ComponentIDSetting> tessalineExtensionID_;
  std::atomic<bool> started_{false};
  opamp::ReporterReference<reporterTraits> reporter_{reporter()};
};

// The instance of the settings' id: the one in the table, else a new one made from `cfg`.
std::shared_ptr<topologyProcessor> createOrGetProcessor(const Config& cfg,
                                                        const component::ProcessorSettings& set);
// Removes `id` from the table when it still holds `instance`.
void unregisterProcessor(const component::ComponentID& id, const topologyProcessor* instance);
// How many instances the process-wide table holds.
size_t processorCount();

}  // namespace morvex::components::topologyprocessor
