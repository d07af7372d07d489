#include "components/internal/amqfilter/amqfilter.h"

#include <cxxabi.h>
#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <typeinfo>

#include "components/internal/amqfilter/hash.h"
#include "platform/strings/format.h"

namespace morvex::components::amqfilter {

namespace errors = platform::errors;

const Error ErrFilterAddFailed = errors::make("failed to add value to filter");
const Error ErrFilterAddStringFailed = errors::make("failed to add string to filter");
const Error ErrFilterMemoryBudget = errors::make("filter memory budget exceeded");

// ---------------------------------------------------------------------------------------------
// Memory

namespace {

// The budget and the bytes reserved from it, process-wide.
std::atomic<uint64_t> budgetBytes{kDefaultFilterMemoryBudget};
std::atomic<uint64_t> reservedBytes{0};

// Arrays from this size on are mapped rather than taken from the allocator, which may write every
// page of a zeroed block.
constexpr uint64_t kMapThreshold = uint64_t{1} << 20;

}  // namespace

void setFilterMemoryBudget(uint64_t bytes) { budgetBytes.store(bytes); }
uint64_t filterMemoryBudget() { return budgetBytes.load(); }
uint64_t filterMemoryInUse() { return reservedBytes.load(); }

std::optional<MemoryReservation> MemoryReservation::take(uint64_t bytes) {
  uint64_t used = reservedBytes.load();
  for (;;) {
    const uint64_t budget = budgetBytes.load();
    if (used > budget || bytes > budget - used) return std::nullopt;
    if (reservedBytes.compare_exchange_weak(used, used + bytes)) return MemoryReservation(bytes);
  }
}

MemoryReservation::~MemoryReservation() {
  if (bytes_ != 0) reservedBytes.fetch_sub(bytes_);
}

namespace detail {

void* allocateZeroed(uint64_t n, uint64_t size) {
  if (n == 0 || size == 0 || n > std::numeric_limits<uint64_t>::max() / size) return nullptr;
  const uint64_t bytes = n * size;
  if (bytes < kMapThreshold) return std::calloc(n, size);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void releaseZeroed(void* p, uint64_t bytes) {
  if (p == nullptr) return;
  if (bytes < kMapThreshold) {
    std::free(p);
  } else {
    ::munmap(p, bytes);
  }
}

}  // namespace detail

namespace {

constexpr uint64_t kDefaultCuckooCapacity = 1000;
constexpr double kDefaultRate = 0.01;
constexpr uint64_t kMaxBloomBits = kMaxFilterBytes * 8;
constexpr int kMaxKicks = 500;

std::string_view asText(std::span<const uint8_t> item) {
  return {reinterpret_cast<const char*>(item.data()), item.size()};
}

// The type name of a configuration object, as the mismatch messages show it.
std::string typeName(const FilterConfig& config) {
  const char* mangled = typeid(config).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = (status == 0 && demangled != nullptr) ? demangled : mangled;
  std::free(demangled);
  return out;
}

Error tooLarge(std::string_view what, uint64_t items) {
  return errors::wrapText("filter: " + std::string(what) + " filter for " + std::to_string(items) +
                              " items would take more than the limit of " +
                              std::to_string(kMaxFilterBytes) + " bytes",
                          ErrFilterMemoryBudget);
}

// The filter's share of the budget, or the refusal naming what it needs and what is left.
Result<MemoryReservation> reserve(std::string_view what, uint64_t items, uint64_t bytes) {
  if (auto r = MemoryReservation::take(bytes)) return std::move(*r);
  const uint64_t budget = filterMemoryBudget();
  const uint64_t used = filterMemoryInUse();
  const uint64_t left = used < budget ? budget - used : 0;
  std::string text = "filter: " + std::string(what) + " filter";
  if (items != 0) text += " for " + std::to_string(items) + " items";
  return errors::wrapText(text + " needs " + std::to_string(bytes) + " bytes, more than the " +
                              std::to_string(left) + " bytes left of the " +
                              std::to_string(budget) + "-byte filter memory budget",
                          ErrFilterMemoryBudget);
}

uint64_t cuckooCapacity(const CuckooOptions& o) {
  return o.Capacity == 0 ? kDefaultCuckooCapacity : o.Capacity;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sizing

double bloomRate(const BloomOptions& options) {
  return options.FalsePositiveRate > 0 ? options.FalsePositiveRate : kDefaultRate;
}

BloomSize bloomSize(uint64_t n, double p) {
  if (!(p > 0)) p = kDefaultRate;
  if (n == 0 || !(p < 1)) return {1, 1, true};
  const double ln2 = std::log(2.0);
  const double mExact = std::ceil(-static_cast<double>(n) * std::log(p) / (ln2 * ln2));
  BloomSize s{1, 1, true};
  if (!(mExact <= static_cast<double>(kMaxBloomBits))) {
    s.fits = false;
    s.bits = kMaxBloomBits;
  } else if (mExact > 1) {
    s.bits = static_cast<uint64_t>(mExact);
  }
  const double k = std::ceil(ln2 * static_cast<double>(s.bits) / static_cast<double>(n));
  if (k > 1) s.hashes = static_cast<uint32_t>(k);  // at most ~1100: p is at least the least double
  return s;
}

uint64_t plannedBytes(const FilterConfig& config) {
  if (const auto* b = dynamic_cast<const BloomOptions*>(&config)) {
    BloomSize s = bloomSize(b->MaxEstimatedCount, bloomRate(*b));
    return s.fits ? (s.bits + 63) / 64 * 8 : std::numeric_limits<uint64_t>::max();
  }
  if (const auto* c = dynamic_cast<const CuckooOptions*>(&config)) {
    uint64_t buckets = detail::CuckooTable::bucketsFor(cuckooCapacity(*c));
    return buckets == 0 ? std::numeric_limits<uint64_t>::max() : buckets * 4 * sizeof(uint16_t);
  }
  if (dynamic_cast<const ScalableCuckooOptions*>(&config) != nullptr) {
    return detail::CuckooTable::bucketsFor(ScalableCuckooFilter::kInitialCapacity) * 4 *
           sizeof(uint16_t);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Bloom filter

namespace {
uint64_t clampBits(uint64_t bits) {
  return bits < 1 ? 1 : (bits > kMaxBloomBits ? kMaxBloomBits : bits);
}
}  // namespace

BloomFilter::BloomFilter(uint64_t bits, uint32_t hashes, MemoryReservation memory)
    : inner{clampBits(bits), hashes < 1 ? 1 : hashes,
            detail::ZeroedArray<uint64_t>((clampBits(bits) + 63) / 64)},
      memory(std::move(memory)) {
  if (inner.words.failed()) {
    inner.allocationFailed = true;
    inner.bits = 64;
    inner.words = detail::ZeroedArray<uint64_t>(1);
  }
}

// Positions by enhanced double hashing: x, x+y, x+2y+1, ... modulo the bit count.
void BloomFilter::add(std::string_view item) {
  detail::Hash128 h = detail::hash128(item);
  const uint64_t m = inner.bits;
  uint64_t x = h.h1 % m;
  uint64_t y = h.h2 % m;
  for (uint32_t i = 0; i < inner.hashes; ++i) {
    inner.words[x >> 6] |= uint64_t{1} << (x & 63);
    x = (x + y) % m;
    y = (y + i + 1) % m;
  }
}

bool BloomFilter::test(std::string_view item) const {
  detail::Hash128 h = detail::hash128(item);
  const uint64_t m = inner.bits;
  uint64_t x = h.h1 % m;
  uint64_t y = h.h2 % m;
  for (uint32_t i = 0; i < inner.hashes; ++i) {
    if ((inner.words[x >> 6] & (uint64_t{1} << (x & 63))) == 0) return false;
    x = (x + y) % m;
    y = (y + i + 1) % m;
  }
  return true;
}

Error BloomFilter::Add(std::span<const uint8_t> item) {
  add(asText(item));
  return {};
}
Error BloomFilter::AddString(std::string_view item) {
  add(item);
  return {};
}
bool BloomFilter::MayContain(std::span<const uint8_t> item) const { return test(asText(item)); }
bool BloomFilter::MayContainString(std::string_view item) const { return test(item); }

BloomFilter NewBloomFilterFromOptions(const BloomOptions& options) {
  BloomSize s = bloomSize(options.MaxEstimatedCount, bloomRate(options));
  return BloomFilter(s.bits, s.hashes);
}

// ---------------------------------------------------------------------------------------------
// Cuckoo table

namespace detail {

uint64_t CuckooTable::bucketsFor(uint64_t capacity) {
  constexpr uint64_t maxBuckets = kMaxFilterBytes / (kSlots * sizeof(uint16_t));
  if (capacity == 0) capacity = 1;
  if (capacity > maxBuckets * kSlots) return 0;
  const uint64_t need = (capacity + kSlots - 1) / kSlots;
  uint64_t buckets = 1;
  while (buckets < need) buckets <<= 1;
  // Keep the load below 96%, where relocations start to fail.
  if (static_cast<double>(capacity) / static_cast<double>(buckets * kSlots) > 0.96) buckets <<= 1;
  return buckets > maxBuckets ? 0 : buckets;
}

CuckooTable::CuckooTable(uint64_t capacity) : capacity_(capacity), mask_(0), slots_(0) {
  uint64_t buckets = bucketsFor(capacity);
  if (buckets == 0) buckets = kMaxFilterBytes / (kSlots * sizeof(uint16_t));
  slots_ = ZeroedArray<uint16_t>(buckets * kSlots);
  if (slots_.failed()) {
    allocationFailed_ = true;
    buckets = 1;
    slots_ = ZeroedArray<uint16_t>(kSlots);
  }
  mask_ = buckets - 1;
}

namespace {
struct Placement {
  uint16_t fp;
  uint64_t bucket;
};
Placement place(std::string_view item, uint64_t mask) {
  Hash128 h = hash128(item);
  auto fp = static_cast<uint16_t>(h.h2 >> 48);
  if (fp == 0) fp = 1;
  return {fp, h.h1 & mask};
}
}  // namespace

uint64_t CuckooTable::alternate(uint64_t bucket, uint16_t fp) const {
  return (bucket ^ mix64(fp)) & mask_;
}

bool CuckooTable::has(uint64_t bucket, uint16_t fp) const {
  const uint16_t* b = &slots_[bucket * kSlots];
  return b[0] == fp || b[1] == fp || b[2] == fp || b[3] == fp;
}

bool CuckooTable::tryPut(uint64_t bucket, uint16_t fp) {
  uint16_t* b = &slots_[bucket * kSlots];
  for (int i = 0; i < kSlots; ++i) {
    if (b[i] == 0) {
      b[i] = fp;
      return true;
    }
  }
  return false;
}

bool CuckooTable::lookup(std::string_view item) const {
  Placement p = place(item, mask_);
  return has(p.bucket, p.fp) || has(alternate(p.bucket, p.fp), p.fp);
}

bool CuckooTable::insert(std::string_view item) {
  Placement p = place(item, mask_);
  const uint64_t i1 = p.bucket;
  const uint64_t i2 = alternate(i1, p.fp);
  if (tryPut(i1, p.fp) || tryPut(i2, p.fp)) return true;

  // Relocate residents along a random walk, remembering each displaced fingerprint so that a walk
  // that finds no free slot can be undone and nothing stored before is lost.
  struct Step {
    uint64_t slot;
    uint16_t old;
  };
  std::vector<Step> path;
  path.reserve(kMaxKicks);
  auto nextRandom = [this] {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return rng_;
  };
  uint64_t bucket = (nextRandom() & 1) ? i1 : i2;
  uint16_t homeless = p.fp;
  for (int n = 0; n < kMaxKicks; ++n) {
    const uint64_t slot = bucket * kSlots + nextRandom() % kSlots;
    path.push_back({slot, slots_[slot]});
    std::swap(homeless, slots_[slot]);
    bucket = alternate(bucket, homeless);
    if (tryPut(bucket, homeless)) return true;
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) slots_[it->slot] = it->old;
  return false;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Cuckoo filter

CuckooFilter::CuckooFilter(uint64_t capacity, MemoryReservation memory)
    : inner(capacity), capacity(capacity), memory(std::move(memory)) {}

// Inserted, or reported afterwards (it was, or looks, present already).
bool CuckooFilter::add(std::string_view item) {
  if (inner.lookup(item)) return true;
  return inner.insert(item) || inner.lookup(item);
}

Error CuckooFilter::Add(std::span<const uint8_t> item) {
  return add(asText(item)) ? Error{} : ErrFilterAddFailed;
}
Error CuckooFilter::AddString(std::string_view item) {
  return add(item) ? Error{} : ErrFilterAddStringFailed;
}
bool CuckooFilter::MayContain(std::span<const uint8_t> item) const {
  return inner.lookup(asText(item));
}
bool CuckooFilter::MayContainString(std::string_view item) const { return inner.lookup(item); }

CuckooFilter NewCuckooFilterFromOptions(const CuckooOptions& options) {
  return CuckooFilter(cuckooCapacity(options));
}

// ---------------------------------------------------------------------------------------------
// Scalable cuckoo filter

ScalableCuckooFilter::ScalableCuckooFilter() {
  inner.push_back(std::make_unique<detail::CuckooTable>(kInitialCapacity));
}

ScalableCuckooFilter::ScalableCuckooFilter(MemoryReservation first) : ScalableCuckooFilter() {
  memory.push_back(std::move(first));
  budgeted = true;
}

bool ScalableCuckooFilter::lookup(std::string_view item) const {
  for (const auto& t : inner) {
    if (t->lookup(item)) return true;
  }
  return false;
}

bool ScalableCuckooFilter::add(std::string_view item) {
  if (lookup(item)) return true;
  if (inner.back()->insert(item)) return true;
  // The newest table is full (and unchanged): grow by a table of twice its capacity, within the
  // memory limit.
  uint64_t total = 0;
  for (const auto& t : inner) total += t->bytes();
  const uint64_t next = inner.back()->capacity() * 2;
  const uint64_t buckets = detail::CuckooTable::bucketsFor(next);
  const uint64_t bytes = buckets * 4 * sizeof(uint16_t);
  if (buckets != 0 && total + bytes <= kMaxFilterBytes) {
    std::optional<MemoryReservation> share;
    if (budgeted) share = MemoryReservation::take(bytes);
    if (!budgeted || share) {
      auto table = std::make_unique<detail::CuckooTable>(next);
      if (!table->allocationFailed()) {
        inner.push_back(std::move(table));
        if (share) memory.push_back(std::move(*share));
        if (inner.back()->insert(item)) return true;
      }
    }
  }
  return lookup(item);
}

Error ScalableCuckooFilter::Add(std::span<const uint8_t> item) {
  return add(asText(item)) ? Error{} : ErrFilterAddFailed;
}
Error ScalableCuckooFilter::AddString(std::string_view item) {
  return add(item) ? Error{} : ErrFilterAddStringFailed;
}
bool ScalableCuckooFilter::MayContain(std::span<const uint8_t> item) const {
  return lookup(asText(item));
}
bool ScalableCuckooFilter::MayContainString(std::string_view item) const { return lookup(item); }

// ---------------------------------------------------------------------------------------------
// Construction by kind

Result<std::unique_ptr<Filter>> NewFilterFromConfig(const FilterConfig& config) {
  const Kind kind = config.FilterKind();
  if (kind == kBloom) {
    if (typeid(config) != typeid(BloomOptions)) {
      return errors::make("filter: Bloom requires BloomOptions, got " + typeName(config));
    }
    const auto& o = static_cast<const BloomOptions&>(config);
    BloomSize s = bloomSize(o.MaxEstimatedCount, bloomRate(o));
    if (!s.fits) return tooLarge("Bloom", o.MaxEstimatedCount);
    auto memory = reserve("Bloom", o.MaxEstimatedCount, plannedBytes(o));
    if (!memory.ok()) return memory.error();
    auto f = std::make_unique<BloomFilter>(s.bits, s.hashes, std::move(*memory));
    if (f->allocationFailed()) return errors::make("filter: out of memory");
    return std::unique_ptr<Filter>(std::move(f));
  }
  if (kind == kCuckoo) {
    if (typeid(config) != typeid(CuckooOptions)) {
      return errors::make("filter: Cuckoo requires CuckooOptions, got " + typeName(config));
    }
    const auto& o = static_cast<const CuckooOptions&>(config);
    const uint64_t capacity = cuckooCapacity(o);
    if (detail::CuckooTable::bucketsFor(capacity) == 0) return tooLarge("cuckoo", capacity);
    auto memory = reserve("cuckoo", capacity, plannedBytes(o));
    if (!memory.ok()) return memory.error();
    auto f = std::make_unique<CuckooFilter>(capacity, std::move(*memory));
    if (f->allocationFailed()) return errors::make("filter: out of memory");
    return std::unique_ptr<Filter>(std::move(f));
  }
  if (kind == kScalableCuckoo) {
    if (typeid(config) != typeid(ScalableCuckooOptions)) {
      return errors::make("filter: ScalableCuckoo requires ScalableCuckooOptions, got " +
                          typeName(config));
    }
    auto memory = reserve("scalable cuckoo", 0, plannedBytes(config));
    if (!memory.ok()) return memory.error();
    return std::unique_ptr<Filter>(std::make_unique<ScalableCuckooFilter>(std::move(*memory)));
  }
  return errors::make("filter: unknown kind " + platform::strings::quote(config.FilterKind()));
}

}  // namespace morvex::components::amqfilter
