#include "platform/processors/logstransform/internal/entry.h"

#include <absl/strings/str_cat.h>

#include <algorithm>
#include <cstring>

#include "platform/pdata/convert.h"
#include "platform/strings/format.h"

namespace platform::processors::logstransform::internal {

namespace {

bool plainKey(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k) {
    if (c == '.' || c == '[' || c == ']' || c == '"' || c == '\'') return false;
  }
  return true;
}

// Sets `v` at keys[from..] below *cur, turning what is not a map on the way into an empty one.
void setAt(DynamicValue* cur, const std::vector<std::string>& keys, size_t from, DynamicValue v) {
  for (size_t i = from; i < keys.size(); ++i) {
    if (!cur->isMap()) *cur = DynamicValue::ofMap({});
    cur = &cur->mutableMap()[keys[i]];
  }
  *cur = std::move(v);
}

// Takes the value at keys[from..] below *cur out of its map; nullopt where a key on the way or the
// last one is missing.
std::optional<DynamicValue> takeAt(DynamicValue* cur, const std::vector<std::string>& keys,
                                   size_t from) {
  for (size_t i = from; i + 1 < keys.size(); ++i) {
    if (cur->find(keys[i]) == nullptr) return std::nullopt;
    cur = &cur->mutableMap()[keys[i]];
  }
  if (cur->find(keys.back()) == nullptr) return std::nullopt;
  DynamicMap& m = cur->mutableMap();
  auto it = m.find(keys.back());
  DynamicValue out = std::move(it->second);
  m.erase(it);
  return out;
}

}  // namespace

DynamicValue emptyMap() {
  static const DynamicValue empty = DynamicValue::ofMap({});
  return empty;
}

