// The unroll processor: a log record whose body is a list becomes one record per element (a copy
// of the record with the element as its body; an empty element becomes an empty text). Within a
// scope the records that are not lists keep their places at the front and the unrolled records
// follow, in order. With `recursive`, lists inside the list are unrolled as well.
#pragma once

#include <vector>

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
  // Appends one record per element of the list record `r`'s body to `out`: copies of `r` without
  // its body, and `r` itself for the last, each with its element, moved out of the list, as body.
  // `leaves` is storage reused from one list to the next. An error, with `r` left as it was, when
  // the copies do not fit in the request's budget.
  Error unroll(pdata::LogRecord& r, std::vector<pdata::AnyValue*>& leaves,
               pdata::List<pdata::LogRecord>* out) const;
  // The elements of `items` that become records, in order (with `recursive`, those of the lists
  // inside, in their place).
  void leavesOf(pdata::ArrayValue& items, std::vector<pdata::AnyValue*>& out) const;

  bool recursive_;
};

}  // namespace platform::processors::unroll
