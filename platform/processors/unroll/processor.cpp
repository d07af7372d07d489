#include "platform/processors/unroll/processor.h"

#include <algorithm>
#include <memory>

#include "platform/memory/budget.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"

namespace platform::processors::unroll {

namespace {

using Records = pdata::List<pdata::LogRecord>;

bool isList(const pdata::LogRecord& r) {
  return r.body().value_case() == pdata::AnyValue::kArrayValue;
}

// The element as the body of `r`, moved (not copied) out of its list: an empty element becomes an
// empty text.
void takeBody(pdata::LogRecord& r, pdata::AnyValue& item) {
  if (item.value_case() == pdata::AnyValue::VALUE_NOT_SET) {
    r.mutable_body()->set_string_value("");
  } else {
    r.mutable_body()->Swap(&item);
  }
}

}  // namespace

void unrollProcessor::leavesOf(pdata::ArrayValue& items, std::vector<pdata::AnyValue*>& out) const {
  for (auto& item : *items.mutable_values()) {
    if (recursive_ && item.value_case() == pdata::AnyValue::kArrayValue) {
      leavesOf(*item.mutable_array_value(), out);
    } else {
      out.push_back(&item);
    }
  }
}

// Every record made here lives on the scope's arena, and each element's value is moved (not
// copied) out of the list into its record. The last element takes the list record itself, emptied
// of its list; the ones before it take copies of that record made before.
Error unrollProcessor::unroll(pdata::LogRecord& r, std::vector<pdata::AnyValue*>& leaves,
                              Records* out) const {
  // The body is taken off and put back without a copy, so that the copies made of the record
  // without it are its shape.
  pdata::Scratch<pdata::AnyValue> body(r.GetArena());
  body->Swap(r.mutable_body());
  r.clear_body();
  leaves.clear();
  leavesOf(*body->mutable_array_value(), leaves);
  if (leaves.size() > 1) {
    // The copies of the shape draw from the request's budget, asked for all of them at once.
    if (Error e = memory::charge(pdata::encodedSize(r) * (leaves.size() - 1), "unrolled record")) {
      r.mutable_body()->Swap(body.get());
      return e;
    }
  }
  for (size_t i = 0; i + 1 < leaves.size(); ++i) {
    pdata::LogRecord* copy = out->Add();
    copy->CopyFrom(r);
    takeBody(*copy, *leaves[i]);
  }
  if (!leaves.empty()) {
    takeBody(r, *leaves.back());
    out->UnsafeArenaAddAllocated(&r);
  }
  return {};
}

Result<pdata::LogsData> unrollProcessor::processLogs(const RequestContext&,
                                                     pdata::LogsData ld) const {
  std::vector<pdata::AnyValue*> leaves;  // of one list, reused
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      Records* records = sl.mutable_log_records();
      if (std::none_of(records->begin(), records->end(), isList)) continue;
      // The unrolled records are made on the same arena as the scope's, so moving them into the
      // scope below only moves pointers.
      pdata::Scratch<Records> unrolled(sl.GetArena());
      // The records that are not lists move up to the front in their order; the list records
      // behind them go, moved into `unrolled` (or dropped, for an empty list).
      int kept = 0;
      const int n = records->size();
      for (int i = 0; i < n; ++i) {
        pdata::LogRecord& r = *records->Mutable(i);
        if (!isList(r)) {
          if (kept != i) records->SwapElements(kept, i);
          ++kept;
          continue;
        }
        if (Error e = unroll(r, leaves, unrolled.get())) return e;
      }
      records->DeleteSubrange(kept, n - kept);
      pdata::moveAndAppend(unrolled.get(), records);
    }
  }
  return ld;
}

}  // namespace platform::processors::unroll
