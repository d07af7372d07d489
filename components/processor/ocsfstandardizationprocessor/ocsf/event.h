// An OCSF event as it is built for one log record: maps of entries kept in key order, whose keys
// are texts that outlive the event (the mapping's path segments and fixed names) and whose leaves
// are the mapped values as they are, so that validation sees every kind the values have. A leaf
// either holds its value or refers to one that outlives the event's use (a default of the
// mapping, a value read in place from the record). The event is validated in place and then
// written once into the record's body. One event serves record after record: reset() keeps its
// storage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/dynamic_value.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

using platform::pdata::DynamicMap;
using platform::pdata::DynamicValue;

struct Validator;

// The byte order of two keys: negative, zero or positive as std::string_view::compare gives it.
// Keys are short and mostly differ in their first bytes, which a loop settles without a call.
inline int compareKeys(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

class Event {
 public:
  struct Entry {
    std::string_view key;
    int32_t map;   // the event map this entry holds, or -1
    int32_t leaf;  // else the index of its value, or -1 for null
    // The validator row that last looked the key up, and the slot it found (see Validator): the
    // look-up is made once per row and entry, and an entry copied from a model keeps the model's.
    mutable const Validator* row = nullptr;
    mutable int32_t slot = -1;
    // A validator row whose checks of single values (enumerations, texts and numbers) found
    // nothing in this entry's value: they are not run again while the value stays (an entry
    // copied from a model keeps the model's; setting the entry again forgets it).
    mutable const Validator* checkedBy = nullptr;
  };
  // A row and the slot its key has there, given to an entry the event makes for a key.
  struct Hint {
    const Validator* row = nullptr;
    int32_t slot = -1;
  };
  static constexpr int32_t kRoot = 0;

  Event() { reset(); }

  // Empties the event, keeping its storage.
  void reset();
  // Makes the event hold the entries of `model`, referring to its values: `model` must stay as it
  // is until this event is reset or made again.
  void copyFrom(const Event& model);

  // Writes `value` at `path` (whose texts must outlive the event): every segment but the last
  // descends into a map, putting a new map where there is none (or another kind); the last
  // segment takes the value. A map value met on the way is descended into as a value. `hints`,
  // when given, holds one hint per segment for the entries made on the way.
  void set(const std::vector<std::string>& path, DynamicValue value, const Hint* hints = nullptr);
  // The same with a value the event refers to rather than holds: `value` must stay where it is,
  // unchanged, until the event is reset (a value descended into as a map is copied first).
  void setBorrowed(const std::vector<std::string>& path, const DynamicValue& value,
                   const Hint* hints = nullptr);
  // The same for a path of one segment.
  void set(std::string_view key, DynamicValue value, const Hint* hint = nullptr);
  void setBorrowed(std::string_view key, const DynamicValue& value);
  // The event map held at `key` of the event map `map`, made when absent or of another kind.
  int32_t mapAt(int32_t map, std::string_view key);
  // Sets `key` of the event map `map`.
  void set(int32_t map, std::string_view key, DynamicValue value);
  void setBorrowed(int32_t map, std::string_view key, const DynamicValue& value);

  // The entries of an event map, in ascending byte order of their keys.
  const std::vector<Entry>& entries(int32_t map) const { return maps_[static_cast<size_t>(map)]; }
  // The value of an entry that holds no map.
  const DynamicValue& leaf(const Entry& e) const {
    return e.leaf >= 0 ? *leaves_[static_cast<size_t>(e.leaf)].value : kNull;
  }

  // The arena copies of the keys written so far, by the address of their text: the events of one
  // batch write the same keys record after record, and the pairs of one arena may share a key
  // (KeyValue::share_key). A key is looked for from the place its address hashes to over the next
  // kProbes places, and copied into the first free one when it is not there (into the first place
  // itself when none is free), so that the few keys of a mapping keep their places whatever their
  // addresses. One serves the writes into one arena, and lives no longer than it nor than the
  // texts of the keys it was given, which stay unchanged meanwhile.
  class WrittenKeys {
   public:
    // Sets `key` as the key of `kv`, a pair of the arena of the writes.
    void put(platform::pdata::KeyValue* kv, std::string_view key) {
      const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key.data()));
      const size_t home = static_cast<size_t>((address * 0x9E3779B97F4A7C15u) >> 58);
      for (size_t i = 0; i < kProbes; ++i) {
        Place& place = places_[(home + i) % places_.size()];
        if (place.text == key.data() && place.size == key.size() && !key.empty()) {
          kv->share_key(std::string_view(place.copy, key.size()));
          return;
        }
        if (place.text == nullptr) return copy(kv, key, place);
      }
      copy(kv, key, places_[home]);
    }

   private:
    struct Place {
      const char* text = nullptr;
      size_t size = 0;
      const char* copy = nullptr;
    };
    static constexpr size_t kProbes = 8;
    static void copy(platform::pdata::KeyValue* kv, std::string_view key, Place& place);
    std::array<Place, 64> places_{};
  };

  // Replaces what `out` holds with the event's entries, which sit at `level` (2 for the entries of
  // a log body); a value that cannot be stored or would nest past the data model's limit is an
  // error, as platform::pdata::fromDynamic gives it. `keys`, when given, shares the keys written
  // before into `out`'s arena.
  platform::Error write(platform::pdata::KeyValues* out, int level,
                        WrittenKeys* keys = nullptr) const;
  // The leaves set so far (an entry set again keeps its leaf; a leaf whose entry became a map
  // stays, unused), and the value of one.
  size_t leafCount() const { return leaves_.size(); }
  const DynamicValue& leafValue(size_t leaf) const { return *leaves_[leaf].value; }
  // The leaf of the entry that `path` reaches through the event's maps; -1 when the path reaches
  // no entry or one that holds a map.
  int32_t leafAt(const std::vector<std::string>& path) const;

 private:
  // The index of `key` in the event map `map`, inserted in order (holding null, with `hint` when
  // given) when absent.
  size_t entry(int32_t map, std::string_view key, const Hint* hint = nullptr);
  int32_t newMap();
  // Writes the event map `map`, the value of each leaf given by `leafOf(entry)`.
  template <class LeafOf>
  platform::Error writeMap(int32_t map, platform::pdata::KeyValues* out, int level,
                           WrittenKeys* keys, const LeafOf& leafOf) const;

  // A leaf's value, and the event's own copy of it when the event holds it (else nullptr).
  struct Leaf {
    const DynamicValue* value;
    DynamicValue* own;
  };

  // Sets the value at `path`: `*borrowed` when given, else `owned`.
  void setAt(const std::vector<std::string>& path, DynamicValue&& owned,
             const DynamicValue* borrowed, const Hint* hints);
  void setLeaf(int32_t map, std::string_view key, DynamicValue&& owned,
               const DynamicValue* borrowed, const Hint* hint = nullptr);
  // A place for a value the event holds, kept from record to record.
  DynamicValue* hold(DynamicValue value);

  static const DynamicValue kNull;
  std::vector<std::vector<Entry>> maps_;  // maps_[0] is the root; only the first used_ are in use
  size_t used_ = 0;
  std::vector<Leaf> leaves_;  // the values of the entries, in the order they were set
  std::vector<std::unique_ptr<DynamicValue>> held_;  // only the first heldUsed_ are in use
  size_t heldUsed_ = 0;
};

