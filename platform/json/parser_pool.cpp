#include "platform/json/parser_pool.h"

#include <mutex>
#include <thread>
#include <vector>

namespace platform::json {

namespace {

// Parsers sized for documents above this are freed after use instead of kept.
constexpr size_t kLargestKept = size_t{64} << 20;

struct Pool {
  std::mutex mu;
  std::vector<std::unique_ptr<simdjson::dom::parser>> free;  // guarded by mu
  // Two parsers per request in progress (a body and the document inside it), one request per core.
  const size_t limit = 2 * std::max(1u, std::thread::hardware_concurrency());
};

// Each thread keeps up to two parsers sized for small documents (a request's body and the
// document inside it) out of the shared pool, so that small requests, the common case, take no
// lock; a parser that has grown beyond kSmallDocument goes to the shared pool instead.
constexpr size_t kSmallDocument = size_t{64} << 10;
constexpr size_t kThreadSpares = 2;
thread_local std::vector<std::unique_ptr<simdjson::dom::parser>> threadSpares;

Pool& pool() {
  // Never destroyed: parsers may come back from threads that outlive static destruction.
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

std::shared_ptr<simdjson::dom::parser> acquireParser() {
  Pool& p = pool();
  std::unique_ptr<simdjson::dom::parser> parser;
  if (!threadSpares.empty()) {
    parser = std::move(threadSpares.back());
    threadSpares.pop_back();
  } else {
    std::lock_guard lock(p.mu);
    if (!p.free.empty()) {
      parser = std::move(p.free.back());
      p.free.pop_back();
    }
  }
  if (!parser) parser = std::make_unique<simdjson::dom::parser>();
  return std::shared_ptr<simdjson::dom::parser>(parser.release(), [](simdjson::dom::parser* used) {
    std::unique_ptr<simdjson::dom::parser> back(used);
    if (back->capacity() > kLargestKept) return;
    if (back->capacity() <= kSmallDocument && threadSpares.size() < kThreadSpares) {
      threadSpares.push_back(std::move(back));
      return;
    }
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    if (p.free.size() < p.limit) p.free.push_back(std::move(back));
  });
}

void releasePooledParsers() {
  std::vector<std::unique_ptr<simdjson::dom::parser>> dropped;
  {
    std::lock_guard lock(pool().mu);
    dropped.swap(pool().free);
  }
}

size_t pooledParsers() {
  std::lock_guard lock(pool().mu);
  return pool().free.size();
}

}  // namespace platform::json
