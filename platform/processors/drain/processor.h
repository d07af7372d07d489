// The drain processor: trains a Drain parse tree (tree.h) on the text of each log record's body, in
// batch order, and writes the template of the record's cluster into the template attribute. It
// annotates and never drops. A body whose text is empty or only white space is neither trained on
// nor annotated. With body_field, a map body that holds that top-level key gives that value's text.
// Until warmup_min_clusters clusters exist, records are trained on but left unannotated. The tree
// is seeded in start from seed_templates, then seed_logs (blank entries skipped); with `storage`
// set, start first looks the storage extension up, and this host has none.
#pragma once

#include <memory>

#include "platform/component/component.h"
#include "platform/processors/drain/config.h"
#include "platform/processors/drain/tree.h"

namespace platform::processors::drain {

class drainProcessor {
 public:
  drainProcessor(const Config& cfg, std::unique_ptr<Tree> tree)
      : cfg_(cfg), tree_(std::move(tree)), warmedUp_(cfg.warmup_min_clusters <= 0) {}

  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld);

 private:
  Error seed(const RequestContext& ctx);

  const Config cfg_;
  std::unique_ptr<Tree> tree_;
  bool warmedUp_;
};

}  // namespace platform::processors::drain
