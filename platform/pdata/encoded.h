// The protobuf encoding of one message of a batch (a value, a pair, a resource, a scope, a record,
// ...), written by the model (platform/pdata/model/wire.h): the bytes protobuf's SerializeAsString
// writes for the same message, and their number as ByteSizeLong gives it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pdata/batch.h"

namespace platform::pdata {

// The size in bytes of `m` encoded alone: 0 exactly when every field holds its zero value (an
// empty resource or scope).
template <class M>
size_t encodedSize(const M& m) {
  return model::byteSize(m);
}

// `m` encoded alone. Fields are written in the order of their numbers and lists in their order, so
// the bytes are equal for messages of equal content and different otherwise: a key for grouping
// or comparing values, pairs, resources and scopes.
template <class M>
std::string identityKey(const M& m) {
  return model::serialize(m);
}

// Whether the two messages hold the same content, field by field.
template <class M>
bool sameContent(const M& a, const M& b) {
  return identityKey(a) == identityKey(b);
}

}  // namespace platform::pdata
