// The resource processor: applies its actions to the attributes of every resource of a batch.
#pragma once

#include <memory>

#include "platform/component/component.h"
#include "platform/pdata/encoded.h"
#include "platform/processors/resource/config.h"

namespace platform::processors::resource {

class resourceProcessor {
 public:
  explicit resourceProcessor(shared::AttrProc actions) : actions_(std::move(actions)) {}

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

 private:
  // A pattern's search too long for the deadline of `ctx` is not run, and the actions' work is
  // weighed against it (shared::AttrProc::process).
  template <class Resources>
  Error apply(const RequestContext& ctx, Resources* list) const {
    shared::Pace pace(ctx);
    for (auto& r : *list) {
      const bool had = r.has_resource();
      if (Error done = actions_.process(
              pdata::AttributeMap(r.mutable_resource()->mutable_attributes()), &ctx, &pace)) {
        return done;
      }
      // An absent resource stays absent when the actions gave it nothing.
      if (!had && pdata::encodedSize(r.resource()) == 0) r.clear_resource();
    }
    return {};
  }

  shared::AttrProc actions_;
};

}  // namespace platform::processors::resource
