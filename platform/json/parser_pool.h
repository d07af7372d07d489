// A process-wide pool of simdjson parsers, of both kinds: DOM parsers (a whole document into a
// tree) and on-demand parsers (a document read as it is walked, without a tree). A parser keeps
// buffers sized for the largest document it has read; taking one from the pool saves allocating
// (and touching fresh pages for) those buffers on every document, and the pool, unlike per-thread
// parsers, can give all of them back at once when the process goes idle.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::json {

// An on-demand parser with a buffer for documents that cannot be read where they lie (the parser
// reads up to simdjson::SIMDJSON_PADDING bytes past a document's end).
class OnDemandParser {
 public:
  simdjson::ondemand::parser& parser() { return parser_; }
  // Sizes the parser for a document of `length` bytes; false when the memory cannot be had.
  // simdjson's on-demand parser reports success when its string buffer could not be allocated and
  // then writes through the missing buffer, so the buffer is tried here first; call this before
  // every iterate.
  bool reserve(size_t length);
  // A copy of `text` with the padding after it, valid until the next call.
  std::string_view padded(std::string_view text);
  // The largest document the parser or the buffer is sized for.
  size_t capacity() const;
  // The structural index of the document of `size` bytes just iterated: the position in the text
  // of each of its `count` tokens (every brace, bracket, colon and comma, and the first byte of
  // every string, number and literal), in order, then `size` at index `count`, so that every
  // token's text runs to the next one's position.
  struct Tokens {
    const uint32_t* at = nullptr;
    uint32_t count = 0;
  };
  Tokens tokens(size_t size);

 private:
  friend class IndexBehind;

  simdjson::ondemand::parser parser_;
  std::unique_ptr<char[]> copy_;
  size_t copyCapacity_ = 0;
  size_t reserved_ = 0;  // the capacity the last checked reserve gave the parser
};

// The part of an on-demand parser's structural index (four bytes per token of the document, about
// two thirds of the text's size) that a walk over the document has passed. A walk that goes
// forward only (no rewind, no out-of-order field lookup) never reads it again, so a large
// document's walk can build what it reads in that memory instead of in memory of its own; the
// parser must then be kept, out of the pool, for as long as what was built there. Documents whose
// index is too small to be worth it give nothing, nor do parsers too large for the pool to keep.
class IndexBehind {
 public:
  // For the document at `text` just iterated by `parser`.
  IndexBehind(OnDemandParser& parser, std::string_view text);
  // Whether the document is large enough for passed() to give anything.
  bool active() const { return next_ != nullptr; }
  // The bytes of the index newly behind a walk that is at the token at `position` in the text and
  // will not read an earlier one: [first, second), empty when none. Each call's bytes follow the
  // previous call's.
  std::pair<char*, char*> passed(const char* position) {
    if (next_ == nullptr || position < next_) return {};
    return behind(position);
  }
  // Whether passed() gave any bytes.
  bool gave() const { return given_ != 0; }

 private:
  std::pair<char*, char*> behind(const char* position);

  const char* text_;
  uint32_t* index_ = nullptr;    // the parser's structural index
  size_t tokens_ = 0;            // the tokens it holds
  size_t given_ = 0;             // the tokens before this one are given
  const char* next_ = nullptr;   // the position of the next look; null when inactive
};

// A parser for one use, for a document of about `documentSize` bytes; it goes back to the pool
// when the last copy of the pointer is dropped (or is freed, when the pool is full or the parser
// grew beyond what the pool keeps). A small document is never given a parser sized for large ones.
std::shared_ptr<simdjson::dom::parser> acquireParser(size_t documentSize = 0);
std::shared_ptr<OnDemandParser> acquireOnDemandParser(size_t documentSize = 0);

// Frees the parsers the pool holds, of both kinds; parsers in use go back to it as usual.
void releasePooledParsers();
// Frees the pooled parsers sized for documents larger than requests commonly send (above 64 KiB)
// that no request took since the call before, keeping the small ones: called at a steady rate, it
// lets the parsers a spike left go while steady traffic keeps the ones it uses.
void trimPooledParsers();

// Parsers of both kinds the pool holds right now.
size_t pooledParsers();

// simdjson's kernels: the forms of its first pass (the structural index), one per instruction set.
// The best one this machine runs is chosen when the first parser is made; the rest of the decoder
// is the same code on every kernel. The kernels this machine runs, the best first.
std::vector<std::string> runnableKernels();
// The kernel the parsers made from now on run.
std::string activeKernel();
// Makes the parsers made from now on run the kernel `name`, and frees the pooled ones and this
// thread's own (parsers other threads keep for small documents keep theirs); false when this
// machine cannot run it. For the benchmarks and tests that compare the kernels.
bool useKernel(std::string_view name);

}  // namespace platform::json
