#include "platform/processors/unroll/processor.h"

#include <algorithm>
#include <memory>

#include "platform/memory/budget.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/slices.h"

namespace platform::processors::unroll {

namespace {

using Records = google::protobuf::RepeatedPtrField<pdata::LogRecord>;

bool isList(const pdata::LogRecord& r) {
  return r.body().value_case() == pdata::AnyValue::kArrayValue;
}

}  // namespace

// Every record made here lives on the scope's arena, and each element's value is moved (not
// copied) out of the list into its record: the list record is dropped afterwards.
Error unrollProcessor::unroll(const pdata::LogRecord& shape, size_t shapeBytes,
                              pdata::ArrayValue& items, Records* out) const {
  for (auto& item : *items.mutable_values()) {
    if (recursive_ && item.value_case() == pdata::AnyValue::kArrayValue) {
      if (Error e = unroll(shape, shapeBytes, *item.mutable_array_value(), out)) return e;
      continue;
    }
    // Every record made copies the shape: the copies draw from the request's budget.
    if (Error e = memory::charge(shapeBytes, "unrolled record")) return e;
    pdata::LogRecord* r = out->Add();
    r->CopyFrom(shape);
    if (item.value_case() == pdata::AnyValue::VALUE_NOT_SET) {
      r->mutable_body()->set_string_value("");
    } else {
      r->mutable_body()->Swap(&item);
    }
  }
  return {};
}

Result<pdata::LogsData> unrollProcessor::processLogs(const RequestContext&,
                                                     pdata::LogsData ld) const {
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      Records* records = sl.mutable_log_records();
      if (std::none_of(records->begin(), records->end(), isList)) continue;
      google::protobuf::Arena* arena = sl.GetArena();
      // The unrolled records are made on the same arena as the scope's, so moving them into the
      // scope below only moves pointers.
      std::unique_ptr<Records> owned;
      Records* unrolled = arena ? google::protobuf::Arena::CreateMessage<Records>(arena)
                                : (owned = std::make_unique<Records>()).get();
      for (auto& r : *records) {
        if (!isList(r)) continue;
        // The record without its body is the shape of every record made from it.
        // The body is taken off and put back without a copy; its elements are moved out, and the
        // emptied list marks the record for removal.
        pdata::AnyValue* body = r.unsafe_arena_release_body();
        Error e = unroll(r, pdata::encodedSize(r), *body->mutable_array_value(), unrolled);
        r.unsafe_arena_set_allocated_body(body);
        if (e) return e;
      }
      pdata::removeIf(records, isList);
      pdata::moveAndAppend(unrolled, records);
    }
  }
  return ld;
}

}  // namespace platform::processors::unroll
