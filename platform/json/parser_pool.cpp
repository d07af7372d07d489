#include "platform/json/parser_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/memory/pool.h"
#include "platform/memory/process_limit.h"
#include "platform/memory/unrefused.h"

namespace platform::json {

namespace {

// The on-demand parser keeps its structural index in an implementation object it does not
// expose. An explicit instantiation may name a private member: this one hands out the member's
// pointer.
using ImplementationMember =
    std::unique_ptr<simdjson::internal::dom_parser_implementation> simdjson::ondemand::parser::*;
template <ImplementationMember M>
struct ImplementationOf {
  friend ImplementationMember implementationMember() { return M; }
};
ImplementationMember implementationMember();
template struct ImplementationOf<&simdjson::ondemand::parser::implementation>;

// Parsers sized for documents above this are freed after use instead of pooled.
constexpr size_t kLargestPooled = size_t{64} << 20;

// An index smaller than this gives nothing: too little to be worth the walk's looks.
constexpr size_t kSmallestGivenIndex = size_t{256} << 10;
// The text a walk passes between two looks.
constexpr size_t kLookStep = size_t{64} << 10;
// Tokens kept before the walk's position: the parser may look back at the token before the
// current one.
constexpr size_t kKeptTokens = 1024;

}  // namespace

std::string_view OnDemandParser::padded(std::string_view text) {
  if (!copy_ || copyCapacity_ < text.size()) {
    copy_.reset(new char[text.size() + simdjson::SIMDJSON_PADDING]);
    copyCapacity_ = text.size();
  }
  std::memcpy(copy_.get(), text.data(), text.size());
  std::memset(copy_.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
  return {copy_.get(), text.size()};
}

bool OnDemandParser::reserve(size_t length) {
  length = std::max(length, simdjson::SIMDJSON_PADDING);
  if (reserved_ >= length && parser_.capacity() == reserved_) return true;
  reserved_ = 0;
  // The string buffer the parser allocates for `length` bytes, tried and let go just before the
  // parser asks for the same size.
  const size_t stringBytes = (5 * length / 3 + simdjson::SIMDJSON_PADDING + 63) / 64 * 64;
  if (std::unique_ptr<uint8_t[]> probe(new (std::nothrow) uint8_t[stringBytes]); !probe) {
    return false;
  }
  if (parser_.allocate(length, parser_.max_depth()) != simdjson::SUCCESS) return false;
  reserved_ = length;
  return true;
}

size_t OnDemandParser::capacity() const { return std::max(parser_.capacity(), copyCapacity_); }

OnDemandParser::Tokens OnDemandParser::tokens(size_t size) {
  const auto& implementation = parser_.*implementationMember();
  if (!implementation || !implementation->structural_indexes) return {};
  uint32_t* index = implementation->structural_indexes.get();
  const uint32_t count = implementation->n_structural_indexes;
  // The index has room for a token per byte of the capacity and a few more; a document has at most
  // a token per byte.
  if (count > size || size > implementation->capacity()) return {};
  index[count] = static_cast<uint32_t>(size);
  return {index, count};
}

IndexBehind::IndexBehind(OnDemandParser& parser, std::string_view text) : text_(text.data()) {
  const auto& implementation = parser.parser_.*implementationMember();
  // A parser the pool would not keep is better freed as soon as the document is read, so that
  // what the request does next reuses its memory, than kept as long as the batch.
  if (!implementation || parser.capacity() > kLargestPooled) return;
  index_ = implementation->structural_indexes.get();
  tokens_ = implementation->n_structural_indexes;
  if (index_ != nullptr && tokens_ * sizeof(uint32_t) >= kSmallestGivenIndex) {
    next_ = text_ + kLookStep;
  }
}

std::pair<char*, char*> IndexBehind::behind(const char* position) {
  next_ = position + kLookStep;
  // The first token at or after the position; those before it are behind the walk.
  const auto offset = static_cast<uint32_t>(position - text_);
  const size_t at = std::lower_bound(index_ + given_, index_ + tokens_, offset) - index_;
  if (at < given_ + kKeptTokens) return {};
  const size_t from = std::exchange(given_, at - kKeptTokens);
  return {reinterpret_cast<char*>(index_ + from), reinterpret_cast<char*>(index_ + given_)};
}

namespace {

// Each thread keeps up to two parsers of each kind sized for small documents (a request's body and
// the document inside it) out of the shared pool, so that small requests, the common case, take no
// lock; a parser that has grown beyond kSmallDocument goes to the shared pool instead.
constexpr size_t kSmallDocument = size_t{64} << 10;
constexpr size_t kThreadSpares = 2;

// Whether a parser given back may serve a next document. simdjson's DOM parser whose depth
// buffers could not be allocated keeps its capacity with a depth of 0, and a next parse that fits
// the capacity skips the allocation and writes through the missing buffers: such a parser is
// freed, not kept.
bool keepable(const simdjson::dom::parser& p) { return p.max_depth() != 0; }
bool keepable(const OnDemandParser&) { return true; }

// The pool of one kind of parser.
template <class Parser>
class Pool {
 public:
  static Pool& instance() {
    // Never destroyed: parsers may come back from threads that outlive static destruction.
    static Pool* p = [] {
      memory::registerPool([] { instance().release(); });
      return new Pool;
    }();
    return *p;
  }

  // A small document takes the thread's spare or a small pooled parser, never one sized for large
  // documents (those go at the next trims when only small documents come); a large one takes the
  // most recently pooled parser.
  std::shared_ptr<Parser> acquire(size_t documentSize) {
    std::unique_ptr<Parser> parser;
    auto& spares = threadSpares();
    const bool small = documentSize <= kSmallDocument;
    if (small && !spares.empty()) {
      parser = std::move(spares.back());
      spares.pop_back();
    } else {
      auto kept = free_.take(
          [small](const Pooled& p) { return !small || p.parser->capacity() <= kSmallDocument; });
      if (kept) parser = std::move(kept->parser);
    }
    if (!parser && !spares.empty()) {
      parser = std::move(spares.back());
      spares.pop_back();
    }
    if (!parser) parser = std::make_unique<Parser>();
    return std::shared_ptr<Parser>(parser.release(), [](Parser* used) { instance().give(used); });
  }

  void release() { free_.release(); }

  void releaseThreadSpares() { threadSpares().clear(); }

  // Frees the parsers sized above kSmallDocument that no request took since the trim before.
  void trim() {
    free_.trim([](const Pooled& p) { return p.parser->capacity() <= kSmallDocument; });
  }

  size_t size() { return free_.size(); }

 private:
  static std::vector<std::unique_ptr<Parser>>& threadSpares() {
    thread_local std::vector<std::unique_ptr<Parser>> spares;
    return spares;
  }

  // Runs in the shared pointer's deleter, which must not throw: the keeping's own allocations (a
  // spare's slot, the pool's entry) are not refused by the request's budget (they are counted, and
  // its next allocation outside is refused instead), and a parser that cannot be kept is freed.
  void give(Parser* used) noexcept {
    std::unique_ptr<Parser> back(used);
    if (back->capacity() > kLargestPooled || !keepable(*back)) return;
    memory::UnrefusedScope unrefused;
    try {
      keep(std::move(back));
    } catch (const std::bad_alloc&) {
      // Not kept: freed with `back` or the entry that held it.
    }
  }

  void keep(std::unique_ptr<Parser> back) {
    auto& spares = threadSpares();
    if (back->capacity() <= kSmallDocument && spares.size() < kThreadSpares) {
      spares.push_back(std::move(back));
      return;
    }
    // A pooled parser is memory the process holds: it counts under the process's limit, and is
    // freed when the limit has no space for it.
    Pooled pooled{std::move(back), {}};
    if (!pooled.external.tryAdd(footprint(*pooled.parser))) return;
    free_.give(std::move(pooled));
  }

  // What a parser of its capacity allocates, a little over: its index (4 bytes a byte of text), its
  // string buffer (5/3) and the DOM's tape (4) or the on-demand parser's copy of a text (1).
  static size_t footprint(const Parser& p) {
    constexpr size_t kPerByte = std::is_same_v<Parser, OnDemandParser> ? 7 : 10;
    return p.capacity() * kPerByte;
  }

  struct Pooled {
    std::unique_ptr<Parser> parser;
    memory::ExternalMemory external;
  };

  // Two parsers per request in progress (a body and the document inside it), one request per
  // core; the most recently given back first.
  memory::Pool<Pooled> free_;
};

}  // namespace

std::shared_ptr<simdjson::dom::parser> acquireParser(size_t documentSize) {
  return Pool<simdjson::dom::parser>::instance().acquire(documentSize);
}

std::shared_ptr<OnDemandParser> acquireOnDemandParser(size_t documentSize) {
  return Pool<OnDemandParser>::instance().acquire(documentSize);
}

void releasePooledParsers() {
  Pool<simdjson::dom::parser>::instance().release();
  Pool<OnDemandParser>::instance().release();
}

void trimPooledParsers() {
  Pool<simdjson::dom::parser>::instance().trim();
  Pool<OnDemandParser>::instance().trim();
}

std::vector<std::string> runnableKernels() {
  std::vector<std::string> out;
  const std::string best(simdjson::get_available_implementations().detect_best_supported()->name());
  out.push_back(best);
  for (const simdjson::implementation* k : simdjson::get_available_implementations()) {
    if (k->supported_by_runtime_system() && k->name() != best) out.emplace_back(k->name());
  }
  return out;
}

std::string activeKernel() { return std::string(simdjson::get_active_implementation()->name()); }

bool useKernel(std::string_view name) {
  const simdjson::implementation* k = simdjson::get_available_implementations()[name];
  if (k == nullptr || !k->supported_by_runtime_system()) return false;
  simdjson::get_active_implementation() = k;
  releasePooledParsers();
  Pool<simdjson::dom::parser>::instance().releaseThreadSpares();
  Pool<OnDemandParser>::instance().releaseThreadSpares();
  return true;
}

size_t pooledParsers() {
  return Pool<simdjson::dom::parser>::instance().size() + Pool<OnDemandParser>::instance().size();
}

}  // namespace platform::json