std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view trimBlanks(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

Attributes::Attributes(const DynamicValue& map) {
  if (!map.isMap()) return;
  items_.reserve(map.asMap().size());
  for (const auto& [k, v] : map.asMap()) {
    Item& item = items_.emplace_back();
    item.setOwned(k);
    item.value = v;
  }
}

Attributes Attributes::fromRecord(const pdata::KeyValues& kvs) {
  Attributes out;
  out.assignRecord(kvs);
  return out;
}

void Attributes::assignRecord(const pdata::KeyValues& kvs) {
  changed();
  // The items there are written over where they stand, and the rest go: an item is made or
  // destroyed only where the lists differ in length. Room for the few keys that operators
  // typically add.
  items_.reserve(static_cast<size_t>(kvs.size()) + 4);
  size_t n = 0;
  for (const auto& kv : kvs) {
    const std::string_view key = kv.key();
    const uint64_t head = keyHead(key);
    if (indexOf(key, head, n) >= 0) continue;  // the first of a key wins
    Item& item = n < items_.size() ? items_[n] : items_.emplace_back();
    ++n;
    item.borrowed = key;
    item.isOwned = false;
    item.size = static_cast<uint32_t>(key.size());
    item.head = head;
    item.origin = &kv.value();
    item.source = &kv;
    if (!item.value.isNull()) item.value = DynamicValue();
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(n), items_.end());
}

Body Body::fromRecord(const pdata::AnyValue& v) {
  Body out;
  if (v.value_case() != pdata::AnyValue::VALUE_NOT_SET) out.origin_ = &v;
  return out;
}

const DynamicValue& Body::value() const {
  if (origin_ != nullptr) {
    value_ = pdata::toDynamic(*origin_);
    origin_ = nullptr;
  }
  return value_;
}

std::optional<std::string_view> Body::text() const {
  if (origin_ != nullptr) {
    if (origin_->has_string_value()) return origin_->string_value();
    if (origin_->has_bytes_value()) return origin_->bytes_value();
    return std::nullopt;
  }
  if (value_.isString()) return std::string_view(value_.asString());
  if (value_.isBytes()) return std::string_view(value_.asBytes());
  return std::nullopt;
}

DynamicValue& Attributes::Item::plain() const {
  if (origin != nullptr) {
    value = pdata::toDynamic(*origin);
    origin = nullptr;
  }
  return value;
}

void Attributes::Item::setOwned(std::string_view k) {
  owned.assign(k);
  isOwned = true;
  size = static_cast<uint32_t>(k.size());
  head = keyHead(k);
}

uint64_t Attributes::keyHead(std::string_view k) {
  const size_t n = k.size();
  const auto* p = reinterpret_cast<const unsigned char*>(k.data());
  if (n >= 8) {
    uint64_t head;
    std::memcpy(&head, p, 8);
    return __builtin_bswap64(head);
  }
  if (n >= 4) {
    // The first four bytes and the last four, which overlap where the key is shorter than eight.
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return uint64_t{__builtin_bswap32(first)} << 32 | uint64_t{__builtin_bswap32(last)}
                                                          << (64 - 8 * n);
  }
  // An empty key may have no bytes at all to read from.
  if (n == 0) return 0;
  // The first, middle and last of one to three bytes.
  return uint64_t{p[0]} << 56 | uint64_t{p[n / 2]} << (56 - 8 * (n / 2)) |
         uint64_t{p[n - 1]} << (56 - 8 * (n - 1));
}

ptrdiff_t Attributes::indexOf(std::string_view key, uint64_t head, size_t among) const {
  const size_t size = key.size();
  for (size_t i = 0; i < among; ++i) {
    const Item& item = items_[i];
    if (item.head != head || item.size != size) continue;
    if (size <= 8 || std::memcmp(item.key().data() + 8, key.data() + 8, size - 8) == 0) {
      return static_cast<ptrdiff_t>(i);
    }
  }
  return -1;
}

void Attributes::order(Keyed* keys, OrderHint* hint) const {
  const size_t n = items_.size();
  if (hint != nullptr && hint->index_.size() == n) {
    // The hint holds a permutation of as many items: any start sorts to the one order.
    for (size_t i = 0; i < n; ++i) {
      const uint32_t at = hint->index_[i];
      keys[i] = Keyed{items_[at].head, at};
    }
  } else {
    for (size_t i = 0; i < n; ++i) keys[i] = Keyed{items_[i].head, static_cast<uint32_t>(i)};
  }
  sortKeys(keys, n);
  if (hint != nullptr) {
    hint->index_.resize(n);
    for (size_t i = 0; i < n; ++i) hint->index_[i] = keys[i].index;
  }
}

void Attributes::sortKeys(Keyed* keys, size_t n) const {
  // Byte order, as the keys of a map compare: the first eight bytes at once, then the rest (a
  // shorter key's zeros past its end compare as its end does, before any byte, and equal heads
  // are told apart by the whole keys).
  const auto before = [this](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    return items_[a.index].key() < items_[b.index].key();
  };
  // Keys in order already (as a hint mostly gives them) are left as they are.
  size_t from = 1;
  while (from < n && before(keys[from - 1], keys[from])) ++from;
  if (from >= n) return;
  // Keys are unique, so any sort gives the one order; a record's few keys sort fastest by
  // insertion.
  if (n > 32) {
    std::sort(keys, keys + n, before);
    return;
  }
  for (size_t i = from; i < n; ++i) {
    const Keyed k = keys[i];
    size_t j = i;
    for (; j > 0 && before(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
    keys[j] = k;
  }
}

const DynamicValue& Attributes::asValue() const {
  if (!whole_) {
    DynamicMap m;
    for (const auto& item : items_) m.emplace(std::string(item.key()), item.plain());
    whole_ = DynamicValue::ofMap(std::move(m));
  }
  return *whole_;
}

const DynamicValue* Attributes::find(std::string_view key) const {
  const ptrdiff_t i = indexOf(key);
  return i < 0 ? nullptr : &items_[static_cast<size_t>(i)].plain();
}

DynamicValue* Attributes::findMutable(std::string_view key) {
  const ptrdiff_t i = indexOf(key);
  if (i < 0) return nullptr;
  changed();
  return &items_[static_cast<size_t>(i)].plain();
}

DynamicValue& Attributes::at(std::string_view key) {
  changed();
  const ptrdiff_t i = indexOf(key);
  if (i >= 0) return items_[static_cast<size_t>(i)].plain();
  Item& made = items_.emplace_back();
  made.setOwned(key);
  return made.value;
}

std::optional<DynamicValue> Attributes::take(std::string_view key) {
  const ptrdiff_t i = indexOf(key);
  if (i < 0) return std::nullopt;
  changed();
  Item& item = items_[static_cast<size_t>(i)];
  DynamicValue out = std::move(item.plain());
  if (&item != &items_.back()) item = std::move(items_.back());
  items_.pop_back();
  return out;
}

bool Attributes::erase(std::string_view key) {
  const ptrdiff_t i = indexOf(key);
  if (i < 0) return false;
  changed();
  Item& item = items_[static_cast<size_t>(i)];
  if (&item != &items_.back()) item = std::move(items_.back());
  items_.pop_back();
  return true;
}

bool Attributes::move(std::string_view from, std::string_view to) {
  const ptrdiff_t i = indexOf(from);
  if (i < 0) return false;
  changed();
  Item& item = items_[static_cast<size_t>(i)];
  const pdata::AnyValue* origin = item.origin;
  DynamicValue value = std::move(item.value);
  if (&item != &items_.back()) item = std::move(items_.back());
  items_.pop_back();
  const ptrdiff_t j = indexOf(to);
  Item* into;
  if (j >= 0) {
    into = &items_[static_cast<size_t>(j)];
  } else {
    into = &items_.emplace_back();
    into->setOwned(to);
  }
  into->origin = origin;
  into->source = nullptr;  // the key and the value no longer come from one entry
  into->value = std::move(value);
  return true;
}

void Attributes::clear() {
  changed();
  items_.clear();
}

Result<Field> Field::parse(std::string_view text) {
  std::vector<std::string> parts;
  size_t i = 0;
  const auto bad = [&](std::string_view why) {
    return errors::make(cat("invalid field ", strings::quote(text), ": ", why));
  };
  if (text.empty()) return bad("empty");
  while (i < text.size()) {
    if (text[i] == '[') {
      if (i + 1 >= text.size() || (text[i + 1] != '"' && text[i + 1] != '\'')) {
        return bad("a bracketed key must be quoted");
      }
      const char q = text[i + 1];
      const size_t end = text.find(q, i + 2);
      if (end == std::string_view::npos || end + 1 >= text.size() || text[end + 1] != ']') {
        return bad("unterminated bracketed key");
      }
      parts.emplace_back(text.substr(i + 2, end - i - 2));
      i = end + 2;
      if (i < text.size() && text[i] == '.') {
        ++i;
        if (i >= text.size()) return bad("ends with a dot");
      }
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != '.' && text[end] != '[') ++end;
    if (end == i) return bad("empty key");
    parts.emplace_back(text.substr(i, end - i));
    i = end;
    if (i < text.size() && text[i] == '.') {
      ++i;
      if (i >= text.size()) return bad("ends with a dot");
    }
  }
  Root root = Root::Body;
  size_t first = 0;
  if (parts[0] == "body") {
    first = 1;
  } else if (parts[0] == "attributes") {
    root = Root::Attributes;
    first = 1;
  } else if (parts[0] == "resource") {
    root = Root::Resource;
    first = 1;
  }
  return Field(root,
               std::vector<std::string>(parts.begin() + static_cast<long>(first), parts.end()));
}

std::string Field::text() const {
  std::string out = root_ == Root::Body         ? "body"
                    : root_ == Root::Attributes ? "attributes"
                                                : "resource";
  for (const auto& k : keys_) {
    if (plainKey(k)) {
      out += cat(".", k);
    } else {
      out += cat("[", strings::quote(k), "]");
    }
  }
  return out;
}

DynamicValue& Field::rootValue(Entry& e) const {
  switch (root_) {
    case Root::Resource:
      return e.resource;
    default:
      return e.body.mutableValue();
  }
}
const DynamicValue& Field::rootValue(const Entry& e) const {
  switch (root_) {
    case Root::Resource:
      return e.resource;
    default:
      return e.body.value();
  }
}

const DynamicValue* Field::get(const Entry& e) const {
  size_t first = 0;
  const DynamicValue* cur;
  if (root_ == Root::Attributes) {
    if (keys_.empty()) return &e.attributes.asValue();
    cur = e.attributes.find(keys_[0]);
    first = 1;
    if (cur == nullptr) return nullptr;
  } else {
    cur = &rootValue(e);
    if (root_ == Root::Body && keys_.empty() && cur->isNull()) return nullptr;
  }
  for (size_t i = first; i < keys_.size(); ++i) {
    cur = cur->find(keys_[i]);
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

Error Field::set(Entry& e, DynamicValue v) const {
  if (root_ == Root::Attributes) {
    if (keys_.empty()) {
      if (!v.isMap()) {
        return errors::make(cat("cannot set ", text(), " to a value of type ", v.typeName(),
                                ": a map is required"));
      }
      for (const auto& [k, item] : v.asMap()) e.attributes.at(k) = item;
      return {};
    }
    if (keys_.size() == 1) {
      e.attributes.at(keys_[0]) = std::move(v);
      return {};
    }
    setAt(&e.attributes.at(keys_[0]), keys_, 1, std::move(v));
    return {};
  }
  if (keys_.empty() && root_ == Root::Body) {
    e.body = std::move(v);
    return {};
  }
  DynamicValue& root = rootValue(e);
  if (keys_.empty()) {
    if (!v.isMap()) {
      return errors::make(
          cat("cannot set ", text(), " to a value of type ", v.typeName(), ": a map is required"));
    }
    DynamicMap& m = root.mutableMap();
    for (const auto& [k, item] : v.asMap()) m[k] = item;
    return {};
  }
  setAt(&root, keys_, 0, std::move(v));
  return {};
}

std::optional<DynamicValue> Field::remove(Entry& e) const {
  if (root_ == Root::Attributes) {
    if (keys_.empty()) {
      DynamicValue out = e.attributes.asValue();
      e.attributes.clear();
      return out;
    }
    if (keys_.size() == 1) return e.attributes.take(keys_[0]);
    DynamicValue* cur = e.attributes.findMutable(keys_[0]);
    if (cur == nullptr) return std::nullopt;
    return takeAt(cur, keys_, 1);
  }
  if (keys_.empty() && root_ == Root::Body) {
    if (e.body.isNull()) return std::nullopt;
    DynamicValue out = std::move(e.body.mutableValue());
    e.body = DynamicValue();
    return out;
  }
  DynamicValue& root = rootValue(e);
  if (keys_.empty()) {
    DynamicValue out = std::move(root);
    root = emptyMap();
    return out;
  }
  return takeAt(&root, keys_, 0);
}

}  // namespace platform::processors::logstransform::internal

namespace platform::processors::logstransform::internal {

bool Field::erase(Entry& e) const {
  if (root_ == Root::Attributes && keys_.size() == 1) return e.attributes.erase(keys_[0]);
  return remove(e).has_value();
}

std::optional<bool> Field::moveAttribute(Entry& e, const Field& from, const Field& to) {
  if (from.root_ != Root::Attributes || from.keys_.size() != 1 || to.root_ != Root::Attributes ||
      to.keys_.size() != 1) {
    return std::nullopt;
  }
  return e.attributes.move(from.keys_[0], to.keys_[0]);
}

}  // namespace platform::processors::logstransform::internal
