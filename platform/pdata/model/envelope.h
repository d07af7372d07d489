// The one shape the signals' envelopes share (ScopeLogs, ResourceLogs, ScopeSpans, ...): a head
// message present or not (the scope, the resource), one list of what it holds, and a schema URL;
// and the batch's root, a list of resource envelopes. Each signal names its envelopes' head and
// list as the generated classes do (MORVEX_MODEL_ENVELOPES); the codecs walk any envelope through
// its shared names (hasHead(), headMessage(), items()).
#pragma once

#include <string_view>

#include "platform/pdata/model/arena.h"
#include "platform/pdata/model/common.h"

namespace platform::pdata::model {

template <class Self, class Head, class Item>
class Envelope : public Message<Self> {
 public:
  using HeadType = Head;
  using ItemType = Item;

  explicit Envelope(Arena* arena) : arena_(arena), head_(arena), items_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    head_.rehome(r);
    r.list(items_);
    schema_url_ = r.text(schema_url_);
  }

  std::string_view schema_url() const { return schema_url_; }
  void set_schema_url(std::string_view s) { schema_url_ = arena_->copy(s); }

  bool hasHead() const { return has_head_; }
  const Head& headMessage() const { return head_; }
  Head* mutableHead() {
    has_head_ = true;
    return &head_;
  }
  void clearHead() {
    has_head_ = false;
    head_ = Head(arena_);
  }
  const List<Item>& items() const { return items_; }
  List<Item>* mutableItems() { return &items_; }

 private:
  Arena* arena_;
  Head head_;
  List<Item> items_;
  std::string_view schema_url_;
  bool has_head_ = false;
};

// A batch's root message: its list of resource envelopes.
template <class Self, class Item>
class Root : public Message<Self> {
 public:
  using ItemType = Item;

  explicit Root(Arena* arena) : items_(arena) {}
  Arena* GetArena() const { return items_.arena(); }
  void rehome(const Rehome& r) { r.list(items_); }

  const List<Item>& items() const { return items_; }
  List<Item>* mutableItems() { return &items_; }

 private:
  List<Item> items_;
};

// The accessors of a repeated message field `name` of Items, as the generated classes spell them,
// over the list mutableItems() hands out.
#define MORVEX_MODEL_LIST_NAMES(Item, name)                                \
  const List<Item>& name() const { return this->items(); }                 \
  const Item& name(int i) const { return this->items().Get(i); }           \
  int name##_size() const { return this->items().size(); }                 \
  Item* add_##name() { return this->mutableItems()->Add(); }               \
  Item* mutable_##name(int i) { return this->mutableItems()->Mutable(i); } \
  List<Item>* mutable_##name() { return this->mutableItems(); }            \
  void clear_##name() { this->mutableItems()->Clear(); }

// An envelope's head `head` of type Head, and its list `name` of Items, named so.
#define MORVEX_MODEL_ENVELOPE_NAMES(Head, head, Item, name) \
  bool has_##head() const { return this->hasHead(); }       \
  const Head& head() const { return this->headMessage(); }  \
  Head* mutable_##head() { return this->mutableHead(); }    \
  void clear_##head() { this->clearHead(); }                \
  MORVEX_MODEL_LIST_NAMES(Item, name)

// A signal's envelopes and root, as the generated classes name them: ScopeX (the scope, and the
// Items under `items`), ResourceX (the resource, and the ScopeX under `scopes`) and the root Data
// (the ResourceX under `resources`).
#define MORVEX_MODEL_ENVELOPES(Item, items, ScopeX, scopes, ResourceX, resources, Data) \
  class ScopeX : public Envelope<ScopeX, InstrumentationScope, Item> {                  \
   public:                                                                              \
    using Envelope::Envelope;                                                           \
    MORVEX_MODEL_ENVELOPE_NAMES(InstrumentationScope, scope, Item, items)               \
  };                                                                                    \
  class ResourceX : public Envelope<ResourceX, Resource, ScopeX> {                      \
   public:                                                                              \
    using Envelope::Envelope;                                                           \
    MORVEX_MODEL_ENVELOPE_NAMES(Resource, resource, ScopeX, scopes)                     \
  };                                                                                    \
  class Data : public Root<Data, ResourceX> {                                           \
   public:                                                                              \
    using Root::Root;                                                                   \
    MORVEX_MODEL_LIST_NAMES(ResourceX, resources)                                       \
  }

}  // namespace platform::pdata::model
