// The transform processor: runs its groups of OTTL statements, one group after the other, on
// every item of the group's context in the batch.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/component/component.h"
#include "platform/ottl/ottl.h"
#include "platform/processors/transform/config.h"

namespace platform::processors::transform {

class transformProcessor {
 public:
  // Errors: a statement or condition that does not parse, a context that cannot be inferred, an
  // unknown context (those of every group of the signal, joined by "; "), an unknown error mode.
  // flatten_data is the factory's to refuse.
  static Result<std::shared_ptr<transformProcessor>> create(const component::ProcessorSettings& set,
                                                            const Config& cfg,
                                                            component::Signal signal);

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

  // One group: where it runs, the conditions of which one must hold on an item (none: always),
  // its statements, and whether it keeps its cache with the other sharing groups.
  struct Group {
    ottl::ContextKind kind;
    std::optional<ottl::ConditionSequence> conditions;
    ottl::StatementSequence statements;
    bool sharedCache = false;
  };

 private:
  explicit transformProcessor(std::vector<Group> groups) : groups_(std::move(groups)) {}

  std::vector<Group> groups_;
};

}  // namespace platform::processors::transform