// The pairs of the events of one shape (an Event whose leaves either hold the fixed values every
// event of the shape holds or stand for values of each record), laid out once: a list per map of
// the shape, the root's first, each a run of pairs in key order holding a fixed value (a text or an
// integer written by kind, any other value as platform::pdata::fromDynamic writes it), a value of
// the record or the list of a map below. Writing an event is one pass over the pairs, made in one
// allocation, their keys shared by index (Keys). It writes what Event::write writes of the shape
// with the record's values in the leaves that stand for them, and fails as it does.
class WritePlan {
 public:
  // A value of the record: the value, or where `value` is null a text as it lies in the record.
  struct Value {
    const DynamicValue* value = nullptr;
    std::string_view text;
  };
  // What the writes into one arena keep from event to event: the arena copies of the plan's keys
  // by index (the pairs of one arena may share a key: KeyValue::share_key), empty where not
  // copied yet, and the lists of an event's runs.
  struct Keys {
    std::vector<std::string_view> copies;
    std::vector<platform::pdata::KeyValues*> lists;
  };

  // The plan of `shape` written at `level` (2 for the entries of a log body), where leaf l takes
  // the record's value valueOf[l] (-1: the shape's own value, fixed); nothing where a leaf would
  // sit past the data model's limit (a configuration keeps its paths within it), where every
  // event of the shape fails to be written instead.
  static std::optional<WritePlan> of(const Event& shape, const std::vector<int32_t>& valueOf,
                                     int level);

  // Replaces what `out` holds with the event's pairs, the record's value i being values[i];
  // `keys` serves the writes into `out`'s arena. A value that cannot be stored is an error, as
  // platform::pdata::fromDynamic gives it (the first in the order Event::write writes them).
  platform::Error write(platform::pdata::KeyValues* out, Keys& keys, const Value* values) const;

 private:
  enum class What : uint8_t { Int, Text, Fixed, Value, List };
  struct Pair {
    uint32_t key = 0;    // index in keys_
    uint32_t order = 0;  // its place in the order Event::write writes the pairs
    What what = What::Fixed;
    int32_t index = -1;                   // Value: the record's value; List: the list
    int64_t integer = 0;                  // Int
    std::string_view text;                // Text
    const DynamicValue* fixed = nullptr;  // Fixed
  };
  struct Run {
    uint32_t first = 0;  // index in pairs_
    uint32_t count = 0;
    int level = 0;
  };
  std::vector<Pair> pairs_;
  std::vector<Run> runs_;  // runs_[0] is the root's; a run's list is held by an earlier run
  std::vector<std::string_view> keys_;
};

// Writes `value` at the dotted `path` of `body`: every segment but the last descends into a map,
// putting a new map where there is none (or another kind); the last segment takes the value.
void setNestedValue(DynamicMap& body, std::string_view path, DynamicValue value);
// The same with the path split at its dots.
void setNestedValue(DynamicMap& body, const std::vector<std::string>& path, DynamicValue value);

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
