// The groupbyattrs processor. Every span, log record and data point that carries any of the keys
// moves under a resource made of its original resource's attributes plus the record's values of
// those keys (the record's value wins over the resource's), and the keys leave the record. Records
// without the keys stay with their original resource's attributes. Resources with equal attributes
// merge, as do scopes with equal name, version and attributes within them, and metrics with equal
// name and type within a scope; groups keep the order in which they first appear.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/memory/unrefused.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/groupbyattrs/config.h"
#include "platform/processors/shared/pace.h"

namespace platform::processors::groupbyattrs {

class groupByAttrsProcessor {
 public:
  explicit groupByAttrsProcessor(std::vector<std::string> keys)
      : keys_(std::move(keys)), keySet_(keys_.begin(), keys_.end()) {}

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

  // Each key is looked up among the record's attributes: the work of the two below grows with the
  // caller's keys times the record's attributes, and is weighed on `pace` (the request's error
  // once it is done).
  // Removes the grouping keys from `attrs` and writes into `group` (empty) the resource
  // attributes of the record's group: `resource` with the removed values put over it.
  Error takeGroup(const pdata::Resource& resource, pdata::KeyValues* attrs, pdata::KeyValues& group,
                  shared::Pace& pace) const;
  // Writes over `out` a text of the record's values of the keys (a missing one included), equal
  // for records whose values are: under one resource, those records have one group.
  Error valuesKey(const pdata::KeyValues& attrs, std::string& out, shared::Pace& pace) const;
  // Removes the grouping keys from `attrs`.
  void removeKeys(pdata::KeyValues* attrs) const;

 private:
  std::vector<std::string> keys_;
  memory::FlatHashSet<std::string> keySet_;  // keys_, for removeKeys
};

}  // namespace platform::processors::groupbyattrs
