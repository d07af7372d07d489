// Request generator of the transform-road fuzzer: random chains of one to four processors of the
// registered types (aliases included), their params mutated from a corpus of valid configurations,
// over batches mutated from a corpus of payloads. The same seed always makes the same request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::fuzz {

// A JSON value that keeps its text as written: numbers and booleans as their literal, strings as
// the escaped characters between the quotes, so that rewriting an untouched value changes nothing.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  std::string text;                // Bool, Number, String (escaped, without quotes)
  std::vector<std::string> keys;   // Object: the escaped keys, beside their values in `items`
  std::vector<Json> items;         // Array elements, Object values
};

// Reads one JSON text (nothing but blanks may follow); nullopt when it is no JSON.
std::optional<Json> parseJson(std::string_view text);
void writeJson(const Json& v, std::string& out);
// The characters of an escaped JSON string (lone surrogates are written as their three bytes).
std::string unescape(std::string_view escaped);
// The escaped form of `raw` (quotes, backslashes and control characters; other bytes as they are).
std::string escape(std::string_view raw);

enum Signal { kLogs, kMetrics, kTraces };
inline constexpr std::string_view kSignalNames[] = {"logs", "metrics", "traces"};

// A registered processor type: its name, its older alias ("" when none), the signals it takes.
struct ProcessorType {
  std::string type;
  std::string alias;
  bool signals[3] = {false, false, false};
};

struct Corpus {
  // Params of each type's configurations, by the type's name (a Null value: no "params" key).
  std::map<std::string, std::vector<Json>> params;
  // The configurations of each type marked as accepted alone (see Generator::admit).
  std::map<std::string, std::vector<Json>> accepted;
  // Every value the configurations give some key, by that key: donors for mutated params.
  std::map<std::string, std::vector<Json>> valuesByKey;
  // The keys (at any depth) and values of each type's configurations, by the type's name.
  std::map<std::string, std::vector<std::pair<std::string, Json>>> keysByType;
  // Short strings the configurations hold (attribute keys, values, names), escaped.
  std::vector<std::string> words;
  // Batches (OTLP/JSON text, not necessarily valid) of each signal.
  std::vector<std::string> payloads[3];

  // Reads `dir`/processors.jsonl and `dir`/payloads.jsonl, and adds `extra` batches. Types are
  // named by type or alias; `types` maps an alias to its type. Throws std::runtime_error when a
  // file cannot be read.
  static Corpus load(const std::string& dir, const std::vector<ProcessorType>& types);
  void addConfig(const std::string& type, Json params);
};

struct Request {
  uint64_t seed = 0;
  Signal signal = kLogs;
  std::string payload;     // the OTLP/JSON text
  std::string processors;  // the JSON text of the processors list
  std::vector<int> types;  // indexes into the generator's types, one per chain entry
};

class Generator {
 public:
  // `files` holds existing files (indicator lists, lookup tables) that stand in for paths the
  // corpus names but this machine lacks.
  Generator(Corpus corpus, std::vector<ProcessorType> types, std::vector<std::string> files);

  Request make(uint64_t seed) const;
  // The request of make(seed) with its batch grown (when it is JSON) to a size between `most`/64
  // and `most`: one of its lists repeated, the copies' texts mostly made distinct, so that the
  // work of large requests meets a small budget at varied points.
  Request makeLarge(uint64_t seed, size_t most) const;
  // A request whose chain is one processor of `type` (its configuration made as make's are), over
  // a batch of a signal the type takes, grown as makeLarge's when `most` is not 0.
  Request makeOne(uint64_t seed, int type, size_t most = 0) const;
  // Tries every configuration of the corpus alone, once for each signal its type takes, until
  // `accepts` says yes, on `threads` threads (`accepts` must be safe to call from several at
  // once). Returns the corpus's processors.jsonl again, sorted, with "accepted":true on the lines
  // of the configurations accepted: the requests that change little take theirs from those.
  std::string admit(const std::function<bool(Signal, const std::string& processors)>& accepts,
                    int threads) const;
  const std::vector<ProcessorType>& types() const { return types_; }

 private:
  using Rng = std::mt19937_64;
  Request grow(Request r, size_t most) const;
  Json processorConfig(Rng& rng, int type, bool gentle) const;
  void mutateParams(Rng& rng, const std::string& type, Json& params) const;
  void mutateValue(Rng& rng, const std::string& type, Json& v, const std::string& key) const;
  void keepOffTheNetwork(Rng& rng, const std::string& type, Json& v, const std::string& key) const;
  std::string payload(Rng& rng, Signal signal, bool gentle) const;
  void mutateBatch(Rng& rng, Json& batch, Signal signal) const;
  std::string mutateText(Rng& rng, std::string text, Signal signal) const;
  Json oddValue(Rng& rng) const;
  std::string word(Rng& rng) const;
  std::string editString(Rng& rng, const std::string& escaped) const;

  Corpus corpus_;
  std::vector<ProcessorType> types_;
  std::vector<std::string> files_;
  std::vector<std::string> donorKeys_;
};

}  // namespace morvex::fuzz
