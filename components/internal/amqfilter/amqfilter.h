// Approximate-membership filters: one interface over a Bloom filter, a cuckoo filter and a
// scalable cuckoo filter. A filter answers whether an item may have been added (false positives
// are possible) or certainly was not (no false negatives). A text and a byte string with the same
// bytes are the same item.
//
// Filters live in memory only; the hashes and layouts are private to this process.
//
// Memory is bounded twice. No filter is larger than kMaxFilterBytes, and the filters that
// NewFilterFromConfig builds share one process-wide budget: each reserves its full size while it
// lives (a scalable filter each table as it grows), so the filters of every processor of every
// concurrent request together never reserve more than the budget. Large filters are mapped
// untouched: their pages take resident memory only once items are written into them. The direct
// constructors never fail and stay outside the budget (they clamp to kMaxFilterBytes instead).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"

namespace morvex::components::amqfilter {

using platform::Error;
using platform::Result;

// The structure a configuration names; compared exactly.
using Kind = std::string;
inline constexpr std::string_view kBloom = "bloom";
inline constexpr std::string_view kCuckoo = "cuckoo";
inline constexpr std::string_view kScalableCuckoo = "scalable_cuckoo";

// The most memory one filter may allocate (16 GiB), whatever the budget.
inline constexpr uint64_t kMaxFilterBytes = uint64_t{16} << 30;

// The process-wide budget for filter memory unless set otherwise (2 GiB).
inline constexpr uint64_t kDefaultFilterMemoryBudget = uint64_t{2} << 30;

// Sets the budget (at start-up, before any filter is built) and reads it back.
void setFilterMemoryBudget(uint64_t bytes);
uint64_t filterMemoryBudget();
// The bytes the living filters reserve now.
uint64_t filterMemoryInUse();

// "failed to add value to filter" (Add) and "failed to add string to filter" (AddString).
extern const Error ErrFilterAddFailed;
extern const Error ErrFilterAddStringFailed;
// The cause inside every refusal of a filter for its size: "filter memory budget exceeded".
extern const Error ErrFilterMemoryBudget;

// A share of the filter memory budget, given back when the reservation is dropped.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(MemoryReservation&& o) noexcept : bytes_(std::exchange(o.bytes_, 0)) {}
  MemoryReservation& operator=(MemoryReservation&& o) noexcept {
    std::swap(bytes_, o.bytes_);
    return *this;
  }
  ~MemoryReservation();

  // Reserves `bytes`; nullopt when less than that is left of the budget.
  static std::optional<MemoryReservation> take(uint64_t bytes);
  uint64_t bytes() const { return bytes_; }

 private:
  explicit MemoryReservation(uint64_t bytes) : bytes_(bytes) {}
  uint64_t bytes_ = 0;
};

// Options of one structure.
class FilterConfig {
 public:
  virtual ~FilterConfig() = default;
  virtual Kind FilterKind() const = 0;
};

struct BloomOptions : FilterConfig {
  uint64_t MaxEstimatedCount = 0;  // items the filter is sized for
  double FalsePositiveRate = 0;    // target rate; 0 or below means 0.01
  Kind FilterKind() const override { return Kind(kBloom); }
};

struct CuckooOptions : FilterConfig {
  uint64_t Capacity = 0;  // items the filter is built for; 0 means 1000
  Kind FilterKind() const override { return Kind(kCuckoo); }
};

struct ScalableCuckooOptions : FilterConfig {
  Kind FilterKind() const override { return Kind(kScalableCuckoo); }
};

class Filter {
 public:
  virtual ~Filter() = default;
  virtual Error Add(std::span<const uint8_t> item) = 0;
  virtual Error AddString(std::string_view item) = 0;
  virtual uint64_t Cap() const = 0;
  virtual bool MayContain(std::span<const uint8_t> item) const = 0;
  virtual bool MayContainString(std::string_view item) const = 0;
};

namespace detail {

// `n` zeroed elements of `size` bytes, or nullptr (also for n = 0 and sizes past 64 bits); freed
// with releaseZeroed and the same byte count.
void* allocateZeroed(uint64_t n, uint64_t size);
void releaseZeroed(void* p, uint64_t bytes);

// A zero-filled array. Large arrays are mapped straight from the kernel, whose pages are zero and
// take memory only once they are written; small ones come from calloc. An allocation failure
// leaves it empty (failed()).
template <class T>
class ZeroedArray {
 public:
  explicit ZeroedArray(uint64_t n) : data_(static_cast<T*>(allocateZeroed(n, sizeof(T)))) {
    size_ = data_ ? n : 0;
  }
  ZeroedArray(ZeroedArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  ~ZeroedArray() { releaseZeroed(data_, size_ * sizeof(T)); }

  uint64_t size() const { return size_; }
  bool failed() const { return data_ == nullptr; }
  T& operator[](uint64_t i) { return data_[i]; }
  const T& operator[](uint64_t i) const { return data_[i]; }

 private:
  T* data_;
  uint64_t size_ = 0;
};

// A cuckoo hash table of 16-bit fingerprints in buckets of four. An insert that runs out of
// relocations is undone completely, so a refused insert never loses an item already stored.
class CuckooTable {
 public:
  // A table with room for `capacity` items, its memory clamped to kMaxFilterBytes.
  explicit CuckooTable(uint64_t capacity);

  // True when the item was stored; false (and the table unchanged) when there was no room.
  bool insert(std::string_view item);
  bool lookup(std::string_view item) const;
  // The allocated memory in bytes.
  uint64_t bytes() const { return slots_.size() * sizeof(uint16_t); }
  uint64_t capacity() const { return capacity_; }
  // True when the memory could not be had; the table then has one bucket.
  bool allocationFailed() const { return allocationFailed_; }

