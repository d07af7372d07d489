// How deeply values may nest.
//
// A value (an attribute value, a log body, a setting) holds lists and maps inside each other to at
// most kMaxValueDepth levels: the value itself is level 1, and each list or map puts what it holds
// one level further down (a map of strings is two levels deep). Everything that builds values
// keeps to this one limit: the OTLP/JSON decoder, the settings of a request, the standardization
// processors' target paths, OTTL and the expression language. So the encoder, which keeps to it
// too, writes whatever a processor built.
#pragma once

#include "platform/pdata/attributes.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/pdata/slices.h"

namespace platform::pdata {

inline constexpr int kMaxValueDepth = 128;

// The levels of a value: 1 for a scalar or an empty list or map, else 1 more than its deepest
// element. Counting stops once `limit` is passed (the answer is then limit + 1).
int valueDepth(const AnyValue& v, int limit = kMaxValueDepth);
int valueDepth(const DynamicValue& v, int limit = kMaxValueDepth);
// The levels of the deepest entry of a map or element of a list (0 when there is none).
int entriesDepth(const KeyValues& kvs, int limit = kMaxValueDepth);
int entriesDepth(const List<AnyValue>& items, int limit = kMaxValueDepth);

}  // namespace platform::pdata
