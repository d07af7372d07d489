// The bump arena a batch of the data model lives in, and the arena-backed lists of its messages.
//
// An Arena hands out memory from chunks it owns and frees them all at once when it goes; nothing
// in it is ever destroyed one by one, so everything placed in it is trivially destructible.
// Strings are copied in (copy()) and read as std::string_view; a batch therefore holds no pointer
// into the text it was read from and may outlive it.
//
// Array<T> is a growable array of trivially copyable values (string views, numbers) in an arena;
// List<M> is an Array of pointers to messages made in the same arena. When either runs out of room
// it takes storage twice as large from the arena and copies its elements over (or grows in place
// when its storage is the last thing the arena handed out); the old storage stays in the arena
// until the arena goes. A List's messages are never moved, so a pointer to one stays valid however
// the list grows. Both keep their arena, so that they grow without being told where.
//
// A message that its owner knows nothing points to any more (an attribute a statement deleted) may
// be given back with recycle(): the next message of its size that a List adds takes its memory, so
// that a chain deleting one attribute and setting another on every record does not leave a record's
// worth of dead pairs behind.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::pdata::model {

class Arena {
 public:
  // The first chunk holds `firstChunk` bytes (at least 256; a batch read from a text sizes it
  // from the text, so that one chunk holds most of it); every further one twice its predecessor,
  // up to kMaxChunk. An allocation larger than a quarter of kMaxChunk that does not fit gets a
  // chunk of its own.
  static constexpr size_t kMaxChunk = size_t{1} << 20;
  explicit Arena(size_t firstChunk = 4096) : next_(std::max<size_t>(firstChunk, 256)) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    while (chunks_ != nullptr) {
      Chunk* next = chunks_->next;
      ::operator delete(chunks_);
      chunks_ = next;
    }
  }

  void* allocate(size_t size, size_t align) {
    auto at = (reinterpret_cast<uintptr_t>(cur_) + align - 1) & ~(uintptr_t{align} - 1);
    if (cur_ == nullptr || at + size > reinterpret_cast<uintptr_t>(end_)) [[unlikely]] {
      return allocateSlow(size, align);
    }
    cur_ = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
  }

  // A new T made with `args` in the arena.
  template <class T, class... A>
  T* make(A&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "the arena never destroys what it holds");
    return new (allocate(sizeof(T), alignof(T))) T(static_cast<A&&>(args)...);
  }

  // Takes back the `size` bytes at `p`, made by make() or remake() for a message that nothing
  // points to any more, for the next remake() of a type of that size. Sizes above kRecycledSizes
  // bytes are left where they are.
  void recycle(void* p, size_t size) {
    if (size < sizeof(void*) || size > kRecycledSizes || size % alignof(void*) != 0) return;
    auto*& head = recycled_[size / alignof(void*) - 1];
    *static_cast<void**>(p) = head;
    head = p;
  }

  // A new T made with `args` in a block recycle() gave back for its size, or in the arena.
  template <class T, class... A>
  T* remake(A&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "the arena never destroys what it holds");
    if constexpr (sizeof(T) <= kRecycledSizes && sizeof(T) % alignof(void*) == 0 &&
                  alignof(T) <= alignof(void*)) {
      auto*& head = recycled_[sizeof(T) / alignof(void*) - 1];
      if (head != nullptr) {
        void* p = head;
        head = *static_cast<void**>(p);
        return new (p) T(static_cast<A&&>(args)...);
      }
    }
    return make<T>(static_cast<A&&>(args)...);
  }

  // Grows the `size` bytes at `p` to `grown` bytes where they lie, when they are the last bytes
  // handed out and the room after them holds the rest; false (nothing changed) otherwise.
  bool extend(void* p, size_t size, size_t grown) {
    char* end = static_cast<char*>(p) + size;
    if (end != cur_ || grown < size || grown - size > static_cast<size_t>(end_ - cur_)) return false;
    cur_ = end + (grown - size);
    return true;
  }

  // `s` copied into the arena.
  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Lets allocations use [begin, end), memory the arena neither took nor frees, from now on and
  // before the rest of the chunk they bump through; its owner hands it over with keep() (or
  // outlives the arena). Space lent right after the last space lent extends it.
  void lend(char* begin, char* end) {
    if (end <= begin) return;
    lent_ += static_cast<size_t>(end - begin);
    if (inLent_ && begin == end_) {
      end_ = end;
      return;
    }
    if (inLent_) {
      left_ += static_cast<size_t>(end_ - cur_);
    } else {
      setAside_ = cur_;
      setAsideEnd_ = end_;
    }
    cur_ = begin;
    end_ = end;
    inLent_ = true;
  }

  // Keeps `owner` (of memory lent to the arena) until the arena goes.
  void keep(std::shared_ptr<void> owner) { kept_.push_back(std::move(owner)); }

  // Bytes of the chunks taken from the heap and of the space lent, how many chunks there are,
  // and the bytes handed out (with what alignment skipped).
  size_t reserved() const { return reserved_ + lent_; }
  size_t chunks() const { return count_; }
  size_t used() const {
    return reserved_ + lent_ - count_ * kHeader - left_ - static_cast<size_t>(end_ - cur_) -
           static_cast<size_t>(setAsideEnd_ - setAside_);
  }

 private:
  struct Chunk {
    Chunk* next;
    size_t size;
  };
  static constexpr size_t kHeader =
      (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

  [[gnu::noinline]] void* allocateSlow(size_t size, size_t align) {
    const size_t need = size + align;
    if (need > kMaxChunk / 4) {
      // A chunk of its own; the current chunk stays the one allocations bump through.
      Chunk* c = newChunk(need);
      const auto at =
          (reinterpret_cast<uintptr_t>(c) + kHeader + align - 1) & ~(uintptr_t{align} - 1);
      return reinterpret_cast<void*>(at);
    }
    if (inLent_) {
      // The lent space is used up: back to the chunk set aside for it.
      inLent_ = false;
      left_ += static_cast<size_t>(end_ - cur_);
      cur_ = std::exchange(setAside_, nullptr);
      end_ = std::exchange(setAsideEnd_, nullptr);
      return allocate(size, align);
    }
    while (next_ < need) next_ *= 2;
    Chunk* c = newChunk(next_);  // first: a chunk refused leaves the arena as it was
    left_ += static_cast<size_t>(end_ - cur_);
    next_ = std::min(next_ * 2, kMaxChunk);
    cur_ = reinterpret_cast<char*>(c) + kHeader;
    end_ = cur_ + c->size;
    return allocate(size, align);
  }

  // A chunk with `size` usable bytes, in the list of chunks to free.
  Chunk* newChunk(size_t size) {
    auto* c = static_cast<Chunk*>(::operator new(kHeader + size));
    c->next = chunks_;
    c->size = size;
    chunks_ = c;
    reserved_ += kHeader + size;
    ++count_;
    return c;
  }

  // The blocks recycle() took back, by size (8, 16, ... kRecycledSizes bytes), each holding the
  // next one's address.
  static constexpr size_t kRecycledSizes = 64;
  void* recycled_[kRecycledSizes / alignof(void*)] = {};
  Chunk* chunks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t next_;
  size_t reserved_ = 0;
  size_t count_ = 0;
  size_t left_ = 0;  // unused ends of the chunks that allocations no longer bump through
  // Lent space: whether cur_ and end_ bump through it, the rest of the chunk set aside meanwhile,
  // the bytes lent, and the owners kept.
  bool inLent_ = false;
  char* setAside_ = nullptr;
  char* setAsideEnd_ = nullptr;
  size_t lent_ = 0;
  std::vector<std::shared_ptr<void>> kept_;
};