  // Buckets a table for `capacity` items has (a power of two); 0 when that would exceed
  // kMaxFilterBytes.
  static uint64_t bucketsFor(uint64_t capacity);

 private:
  static constexpr int kSlots = 4;
  bool tryPut(uint64_t bucket, uint16_t fp);
  bool has(uint64_t bucket, uint16_t fp) const;
  uint64_t alternate(uint64_t bucket, uint16_t fp) const;

  uint64_t capacity_;
  uint64_t mask_;
  ZeroedArray<uint16_t> slots_;  // 0 marks an empty slot
  bool allocationFailed_ = false;
  uint64_t rng_ = 0x9e3779b97f4a7c15ULL;
};

}  // namespace detail

class BloomFilter : public Filter {
 public:
  // A filter of `bits` bits and `hashes` positions per item (each at least 1), holding `memory`
  // while it lives.
  BloomFilter(uint64_t bits, uint32_t hashes, MemoryReservation memory = {});

  Error Add(std::span<const uint8_t> item) override;
  Error AddString(std::string_view item) override;
  // The size of the filter in bits.
  uint64_t Cap() const override { return inner.bits; }
  bool MayContain(std::span<const uint8_t> item) const override;
  bool MayContainString(std::string_view item) const override;

  uint32_t hashCount() const { return inner.hashes; }
  // True when the memory could not be had; the filter then has one word.
  bool allocationFailed() const { return inner.allocationFailed; }

 private:
  struct Inner {
    uint64_t bits;
    uint32_t hashes;
    detail::ZeroedArray<uint64_t> words;
    bool allocationFailed = false;
  } inner;
  MemoryReservation memory;
  void add(std::string_view item);
  bool test(std::string_view item) const;
};

class CuckooFilter : public Filter {
 public:
  explicit CuckooFilter(uint64_t capacity, MemoryReservation memory = {});

  Error Add(std::span<const uint8_t> item) override;
  Error AddString(std::string_view item) override;
  // The capacity the filter was built for, not its slot count.
  uint64_t Cap() const override { return capacity; }
  bool MayContain(std::span<const uint8_t> item) const override;
  bool MayContainString(std::string_view item) const override;

  bool allocationFailed() const { return inner.allocationFailed(); }

 private:
  detail::CuckooTable inner;
  uint64_t capacity;
  MemoryReservation memory;
  bool add(std::string_view item);
};

// A list of cuckoo tables that grows by a table of twice the previous capacity when the newest is
// full; it refuses an item only when growing would exceed kMaxFilterBytes or, for a filter that
// holds a share of the budget, what is left of the budget.
class ScalableCuckooFilter : public Filter {
 public:
  static constexpr uint64_t kInitialCapacity = 10000;

  ScalableCuckooFilter();
  // Budgeted: `memory` holds the first table's bytes, and every later table reserves its own.
  explicit ScalableCuckooFilter(MemoryReservation memory);

  Error Add(std::span<const uint8_t> item) override;
  Error AddString(std::string_view item) override;
  uint64_t Cap() const override { return 0; }
  bool MayContain(std::span<const uint8_t> item) const override;
  bool MayContainString(std::string_view item) const override;

  // How many tables the structure holds.
  size_t tableCount() const { return inner.size(); }

 private:
  std::vector<std::unique_ptr<detail::CuckooTable>> inner;
  std::vector<MemoryReservation> memory;
  bool budgeted = false;
  bool add(std::string_view item);
  bool lookup(std::string_view item) const;
};

// The Bloom sizing for n items at rate p: m = ceil(-n ln p / (ln 2)^2) bits and
// k = ceil(ln 2 * m / n) positions, each at least 1; n = 0 or p >= 1 give the minimal filter (1,
// 1). `fits` is false when m exceeds the memory limit; `bits` is then the largest allowed size.
struct BloomSize {
  uint64_t bits;
  uint32_t hashes;
  bool fits;
};
BloomSize bloomSize(uint64_t n, double p);

// The memory in bytes the filter of `config` allocates when built (a scalable filter: its first
// table); UINT64_MAX when that exceeds kMaxFilterBytes, 0 for a type this package does not know.
uint64_t plannedBytes(const FilterConfig& config);

// The rate a Bloom option asks for: FalsePositiveRate when above 0, else 0.01.
double bloomRate(const BloomOptions& options);

// Never fail; sizes beyond the memory limit are clamped.
BloomFilter NewBloomFilterFromOptions(const BloomOptions& options);
CuckooFilter NewCuckooFilterFromOptions(const CuckooOptions& options);

// The structure the kind names. Errors: "filter: Bloom requires BloomOptions, got %T",
// "filter: Cuckoo requires CuckooOptions, got %T", "filter: ScalableCuckoo requires
// ScalableCuckooOptions, got %T" (the configuration object's own type decides), "filter: unknown
// kind %q", "filter: out of memory" when the memory cannot be had, and, around
// ErrFilterMemoryBudget, "filter: Bloom filter for %d items would take more than the limit of %d
// bytes" (also "cuckoo") beyond kMaxFilterBytes and "filter: Bloom filter for %d items needs %d
// bytes, more than the %d bytes left of the %d-byte filter memory budget" (also "cuckoo",
// "scalable cuckoo") beyond what the budget has left.
Result<std::unique_ptr<Filter>> NewFilterFromConfig(const FilterConfig& config);

}  // namespace morvex::components::amqfilter
