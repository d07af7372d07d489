// The walk of the OTLP/JSON decoder over the OTLP schema, filling model messages, over either of
// the two readers (json_readers.h), which accept, refuse and explain alike: the decoder's class,
// with what its message functions share (keys in the arena, ids, oneofs, the sizes summed). The
// message functions stand by what they read: decoder_common.h (values, attributes, resources,
// scopes, a document's envelopes), decoder_logs.h, decoder_traces.h and decoder_metrics.h;
// decoder.h brings them together. They are defined inline, as a function defined in its class is,
// so that the compiler weighs them for inlining alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "platform/otlpjson/json_readers.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/model/wire_size.h"

namespace platform::otlpjson::decoding {

namespace m = pdata::model;
namespace wire = pdata::model::wire;
using readers::named;
using readers::quote;

// A key in both its spellings (camel and snake case), as a template argument.
template <size_t N, size_t M>
struct Spelled {
  constexpr Spelled(const char (&c)[N], const char (&s)[M]) {
    std::copy_n(c, N, camel);
    std::copy_n(s, M, snake);
  }
  bool is(std::string_view key) const { return named(key, camel, snake); }
  char camel[N];
  char snake[M];
};

// With kSized, the decoder also sums the size of the batch's protobuf binary encoding as it reads
// it, as pdata::model::byteSize gives it: every message function gives its message's size in
// `*size` (the bytes of its fields; a field holding a message adds its tag and length). A message
// sums the fields it holds once it is read, from what it holds then, so that a key given twice
// counts as the value that stays; lists are summed as they are read, as a list given twice is
// appended to. A message field given twice (a record's body, a pair's value, a resource, a scope,
// a status, a point's buckets) would be read into what the first made: the decoder then gives no
// size (sized() is false) and the caller walks the batch for it. Without kSized, the sums are
// left out.
template <class Reader, bool kSized = false>
class Decoder : public Reader {
 public:
  using Reader::Reader;
  using Value = typename Reader::Value;
  using Key = typename Reader::Key;

  bool logsData(Value v, m::LogsData* out, size_t* size) {
    return document<Spelled("resourceLogs", "resource_logs"), Spelled("scopeLogs", "scope_logs"),
                    Spelled("logRecords", "log_records")>(
        v, out, into(*size),
        [&](Value r, m::LogRecord* rec, Out n = {}) { return logRecord(r, rec, n); });
  }

  bool tracesData(Value v, m::TracesData* out, size_t* size) {
    return document<Spelled("resourceSpans", "resource_spans"),
                    Spelled("scopeSpans", "scope_spans"), Spelled("spans", "spans")>(
        v, out, into(*size),
        [&](Value r, m::Span* span, Out n = {}) { return this->span(r, span, n); });
  }

  bool metricsData(Value v, m::MetricsData* out, size_t* size) {
    return document<Spelled("resourceMetrics", "resource_metrics"),
                    Spelled("scopeMetrics", "scope_metrics"), Spelled("metrics", "metrics")>(
        v, out, into(*size), [&](Value r, m::Metric* m, Out n = {}) { return metric(r, m, n); });
  }

  // Whether the sizes given are the batch's (no message field was given twice).
  bool sized() const { return kSized && !twice_; }

 private:
  using Reader::base64;
  using Reader::boolean;
  using Reader::eachElement;
  using Reader::eachField;
  using Reader::eachItem;
  using Reader::enumeration;
  using Reader::fail;
  using Reader::id;
  using Reader::number;
  using Reader::string;
  using Reader::unknownKey;

  // Whether a and b hold the same bytes; short texts compared in two loads each.
  static bool sameText(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const auto load = [](const char* p, auto word) {
      std::memcpy(&word, p, sizeof word);
      return word;
    };
    if (n >= 8 && n <= 16) {
      return ((load(a.data(), uint64_t{}) ^ load(b.data(), uint64_t{})) |
              (load(a.data() + n - 8, uint64_t{}) ^ load(b.data() + n - 8, uint64_t{}))) == 0;
    }
    if (n >= 4 && n < 8) {
      return ((load(a.data(), uint32_t{}) ^ load(b.data(), uint32_t{})) |
              (load(a.data() + n - 4, uint32_t{}) ^ load(b.data() + n - 4, uint32_t{}))) == 0;
    }
    return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
  }

  // The key `s` in `arena`: the copy made for an earlier pair when one of the last keys read was
  // the same (a batch's records mostly repeat their keys), a new copy otherwise.
  std::string_view key(std::string_view s, m::Arena* arena) {
    if (s.empty()) return {};
    const auto byte = [&](size_t i) {
      return static_cast<size_t>(static_cast<unsigned char>(s[i]));
    };
    std::string_view& seen =
        keys_[(s.size() * 7 + byte(0) + byte(s.size() / 2) * 3 + byte(s.size() - 1) * 5) % kKeys];
    if (!sameText(seen, s) || arena != keysArena_) {
      if (arena != keysArena_) {
        std::fill(std::begin(keys_), std::end(keys_), std::string_view());
        keysArena_ = arena;
      }
      seen = arena->copy(s);
    }
    return seen;
  }