template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  constexpr explicit Array(Arena* arena) : arena_(arena) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& operator[](size_t i) { return data_[i]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }

  void push_back(T v) {
    if (size_ == capacity_) [[unlikely]]
      reserve(capacity_ == 0 ? 4 : size_t{capacity_} * 2);
    data_[size_++] = v;
  }
  // Room for `n` elements in all.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    if (reserveInPlace(n)) return;
    T* grown = static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
    if (size_ > 0) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
    data_ = grown;
    capacity_ = static_cast<uint32_t>(n);
  }
  // Room for `n` elements in all where the storage lies, when it is the last thing the arena
  // handed out and the arena has the room; false (nothing changed) otherwise.
  bool reserveInPlace(size_t n) {
    if (n <= capacity_) return true;
    if (data_ == nullptr || !arena_->extend(data_, capacity_ * sizeof(T), n * sizeof(T))) {
      return false;
    }
    capacity_ = static_cast<uint32_t>(n);
    return true;
  }
  void clear() { size_ = 0; }
  // `n` elements more at the end, not set: the first of them, for the caller to set.
  T* grow(size_t n) {
    reserve(size_t{size_} + n);
    T* at = data_ + size_;
    size_ += static_cast<uint32_t>(n);
    return at;
  }
  void pop_back() { --size_; }
  // Keeps the first `n` elements (n <= size()).
  void truncate(size_t n) { size_ = static_cast<uint32_t>(n); }
  // `n` elements: the first ones kept, the new ones `fill`.
  void resize(size_t n, T fill) {
    reserve(n);
    for (size_t i = size_; i < n; ++i) data_[i] = fill;
    size_ = static_cast<uint32_t>(n);
  }
  // Removes the `n` elements from `at` on, keeping the order of the rest.
  void erase(size_t at, size_t n) {
    if (n == 0) return;
    std::memmove(static_cast<void*>(data_ + at), data_ + at + n, (size_ - at - n) * sizeof(T));
    size_ -= static_cast<uint32_t>(n);
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  Arena* arena() const { return arena_; }

 private:
  Arena* arena_;
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// A list of messages of type M, each made in the list's arena with M(Arena*), with the part of the
// API of protobuf's repeated message fields that the code uses: size(), Get(i), operator[],
// random-access iterators over the messages, and the changes below. Removing a message from the
// list never destroys it (nothing in an arena is): a pointer to it stays valid with the arena.
template <class M>
class List {
 public:
  using value_type = M;
  using size_type = int;
  using reference = M&;
  using const_reference = const M&;
  using pointer = M*;
  using const_pointer = const M*;

  constexpr explicit List(Arena* arena) : items_(arena) {}
  // Copied by CopyFrom only: a copy by value would share the array of the original, where the
  // generated classes' lists copy deeply.
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  List(List&&) = default;
  List& operator=(List&&) = default;

  int size() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  const M& Get(int i) const { return *items_[static_cast<size_t>(i)]; }
  M* Mutable(int i) { return items_[static_cast<size_t>(i)]; }
  const M& operator[](int i) const { return Get(i); }
  M& operator[](int i) { return *Mutable(i); }

  // A new message at the end.
  M* Add() {
    M* m = items_.arena()->template remake<M>(items_.arena());
    items_.push_back(m);
    return m;
  }
  // A new message at the end holding what `m` held (exchanged with it: `m` is left empty).
  void Add(M&& m) { Add()->Swap(&m); }
  // Appends `m`: taken as it is when it was made in this list's arena, otherwise a copy of it made
  // here (as protobuf's lists do), so that the list never points into an arena that may go first.
  void AddAllocated(M* m) {
    if (m->GetArena() == arena()) {
      items_.push_back(m);
    } else {
      Add()->CopyFrom(*m);
    }
  }
  // Appends `m`, which must have been made in this list's arena, as it is.
  void UnsafeArenaAddAllocated(M* m) {
    assert(m->GetArena() == arena());
    items_.push_back(m);
  }
  // Appends `n` places at the end of the list, left for the caller to fill at once with messages
  // made in this list's arena (as UnsafeArenaAddAllocated takes them), and gives the first.
  M** UnsafeArenaAddPlaces(int n) { return items_.grow(static_cast<size_t>(n)); }
  // Moves the `n` messages from `start` on out of the list into `out` (n pointers), in order.
  void UnsafeArenaExtractSubrange(int start, int n, M** out) {
    if (n <= 0) return;
    std::memcpy(static_cast<void*>(out), items_.data() + start,
                static_cast<size_t>(n) * sizeof(M*));
    items_.erase(static_cast<size_t>(start), static_cast<size_t>(n));
  }
  void Reserve(int n) { items_.reserve(static_cast<size_t>(n)); }
  // Room for `n` messages in all where the list's array lies, when it is the last thing the arena
  // handed out; nothing otherwise (then the list grows as usual when it must).
  void ReserveInPlace(int n) { items_.reserveInPlace(static_cast<size_t>(n)); }
  // Removes the `n` messages from `start` on, keeping the order of the rest, and gives their
  // memory back to the arena for the next messages added (recycle()): the caller knows that
  // nothing points to them any more (what they hold, lists and texts, stays in the arena unused).
  void DeleteAndRecycle(int start, int n) {
    for (int i = start; i < start + n; ++i) {
      items_.arena()->recycle(items_[static_cast<size_t>(i)], sizeof(M));
    }
    DeleteSubrange(start, n);
  }
  void Clear() { items_.clear(); }
  void RemoveLast() { items_.pop_back(); }
  void SwapElements(int i, int j) {
    std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
  }
  // Removes the `n` messages from `start` on, keeping the order of the rest.
  void DeleteSubrange(int start, int n) {
    if (n > 0) items_.erase(static_cast<size_t>(start), static_cast<size_t>(n));
  }
  Arena* arena() const { return items_.arena(); }
  Arena* GetArena() const { return items_.arena(); }

  // A deep copy of `from`'s messages, made in this list's arena, in place of this list's.
  void CopyFrom(const List& from) {
    if (&from == this) return;
    List out(arena());
    out.Reserve(from.size());
    for (const M& m : from) out.Add()->CopyFrom(m);
    *this = std::move(out);
  }
  // Exchanges the messages of the two lists: the arrays of pointers when both live in one arena,
  // deep copies otherwise.
  void Swap(List* other) {
    if (other == this) return;
    if (arena() == other->arena()) {
      std::swap(items_, other->items_);
      return;
    }
    List mine(arena());
    mine.CopyFrom(*other);
    other->CopyFrom(*this);
    *this = std::move(mine);
  }

  template <class R>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_const_t<R>;
    using difference_type = std::ptrdiff_t;
    using pointer = R*;
    using reference = R&;

    Iter() = default;
    explicit Iter(M* const* p) : p_(p) {}
    // An iterator converts to a const_iterator.
    template <class R2, class = std::enable_if_t<std::is_const_v<R> && !std::is_const_v<R2>>>
    Iter(const Iter<R2>& o) : p_(o.base()) {}  // NOLINT(google-explicit-constructor)

    R& operator*() const { return **p_; }
    R* operator->() const { return *p_; }
    R& operator[](difference_type n) const { return *p_[n]; }
    Iter& operator++() {
      ++p_;
      return *this;
    }
    Iter operator++(int) { return Iter(p_++); }
    Iter& operator--() {
      --p_;
      return *this;
    }
    Iter operator--(int) { return Iter(p_--); }
    Iter& operator+=(difference_type n) {
      p_ += n;
      return *this;
    }
    Iter& operator-=(difference_type n) {
      p_ -= n;
      return *this;
    }
    friend Iter operator+(Iter it, difference_type n) { return it += n; }
    friend Iter operator+(difference_type n, Iter it) { return it += n; }
    friend Iter operator-(Iter it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iter& a, const Iter& b) { return a.p_ - b.p_; }
    bool operator==(const Iter& o) const { return p_ == o.p_; }
    auto operator<=>(const Iter& o) const { return p_ <=> o.p_; }
    M* const* base() const { return p_; }

   private:
    M* const* p_ = nullptr;
  };
  using iterator = Iter<M>;
  using const_iterator = Iter<const M>;
  iterator begin() { return iterator(items_.begin()); }
  iterator end() { return iterator(items_.end()); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  // Removes [first, last), keeping the order of the rest; the iterator to what followed them.
  iterator erase(const_iterator first, const_iterator last) {
    const auto at = first - cbegin();
    DeleteSubrange(static_cast<int>(at), static_cast<int>(last - first));
    return begin() + at;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }

 private:
  Array<M*> items_;
};

}  // namespace platform::pdata::model
