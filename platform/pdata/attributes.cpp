#include "platform/pdata/attributes.h"

#include <absl/strings/escaping.h>

#include <cmath>
#include <cstring>

#include "platform/json/writer.h"
#include "platform/memory/unrefused.h"
#include "platform/pdata/convert.h"
#include "platform/strings/bytes.h"

namespace platform::pdata {

AnyValueKind kindOf(const AnyValue& v) {
  switch (v.value_case()) {
    case AnyValue::kStringValue:
      return AnyValueKind::Str;
    case AnyValue::kBoolValue:
      return AnyValueKind::Bool;
    case AnyValue::kIntValue:
      return AnyValueKind::Int;
    case AnyValue::kDoubleValue:
      return AnyValueKind::Double;
    case AnyValue::kArrayValue:
      return AnyValueKind::Array;
    case AnyValue::kKvlistValue:
      return AnyValueKind::KvList;
    case AnyValue::kBytesValue:
      return AnyValueKind::Bytes;
    default:
      return AnyValueKind::Empty;
  }
}

std::string_view kindName(AnyValueKind k) {
  switch (k) {
    case AnyValueKind::Empty:
      return "Empty";
    case AnyValueKind::Str:
      return "Str";
    case AnyValueKind::Bool:
      return "Bool";
    case AnyValueKind::Int:
      return "Int";
    case AnyValueKind::Double:
      return "Double";
    case AnyValueKind::Array:
      return "Slice";
    case AnyValueKind::KvList:
      return "Map";
    case AnyValueKind::Bytes:
      return "Bytes";
  }
  return "Empty";
}

namespace {

// Key equality, the length and the first byte first: the keys of a list mostly differ there.
bool sameKey(std::string_view k, std::string_view key) {
  return k.size() == key.size() &&
         (key.empty() || (k[0] == key[0] && strings::sameBytes(k.data(), key.data(), key.size())));
}

}  // namespace

const AnyValue* getAttribute(const KeyValues& kvs, std::string_view key) {
  for (const auto& kv : kvs) {
    if (sameKey(kv.key(), key)) return &kv.value();
  }
  return nullptr;
}

AnyValue* getAttribute(KeyValues& kvs, std::string_view key) {
  for (auto& kv : kvs) {
    if (sameKey(kv.key(), key)) return kv.mutable_value();
  }
  return nullptr;
}

namespace {

// Lists up to this long are scanned; longer ones are indexed.
constexpr int kScanLimit = 16;

}  // namespace

// Key -> position of its first entry; positions stay valid because the view only appends while it
// holds an index (removals drop it).
struct AttributeMap::Index {
  platform::memory::FlatHashMap<std::string, int> first;
  int covered = 0;  // entries [0, covered) are in `first`
};

AttributeMap::~AttributeMap() = default;

AttributeMap& AttributeMap::operator=(const AttributeMap& o) {
  kvs_ = o.kvs_;
  index_.reset();
  return *this;
}

void AttributeMap::dropIndex() { index_.reset(); }

int AttributeMap::find(std::string_view key) const {
  const int n = kvs_->size();
  if (index_ && index_->covered > n) index_.reset();  // shrunk behind the view's back
  if (!index_ && n <= kScanLimit) {
    for (int i = 0; i < n; ++i) {
      if (sameKey((*kvs_)[i].key(), key)) return i;
    }
    return -1;
  }
  if (!index_) {
    index_ = std::make_shared<Index>();
    index_->first.reserve(static_cast<size_t>(n));
  }
  for (; index_->covered < n; ++index_->covered) {
    const std::string_view k = (*kvs_)[index_->covered].key();
    index_->first.try_emplace(absl::string_view(k.data(), k.size()), index_->covered);
  }
  auto it = index_->first.find(absl::string_view(key.data(), key.size()));
  return it == index_->first.end() ? -1 : it->second;
}

const AnyValue* AttributeMap::get(std::string_view key) const {
  const int i = find(key);
  return i < 0 ? nullptr : &(*kvs_)[i].value();
}

AnyValue* AttributeMap::getMutable(std::string_view key) {
  const int i = find(key);
  return i < 0 ? nullptr : kvs_->Mutable(i)->mutable_value();
}

AnyValue* AttributeMap::put(std::string_view key) {
  if (AnyValue* v = getMutable(key)) {
    v->Clear();
    return v;
  }
  KeyValue* kv = kvs_->Add();
  kv->set_key(str(key));
  return kv->mutable_value();
}

bool AttributeMap::remove(std::string_view key) {
  dropIndex();
  const int before = kvs_->size();
  removeIf([&](const KeyValue& kv) { return kv.key() == key; });
  return kvs_->size() != before;
}

bool AttributeMap::removeAndRecycle(std::string_view key) {
  dropIndex();
  const int before = kvs_->size();
  int w = 0;
  for (int i = 0; i < before; ++i) {
    if (kvs_->Get(i).key() == key) continue;
    if (w != i) kvs_->SwapElements(w, i);
    ++w;
  }
  if (w == before) return false;
  kvs_->DeleteAndRecycle(w, before - w);
  return true;
}

std::string asText(const AnyValue& v) {
  std::string out;
  switch (v.value_case()) {
    case AnyValue::kStringValue:
      return std::string(v.string_value());
    case AnyValue::kBoolValue:
      return v.bool_value() ? "true" : "false";
    case AnyValue::kIntValue:
      json::appendInt(out, v.int_value());
      return out;
    case AnyValue::kDoubleValue:
      // A JSON number cannot be NaN or infinite; those read as their usual names.
      if (std::isnan(v.double_value())) return "NaN";
      if (std::isinf(v.double_value())) return v.double_value() > 0 ? "+Inf" : "-Inf";
      json::appendDouble(out, v.double_value());
      return out;
    case AnyValue::kBytesValue: {
      const std::string_view bytes = v.bytes_value();
      return absl::Base64Escape(absl::string_view(bytes.data(), bytes.size()));
    }
    case AnyValue::kArrayValue:
    case AnyValue::kKvlistValue:
      if (!appendJson(out, v)) return "";
      return out;
    default:
      return "";
  }
}

}  // namespace platform::pdata
