// The resource processor: applies its actions to the attributes of every resource of a batch.
#pragma once

#include <memory>

#include "platform/component/component.h"
#include "platform/pdata/encoded.h"
#include "platform/processors/resource/config.h"
#include "platform/processors/shared/pace.h"

namespace platform::processors::resource {

class resourceProcessor {
 public:
  explicit resourceProcessor(shared::AttrProc actions) : actions_(std::move(actions)) {}

  // The actions on every resource of the batch, whatever its signal. A pattern's search too long
  // for the deadline of `ctx` is not run, and the actions' work is weighed against it
  // (shared::AttrProc::process).
  template <class Batch>
  Result<Batch> process(const RequestContext& ctx, Batch batch) const {
    shared::Pace pace(ctx);
    for (auto& r : *pdata::mutableResources(batch)) {
      const bool had = r.has_resource();
      if (Error done = actions_.process(
              pdata::AttributeMap(r.mutable_resource()->mutable_attributes()), &ctx, &pace)) {
        return done;
      }
      // An absent resource stays absent when the actions gave it nothing.
      if (!had && pdata::encodedSize(r.resource()) == 0) r.clear_resource();
    }
    return batch;
  }

 private:
  shared::AttrProc actions_;
};

}  // namespace platform::processors::resource
