// The unroll processor: a log record whose body is a list becomes one record per element (a copy
// of the record with the element as its body; an empty element becomes an empty text). Within a
// scope the records that are not lists keep their places at the front and the unrolled records
// follow, in order. With `recursive`, lists inside the list are unrolled as well.
#pragma once

#include "platform/component/component.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/slices.h"
#include "platform/processors/unroll/config.h"

namespace platform::processors::unroll {

class unrollProcessor {
 public:
  explicit unrollProcessor(bool recursive) : recursive_(recursive) {}

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;

 private:
  // Appends one record per item: `shape` (a record without body, of `shapeBytes`) with the item,
  // moved out of `items`, as body. An error when the copies of the shape do not fit in the
  // request's budget.
  Error unroll(const pdata::LogRecord& shape, size_t shapeBytes, pdata::ArrayValue& items,
               pdata::List<pdata::LogRecord>* out) const;

  bool recursive_;
};

}  // namespace platform::processors::unroll
