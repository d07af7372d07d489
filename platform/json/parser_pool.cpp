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

Pool& pool() {
  // Never destroyed: parsers may come back from threads that outlive static destruction.
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

std::shared_ptr<simdjson::dom::parser> acquireParser() {
  Pool& p = pool();
  std::unique_ptr<simdjson::dom::parser> parser;
  {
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