  template <class Set>
  bool traceId(Value v, Set&& set) {
    return id(v, kTraceIdSize, "trace id", set);
  }
  template <class Set>
  bool spanId(Value v, Set&& set) {
    return id(v, kSpanIdSize, "span id", set);
  }

  // Takes the key `k` as the member of the oneof `name` read in this object, in `*taken` (empty
  // while none is). A second member, the same one again or its other spelling would replace what
  // was read, so it is refused, as protobuf refuses it.
  bool oneof(const char* name, Key k, Key* taken) {
    if (taken->data() != nullptr) [[unlikely]] {
      return alreadySet(name, *taken);
    }
    *taken = k;
    return true;
  }
  // Out of line, so that the walk's functions stay small enough to be inlined.
  [[gnu::cold, gnu::noinline]] bool alreadySet(const char* name, Key by) {
    return fail(concat("oneof field \"", name, "\" is already set by ", quote(by)));
  }

  // ---- sizes

  // Where a message function gives its message's size: nowhere without kSized, so that the walk
  // that does not sum passes and keeps nothing for it.
  struct Unsized {};
  using Out = std::conditional_t<kSized, size_t*, Unsized>;
  static Out into(size_t& n) {
    if constexpr (kSized) {
      return &n;
    } else {
      return {};
    }
  }
  // Sets `*size` to n, when sizes are summed.
  static void give(Out size, size_t n) {
    if constexpr (kSized) *size = n;
  }
  // The message field `present` is given again: no size.
  void again(bool present) {
    if constexpr (kSized) twice_ |= present;
  }
  // Reads the items of `v` into `list` by item(element, message, size), adding to `*sum` each
  // one's size as a field of its own.
  // Always inlined: it is only the call of `item` to the reader.
  template <class M, class F>
  [[gnu::always_inline]] bool eachSized(Value v, m::List<M>* list, Out sum, F&& item) {
    if constexpr (kSized) {
      return eachItem(
          v, list, [&](Value e, M * it) __attribute__((always_inline)) {
            size_t n = 0;
            if (!item(e, it, &n)) return false;
            *sum += wire::delimited(n);
            return true;
          });
    } else {
      // The item's size defaults to nowhere.
      return eachItem(v, list, item);
    }
  }

  // ---- common messages (decoder_common.h)

  bool anyValue(Value v, m::AnyValue* out, int depth, Out size);
  bool keyValue(Value v, m::KeyValue* out, int depth, Out size);
  bool attributes(Value v, m::KeyValues* out, Out sum);
  template <class Set>
  bool strings(Value v, Set&& add);
  bool entityRef(Value v, m::EntityRef* out, Out size);
  bool resource(Value v, m::Resource* out, Out size);
  bool scope(Value v, m::InstrumentationScope* out, Out size);
  template <Spelled kResources, Spelled kScopes, Spelled kItems, class D, class F>
  bool document(Value v, D* out, Out size, F&& item);
  template <Spelled kItems, class E, class F>
  bool envelope(Value v, E* out, Out size, F&& item);

  // ---- logs (decoder_logs.h)

  bool logRecord(Value v, m::LogRecord* out, Out size);

  // ---- traces (decoder_traces.h)

  bool span(Value v, m::Span* out, Out size);
  bool event(Value v, m::SpanEvent* out, Out size);
  bool link(Value v, m::SpanLink* out, Out size);
  bool status(Value v, m::Status* out, Out size);

  // ---- metrics (decoder_metrics.h)

  template <class Set>
  bool temporality(Value v, Set&& set);
  template <class H, class Point>
  bool histogramData(Value x, H* h, size_t& data, Point point);
  bool metric(Value v, m::Metric* out, Out size);
  bool numberPoints(Value v, m::List<m::NumberDataPoint>* out, Out sum);
  template <class P, class F>
  bool point(Value v, P* out, Out lists, F&& own);
  template <class P>
  static size_t timesSize(const P& p);
  template <class P>
  static size_t countSumMinMaxSize(const P& p);
  bool numberPoint(Value v, m::NumberDataPoint* out, Out size);
  template <class T, class ReadOne>
  bool numberList(Value v, m::Values<T>* out, ReadOne&& readOne);
  bool counts(Value v, m::Values<uint64_t>* out);
  bool histogramPoint(Value v, m::HistogramDataPoint* out, Out size);
  bool buckets(Value v, m::ExponentialHistogramDataPoint::Buckets* out, Out size);
  bool exponentialPoint(Value v, m::ExponentialHistogramDataPoint* out, Out size);
  bool summaryPoint(Value v, m::SummaryDataPoint* out, Out size);
  bool exemplars(Value v, m::List<m::Exemplar>* out, Out sum);
  bool exemplar(Value v, m::Exemplar* out, Out size);

  // The keys read last, by a hash of their bytes, and the arena they were copied into.
  static constexpr size_t kKeys = 64;
  std::string_view keys_[kKeys];
  m::Arena* keysArena_ = nullptr;
  // Whether a message field was given twice (see sized()).
  bool twice_ = false;
};

}  // namespace platform::otlpjson::decoding
