#include "tests/fuzz/generator.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

namespace morvex::fuzz {
namespace {

// ---- JSON as written ----

struct Reader {
  std::string_view s;
  size_t i = 0;
  int depth = 0;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool literal(std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }
  bool string(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    const size_t start = ++i;
    while (i < s.size() && s[i] != '"') {
      if (static_cast<unsigned char>(s[i]) < 0x20) return false;
      i += s[i] == '\\' ? 2 : 1;
    }
    if (i >= s.size()) return false;
    out.assign(s.substr(start, i - start));
    ++i;
    return true;
  }
  bool value(Json& v) {
    blanks();
    if (i >= s.size() || ++depth > 4000) return false;
    bool ok = true;
    const char c = s[i];
    if (c == '{' || c == '[') {
      v.kind = c == '{' ? Json::Object : Json::Array;
      ++i;
      blanks();
      const char close = c == '{' ? '}' : ']';
      if (i < s.size() && s[i] == close) {
        ++i;
      } else {
        for (;;) {
          if (c == '{') {
            blanks();
            if (!string(v.keys.emplace_back())) return false;
            blanks();
            if (i >= s.size() || s[i++] != ':') return false;
          }
          if (!value(v.items.emplace_back())) return false;
          blanks();
          if (i >= s.size()) return false;
          if (s[i] == ',') {
            ++i;
            continue;
          }
          if (s[i++] != close) return false;
          break;
        }
      }
    } else if (c == '"') {
      v.kind = Json::String;
      ok = string(v.text);
    } else if (literal("true")) {
      v.kind = Json::Bool;
      v.text = "true";
    } else if (literal("false")) {
      v.kind = Json::Bool;
      v.text = "false";
    } else if (literal("null")) {
      v.kind = Json::Null;
    } else {
      const size_t start = i;
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' ||
                              s[i] == '+' || s[i] == '.' || s[i] == 'e' || s[i] == 'E'))
        ++i;
      if (i == start) return false;
      v.kind = Json::Number;
      v.text.assign(s.substr(start, i - start));
    }
    --depth;
    return ok;
  }
};

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool hex4(std::string_view s, size_t at, uint32_t& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (size_t k = at; k < at + 4; ++k) {
    const char c = s[k];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return false;
    out = out * 16 + static_cast<uint32_t>(d);
  }
  return true;
}


Json str(std::string_view escaped) { return Json{Json::String, std::string(escaped), {}, {}}; }
Json num(std::string_view text) { return Json{Json::Number, std::string(text), {}, {}}; }

// ---- the values mutations draw from ----

constexpr std::string_view kLimitNumbers[] = {
    "0", "-0", "1", "-1", "2", "3", "7", "64", "100", "1000000", "2147483647", "2147483648",
    "-2147483649", "4294967295", "4294967296", "9007199254740993", "9223372036854775807",
    "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "18446744073709551615", "18446744073709551616", "123456789012345678901234567890", "1e308",
    "-1e308", "1e309", "5e-324", "1.5", "-0.0", "0.999999", "1e-7", "-2.5e300", "20", "-20",
    "1023", "1024", "65535"};

// Escaped strings: patterns, expressions, durations, references, unicode and control characters.
constexpr std::string_view kOddStrings[] = {
    "", " ", "\\\\", "((", "[", "*", ".*", "^$", "(a+)+$", "\\\\p{L}+", "(?P<n>x)", "[[:alpha:]]",
    "${", "${yaml:", "${yaml:[1,2]}", "${yaml:{a: 1}}", "${env:HOME}", "$$", "%s%n%x",
    "\\u0000", "a\\u0000b", "\\ud800", "\\udc00x", "\\ud83d\\ude00", "caf\\u00e9", "\\u2028",
    "\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80", "\\n\\t\\r", "0s", "-1s", "1ns",
    "1ms", "10ms", "0", "-5m", "9999999h", "2562047h47m16.854775807s", "1e400", "NaN", "nan",
    "Infinity", "true", "null", "1.2.3", "v9999.0.0", "attributes[\\\"x\\\"]",
    "body == \\\"x\\\"", "attributes[\\\"a\\\"] != nil", "set(attributes[\\\"a\\\"], \\\"b\\\")",
    "IsMatch(body, \\\"(\\\")", "Concat([body, body], \\\"-\\\")", "resource.attributes",
    "metric.name", "span.name", "log.body", "body", "attributes", "Split(body, \\\"\\\")",
    "delete_key(attributes, \\\"a\\\")", "truncate_all(attributes, -1)",
    "replace_pattern(body, \\\"(\\\", \\\"x\\\")", "limit(attributes, 0, [])",
    "Int(\\\"9223372036854775808\\\")", "Hex(body)", "ParseJSON(body)", "ParseJSON(\\\"[[[[\\\")",
    "SHA256(body)", "Substring(body, -1, 99999999)", "Len(body) > 9223372036854775807",
    "ExtractPatterns(body, \\\"(?P<x>\\\\\\\\d+\\\")", "EXPR(1/0)", "1/0", "$.a.b", "{{", "}}",
    "%{WORD:x}", "<", "\\\"", "a.b.c.d.e.f.g", "*.*", "**", "127.0.0.1", "::1", "0.0.0.0/0",
    "10.0.0.1", "example.com", "x@y.z", "4111111111111111", "-", ".", "..", "/", "a/b"};

constexpr std::string_view kNumericKeys[] = {
    "count", "offset", "scale", "zeroCount", "droppedAttributesCount", "flags",
    "aggregationTemporality", "kind", "severityNumber", "timeUnixNano", "startTimeUnixNano",
    "observedTimeUnixNano", "endTimeUnixNano", "intValue", "asInt", "sum", "min", "max",
    "doubleValue", "asDouble", "zeroThreshold", "droppedEventsCount", "droppedLinksCount"};

template <class T, size_t N>
const T& pick(std::mt19937_64& rng, const T (&items)[N]) {
  return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}
template <class T>
const T& pick(std::mt19937_64& rng, const std::vector<T>& items) {
  return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
}
size_t below(std::mt19937_64& rng, size_t n) {
  return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}
bool chance(std::mt19937_64& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Every value of the tree with the key it stands under ("" inside arrays and at the top).
void collect(Json& v, const std::string& key, std::vector<std::pair<Json*, std::string>>& out) {
  out.emplace_back(&v, key);
  for (size_t i = 0; i < v.items.size(); ++i)
    collect(v.items[i], v.kind == Json::Object ? v.keys[i] : key, out);
}

void collectWords(const Json& v, std::vector<std::string>& words) {
  if (v.kind == Json::String && v.text.size() <= 64) words.push_back(v.text);
  for (size_t i = 0; i < v.items.size(); ++i) {
    if (v.kind == Json::Object && v.keys[i].size() <= 64) words.push_back(v.keys[i]);
    collectWords(v.items[i], words);
  }
}

// An attribute value of the batch's schema: strings, numbers, nested lists and maps.
Json anyValue(std::mt19937_64& rng, const std::function<std::string()>& word, int depth) {
  Json v{Json::Object, {}, {}, {}};
  switch (depth > 0 ? 6 : below(rng, 6)) {
    case 0: v.keys = {"stringValue"}, v.items = {str(word())}; break;
    case 1: v.keys = {"intValue"}, v.items = {str(pick(rng, kLimitNumbers))}; break;
    case 2: v.keys = {"doubleValue"}, v.items = {num(pick(rng, kLimitNumbers))}; break;
    case 3: v.keys = {"boolValue"}, v.items = {Json{Json::Bool, "true", {}, {}}}; break;
    case 4: v.keys = {"bytesValue"}, v.items = {str("AAEC/w==")}; break;
    default: break;
  }
  if (!v.keys.empty()) return v;
  // `depth` levels of lists and maps around one string.
  Json inner = str(word());
  inner = Json{Json::Object, {}, {"stringValue"}, {inner}};
  for (int d = 0; d < std::max(depth, 1); ++d) {
    if (chance(rng, 0.5)) {
      Json list{Json::Object, {}, {"values"}, {Json{Json::Array, {}, {}, {inner}}}};
      inner = Json{Json::Object, {}, {"arrayValue"}, {list}};
    } else {
      Json kv{Json::Object, {}, {"key", "value"}, {str(word()), inner}};
      Json map{Json::Object, {}, {"values"}, {Json{Json::Array, {}, {}, {kv}}}};
      inner = Json{Json::Object, {}, {"kvlistValue"}, {map}};
    }
  }
  return inner;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

const Json* member(const Json& v, std::string_view key) {
  for (size_t i = 0; i < v.keys.size(); ++i)
    if (v.keys[i] == key) return &v.items[i];
  return nullptr;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  Reader r{text};
  Json v;
  if (!r.value(v)) return std::nullopt;
  r.blanks();
  if (r.i != text.size()) return std::nullopt;
  return v;
}

void writeJson(const Json& v, std::string& out) {
  switch (v.kind) {
    case Json::Null: out += "null"; break;
    case Json::Bool:
    case Json::Number: out += v.text; break;
    case Json::String: out += '"', out += v.text, out += '"'; break;
    case Json::Array:
    case Json::Object:
      out += v.kind == Json::Array ? '[' : '{';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out += ',';
        if (v.kind == Json::Object) out += '"', out += v.keys[i], out += "\":";
        writeJson(v.items[i], out);
      }
      out += v.kind == Json::Array ? ']' : '}';
      break;
  }
}

std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        uint32_t cp = 0;
        if (!hex4(s, i + 1, cp)) break;
        i += 4;
        uint32_t lo = 0;
        if (cp >= 0xD800 && cp < 0xDC00 && s.substr(i + 1, 2) == "\\u" && hex4(s, i + 3, lo) &&
            lo >= 0xDC00 && lo < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          i += 6;
        }
        appendUtf8(out, cp);
        break;
      }
      default: out += c;
    }
  }
  return out;
}

std::string escape(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

void Corpus::addConfig(const std::string& type, Json params) {
  std::vector<std::pair<Json*, std::string>> nodes;
  collect(params, "", nodes);
  for (auto& [node, key] : nodes) {
    if (key.empty()) continue;
    auto& donors = valuesByKey[key];
    if (donors.size() < 48) donors.push_back(*node);
    auto& keys = keysByType[type];
    if (keys.size() < 400) keys.emplace_back(key, *node);
  }
  if (words.size() < 20000) collectWords(params, words);
  this->params[type].push_back(std::move(params));
}

Corpus Corpus::load(const std::string& dir, const std::vector<ProcessorType>& types) {
  Corpus c;
  std::map<std::string, std::string> canonical;
  for (const auto& t : types) {
    canonical[t.type] = t.type;
    if (!t.alias.empty()) canonical[t.alias] = t.type;
  }
  for (const auto& line : readLines(dir + "/processors.jsonl")) {
    auto entry = parseJson(line);
    const Json* type = entry ? member(*entry, "type") : nullptr;
    if (!type || type->kind != Json::String || !canonical.count(type->text)) continue;
    const Json* params = member(*entry, "params");
    const Json* accepted = member(*entry, "accepted");
    if (accepted && accepted->text == "true")
      c.accepted[canonical[type->text]].push_back(params ? *params : Json{});
    c.addConfig(canonical[type->text], params ? *params : Json{});
  }
  for (const auto& line : readLines(dir + "/payloads.jsonl")) {
    auto entry = parseJson(line);
    const Json* signal = entry ? member(*entry, "signal") : nullptr;
    const Json* payload = entry ? member(*entry, "payload") : nullptr;
    if (!signal || !payload || payload->kind != Json::String) continue;
    for (int s = 0; s < 3; ++s)
      if (signal->text == kSignalNames[s]) c.payloads[s].push_back(unescape(payload->text));
  }
  return c;
}

Generator::Generator(Corpus corpus, std::vector<ProcessorType> types,
                     std::vector<std::string> files)
    : corpus_(std::move(corpus)), types_(std::move(types)), files_(std::move(files)) {
  for (const auto& [key, values] : corpus_.valuesByKey) donorKeys_.push_back(key);
  for (auto& p : corpus_.payloads)
    if (p.empty()) p.push_back("{}");
  if (corpus_.words.empty()) corpus_.words.push_back("x");
}

std::string Generator::word(Rng& rng) const {
  return chance(rng, 0.8) ? pick(rng, corpus_.words) : std::string(pick(rng, kOddStrings));
}

// The string with a piece cut, repeated or put in: expressions, patterns and paths one edit away
// from one that works.
std::string Generator::editString(Rng& rng, const std::string& escaped) const {
  static constexpr std::string_view kPieces[] = {
      "(", ")", "\"", "[", "]", ",", "\\", "9223372036854775808", "-1", "0", "1e308",
      std::string_view("\0", 1), "\xc3\xbc", "\xff", "${", "*", "+", "?", ".*", "{", "}", "nil",
      "true", "\n", " ", "==", "!=", " and ", " or ", "not ", "[\"a\"]", "[0]", "[-1]",
      "[99999999999]", "()", "attributes", "body", "resource", ".", "|", "^", "$", "%"};
  std::string raw = unescape(escaped);
  const size_t at = below(rng, raw.size() + 1);
  switch (below(rng, 5)) {
    case 0: raw.resize(at); break;
    case 1: raw.insert(at, pick(rng, kPieces)); break;
    case 2: {
      const size_t len = std::min<size_t>(1 + below(rng, 16), raw.size() - at);
      const std::string piece = raw.substr(at, len);
      for (size_t n = 1 + below(rng, 50); n > 0; --n) raw.insert(at, piece);
      break;
    }
    case 3: {  // a number in the text at a limit
      const size_t digit = raw.find_first_of("0123456789", at);
      if (digit == std::string::npos) {
        raw.insert(at, pick(rng, kLimitNumbers));
      } else {
        const size_t end = raw.find_first_not_of("0123456789", digit);
        raw.replace(digit, (end == std::string::npos ? raw.size() : end) - digit,
                    pick(rng, kLimitNumbers));
      }
      break;
    }
    default: raw.erase(at, 1 + below(rng, 8)); break;
  }
  return escape(raw);
}

std::string Generator::admit(const std::function<bool(Signal, const std::string&)>& accepts,
                             int threads) const {
  struct Trial {
    int type;
    const Json* params;
  };
  std::vector<Trial> trials;
  for (size_t t = 0; t < types_.size(); ++t) {
    const auto configs = corpus_.params.find(types_[t].type);
    if (configs == corpus_.params.end()) continue;
    for (const Json& p : configs->second) trials.push_back({static_cast<int>(t), &p});
  }
  std::vector<char> ok(trials.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < trials.size();) {
      const ProcessorType& t = types_[trials[i].type];
      Rng rng(i);
      Json entry{Json::Object, {}, {"type"}, {str(t.type)}};
      if (trials[i].params->kind != Json::Null) {
        Json params = *trials[i].params;
        keepOffTheNetwork(rng, t.type, params, "");
        entry.keys.push_back("params");
        entry.items.push_back(std::move(params));
      }
      std::string chain = "[";
      writeJson(entry, chain);
      chain += "]";
      for (int s = 0; s < 3 && !ok[i]; ++s)
        if (t.signals[s]) ok[i] = accepts(static_cast<Signal>(s), chain);
    }
  };
  std::vector<std::thread> pool;
  for (int n = 0; n < std::max(threads, 1); ++n) pool.emplace_back(work);
  for (auto& th : pool) th.join();
  std::vector<std::string> lines;
  for (size_t i = 0; i < trials.size(); ++i) {
    std::string line = R"({"type":")" + types_[trials[i].type].type + "\"";
    if (trials[i].params->kind != Json::Null) {
      line += ",\"params\":";
      writeJson(*trials[i].params, line);
    }
    lines.push_back(line + (ok[i] ? ",\"accepted\":true}\n" : "}\n"));
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::string out;
  for (const auto& line : lines) out += line;
  return out;
}

Json Generator::oddValue(Rng& rng) const {
  switch (below(rng, 10)) {
    case 0:
    case 1: return num(pick(rng, kLimitNumbers));
    case 2:
    case 3: return str(pick(rng, kOddStrings));
    case 4: return str(std::string(size_t{1} << below(rng, 15), "ax%*("[below(rng, 5)]));
    case 5: return Json{Json::Bool, chance(rng, 0.5) ? "true" : "false", {}, {}};
    case 6: return Json{};
    case 7: return Json{Json::Array, {}, {}, {}};
    case 8: return Json{Json::Object, {}, {}, {}};
    default: {
      // Lists nested around the nesting limit of settings.
      Json v = str(word(rng));
      const size_t levels = 100 + below(rng, 40);
      for (size_t i = 0; i < levels; ++i) v = Json{Json::Array, {}, {}, {std::move(v)}};
      return v;
    }
  }
}

void Generator::mutateValue(Rng& rng, const std::string& type, Json& v,
                            const std::string& key) const {
  const auto donors = corpus_.valuesByKey.find(key);
  const size_t roll = below(rng, 10);
  if (roll < 4 && donors != corpus_.valuesByKey.end() && !donors->second.empty()) {
    v = pick(rng, donors->second);  // what another configuration gives the same key
  } else if (roll < 5) {
    v = oddValue(rng);
  } else if (roll < 6) {  // the same value as another kind
    if (v.kind == Json::String) {
      v = chance(rng, 0.5) ? num(pick(rng, kLimitNumbers)) : Json{Json::Array, {}, {}, {v}};
    } else if (v.kind == Json::Number || v.kind == Json::Bool) {
      v = str(v.text);
    } else if (!v.items.empty()) {
      Json child = v.items[below(rng, v.items.size())];
      v = std::move(child);
    }
  } else if (v.kind == Json::Number) {
    v = num(pick(rng, kLimitNumbers));
  } else if (v.kind == Json::String) {
    v = str(chance(rng, 0.5)   ? editString(rng, v.text)
            : chance(rng, 0.5) ? word(rng)
                               : std::string(pick(rng, kOddStrings)));
  } else if (v.kind == Json::Bool) {
    v.text = v.text == "true" ? "false" : "true";
  } else if (v.kind == Json::Array && !v.items.empty()) {
    // Drop, repeat or reorder elements.
    const size_t i = below(rng, v.items.size());
    if (chance(rng, 0.3)) {
      v.items.erase(v.items.begin() + i);
    } else if (chance(rng, 0.5)) {
      const Json copy = v.items[i];
      v.items.insert(v.items.begin() + i, 1 + below(rng, 20), copy);
    } else {
      std::shuffle(v.items.begin(), v.items.end(), rng);
    }
  } else if (v.kind == Json::Object) {
    // Drop a key, or add one some configuration uses.
    if (!v.keys.empty() && chance(rng, 0.4)) {
      const size_t i = below(rng, v.keys.size());
      v.keys.erase(v.keys.begin() + i);
      v.items.erase(v.items.begin() + i);
    } else {
      // Mostly a key of this type's configurations, now and then one of any type's.
      const auto own = corpus_.keysByType.find(type);
      if (own != corpus_.keysByType.end() && !own->second.empty() && chance(rng, 0.9)) {
        const auto& [k, value] = pick(rng, own->second);
        v.keys.push_back(k);
        v.items.push_back(value);
      } else if (!donorKeys_.empty()) {
        const std::string& k = pick(rng, donorKeys_);
        v.keys.push_back(k);
        v.items.push_back(pick(rng, corpus_.valuesByKey.at(k)));
      }
    }
  } else {
    v = oddValue(rng);
  }
}

void Generator::mutateParams(Rng& rng, const std::string& type, Json& params) const {
  const size_t rounds = 1 + below(rng, 2);
  for (size_t r = 0; r < rounds; ++r) {
    std::vector<std::pair<Json*, std::string>> nodes;
    collect(params, "", nodes);
    auto& [node, key] = nodes[below(rng, nodes.size())];
    if (node == &params && params.kind == Json::Object) {
      // The settings map itself keeps its kind: a key less, or one more.
      Json copy = params;
      mutateValue(rng, type, copy, key);
      if (copy.kind == Json::Object) params = std::move(copy);
    } else {
      mutateValue(rng, type, *node, key);
    }
  }
}

// Network endpoints become a loopback port where nothing listens, detectors that would ask a
// cloud's metadata service are left out, and waits stay short; paths this machine lacks become
// one of the generator's files.
void Generator::keepOffTheNetwork(Rng& rng, const std::string& type, Json& v,
                                  const std::string& key) const {
  const bool networked =
      type == "lookup" || type == "resource_detection" || type == "k8s_attributes";
  if (v.kind == Json::String) {
    if (networked) {
      const size_t scheme = v.text.find("://");
      if (scheme != std::string::npos) {
        const size_t path = v.text.find('/', scheme + 3);
        v.text = v.text.substr(0, scheme) + "://127.0.0.1:1" +
                 (path == std::string::npos ? "" : v.text.substr(path));
      } else if (key == "address" || key == "endpoint" || key == "host") {
        v.text = "127.0.0.1:1";
      }
      if (key.find("timeout") != std::string::npos || key.find("delay") != std::string::npos ||
          key.find("interval") != std::string::npos)
        v.text = "50ms";
    }
    if (!v.text.empty() && v.text[0] == '/' && !files_.empty() && !exists(unescape(v.text)))
      v.text = escape(pick(rng, files_));
  }
  if (networked && v.kind == Json::Number && key.find("retries") != std::string::npos)
    v.text = "1";
  if (type == "resource_detection" && key == "detectors" && v.kind == Json::Array) {
    static const std::vector<std::string> kLocal = {
        "env", "system", "docker", "heroku", "lambda", "consul", "openshift", "k8snode",
        "kubeadm", "k8s_api", "ecs", "elastic_beanstalk", "ec2", "gcp", "none"};
    std::erase_if(v.items, [](const Json& d) {
      return d.kind == Json::String &&
             std::find(kLocal.begin(), kLocal.end(), d.text) == kLocal.end();
    });
  }
  for (size_t i = 0; i < v.items.size(); ++i)
    keepOffTheNetwork(rng, type, v.items[i], v.kind == Json::Object ? v.keys[i] : key);
}

Json Generator::processorConfig(Rng& rng, int type, bool gentle) const {
  const ProcessorType& t = types_[type];
  Json entry{Json::Object, {}, {"type"}, {str(!t.alias.empty() && chance(rng, 0.2) ? t.alias : t.type)}};
  const auto accepted = corpus_.accepted.find(t.type);
  const auto configs =
      gentle && accepted != corpus_.accepted.end() && !accepted->second.empty()
          ? accepted
          : corpus_.params.find(t.type);
  Json params;
  if (configs != corpus_.params.end() && !configs->second.empty() && chance(rng, 0.95))
    params = pick(rng, configs->second);
  if (params.kind != Json::Null || chance(rng, 0.1)) {
    if (params.kind == Json::Null) params = Json{Json::Object, {}, {}, {}};
    if (chance(rng, gentle ? 0.15 : 0.6)) mutateParams(rng, t.type, params);
    keepOffTheNetwork(rng, t.type, params, "");
    entry.keys.push_back("params");
    entry.items.push_back(std::move(params));
  }
  return entry;
}

void Generator::mutateBatch(Rng& rng, Json& batch, Signal signal) const {
  const size_t rounds = 1 + below(rng, 3);
  for (size_t r = 0; r < rounds; ++r) {
    std::vector<std::pair<Json*, std::string>> nodes;
    collect(batch, "", nodes);
    auto& [node, key] = nodes[below(rng, nodes.size())];
    Json& v = *node;
    const bool numeric =
        std::find(std::begin(kNumericKeys), std::end(kNumericKeys), key) != std::end(kNumericKeys);
    if (chance(rng, 0.05)) {
      v = oddValue(rng);  // anything at all in place of a value
    } else if (numeric || v.kind == Json::Number) {
      // A number at a limit, mostly in the form the field had (64-bit integers are strings).
      const bool asString = chance(rng, 0.85) ? v.kind == Json::String : chance(rng, 0.5);
      v = asString ? str(pick(rng, kLimitNumbers)) : num(pick(rng, kLimitNumbers));
    } else if (v.kind == Json::String || v.kind == Json::Bool || v.kind == Json::Null) {
      v = str(word(rng));
    } else if (v.kind == Json::Array) {
      if (key == "attributes" && chance(rng, 0.6)) {
        // An attribute whose key a configuration names, now and then nested deep.
        const int depth = chance(rng, 0.1) ? static_cast<int>(60 + below(rng, 80)) : 0;
        v.items.push_back(Json{Json::Object,
                               {},
                               {"key", "value"},
                               {str(word(rng)), anyValue(rng, [&] { return word(rng); }, depth)}});
      } else if (!v.items.empty() && chance(rng, 0.6)) {
        // An element repeated many times, within a small body.
        const Json copy = v.items[below(rng, v.items.size())];
        std::string probe;
        writeJson(copy, probe);
        const size_t times = std::min<size_t>(1 + below(rng, 300), 65536 / (probe.size() + 1));
        v.items.insert(v.items.begin() + below(rng, v.items.size()), times, copy);
      } else if (!v.items.empty() && chance(rng, 0.5)) {
        v.items.erase(v.items.begin() + below(rng, v.items.size()));
      } else if (!key.empty()) {
        // The same field of another batch of the signal.
        if (auto donor = parseJson(pick(rng, corpus_.payloads[signal]))) {
          std::vector<std::pair<Json*, std::string>> theirs;
          collect(*donor, "", theirs);
          std::vector<Json*> same;
          for (auto& [n, k] : theirs)
            if (k == key && n->kind == Json::Array) same.push_back(n);
          if (!same.empty()) v.items = pick(rng, same)->items;
        }
      }
    } else if (v.kind == Json::Object) {
      if (key == "value" && chance(rng, 0.5)) {
        v = anyValue(rng, [&] { return word(rng); }, static_cast<int>(below(rng, 140)));
      } else if (!v.items.empty() && chance(rng, 0.4)) {
        const size_t i = below(rng, v.items.size());
        v.items.erase(v.items.begin() + i);
        v.keys.erase(v.keys.begin() + i);
      } else {
        // An unknown key, or a known one again.
        v.keys.push_back(chance(rng, 0.5) && !v.keys.empty() ? v.keys[0] : word(rng));
        v.items.push_back(chance(rng, 0.5) && !v.items.empty() ? v.items[0] : oddValue(rng));
      }
    }
  }
}

std::string Generator::mutateText(Rng& rng, std::string text, Signal signal) const {
  const size_t rounds = 1 + below(rng, 3);
  for (size_t r = 0; r < rounds && !text.empty(); ++r) {
    const size_t at = below(rng, text.size());
    switch (below(rng, 6)) {
      case 0: text.resize(at); break;
      case 1:
        for (size_t n = 1 + below(rng, 8); n > 0; --n)
          text[below(rng, text.size())] ^= static_cast<char>(1u << below(rng, 8));
        break;
      case 2: {  // the start of this batch, the end of another
        const std::string& other = pick(rng, corpus_.payloads[signal]);
        text = text.substr(0, at) + other.substr(below(rng, other.size()));
        break;
      }
      case 3: {
        static constexpr std::string_view kBits[] = {
            "\\ud800", "\\u0000", "\xff", "\xc3", "\xed\xa0\x80", "\\", "\"", "{", "[", "]", "}",
            ",", ":", "\\uZZZZ", "1e999999", "-", "0000", "\x00", "\t", "\\\"", "[[[[[[[["};
        text.insert(at, pick(rng, kBits));
        break;
      }
      case 4: {  // a region repeated
        const size_t len = std::min<size_t>(1 + below(rng, 64), text.size() - at);
        const std::string piece = text.substr(at, len);
        for (size_t n = below(rng, 200); n > 0; --n) text.insert(at, piece);
        break;
      }
      default: text.erase(at, 1 + below(rng, 16)); break;
    }
  }
  return text;
}

std::string Generator::payload(Rng& rng, Signal signal, bool gentle) const {
  // Mostly a batch of the request's signal; now and then another signal's.
  const Signal from = chance(rng, 0.05) ? static_cast<Signal>(below(rng, 3)) : signal;
  std::string text = pick(rng, corpus_.payloads[from]);
  if (chance(rng, gentle ? 0.3 : 0.7)) {
    if (auto batch = parseJson(text)) {
      mutateBatch(rng, *batch, from);
      text.clear();
      writeJson(*batch, text);
    }
  }
  if (!gentle && chance(rng, 0.1)) text = mutateText(rng, std::move(text), from);
  return text;
}

Request Generator::make(uint64_t seed) const {
  Rng rng(seed);
  Request r;
  r.seed = seed;
  // The first type is any registered type, the signal one it takes; the others mostly take the
  // signal too, now and then not.
  const int first = static_cast<int>(below(rng, types_.size()));
  std::vector<Signal> signals;
  for (int s = 0; s < 3; ++s)
    if (types_[first].signals[s]) signals.push_back(static_cast<Signal>(s));
  r.signal = signals.empty() ? static_cast<Signal>(below(rng, 3)) : pick(rng, signals);
  std::vector<int> takes;
  for (size_t i = 0; i < types_.size(); ++i)
    if (types_[i].signals[r.signal]) takes.push_back(static_cast<int>(i));
  // A third of the requests change little, so that more of them reach the processors.
  const bool gentle = chance(rng, 0.33);
  const size_t length = 1 + below(rng, 4);
  Json chain{Json::Array, {}, {}, {}};
  for (size_t i = 0; i < length; ++i) {
    const int type = i == 0 ? first
                     : chance(rng, 0.03) || takes.empty()
                         ? static_cast<int>(below(rng, types_.size()))
                         : pick(rng, takes);
    r.types.push_back(type);
    chain.items.push_back(processorConfig(rng, type, gentle));
  }
  writeJson(chain, r.processors);
  if (!gentle && chance(rng, 0.02)) r.processors = mutateText(rng, std::move(r.processors), r.signal);
  r.payload = payload(rng, r.signal, gentle);
  return r;
}

namespace {

// Appends `n` to every text of `v` but ids and numbers, so that a copy is a new stream, record or
// trace part for the processors that key by them.
void makeDistinct(Json& v, const std::string& key, const std::string& n) {
  static constexpr std::string_view kKept[] = {"traceId", "spanId", "parentSpanId"};
  if (v.kind == Json::String) {
    const bool kept =
        std::find(std::begin(kKept), std::end(kKept), key) != std::end(kKept) ||
        std::find(std::begin(kNumericKeys), std::end(kNumericKeys), key) != std::end(kNumericKeys);
    if (!kept) v.text += n;
    return;
  }
  for (size_t i = 0; i < v.items.size(); ++i)
    makeDistinct(v.items[i], v.kind == Json::Object ? v.keys[i] : key, n);
}

}  // namespace

Request Generator::makeLarge(uint64_t seed, size_t most) const { return grow(make(seed), most); }

Request Generator::makeOne(uint64_t seed, int type, size_t most) const {
  Rng rng(seed);
  Request r;
  r.seed = seed;
  std::vector<Signal> signals;
  for (int s = 0; s < 3; ++s)
    if (types_[type].signals[s]) signals.push_back(static_cast<Signal>(s));
  r.signal = signals.empty() ? static_cast<Signal>(below(rng, 3)) : pick(rng, signals);
  const bool gentle = chance(rng, 0.33);
  r.types = {type};
  Json chain{Json::Array, {}, {}, {processorConfig(rng, type, gentle)}};
  writeJson(chain, r.processors);
  r.payload = payload(rng, r.signal, gentle);
  return most == 0 ? r : grow(std::move(r), most);
}

Request Generator::grow(Request r, size_t most) const {
  Rng rng(r.seed ^ 0x9e3779b97f4a7c15ull);
  auto batch = parseJson(r.payload);
  if (!batch) return r;
  // A size between most/64 and most, as likely in each octave.
  const double octaves = 6 * std::uniform_real_distribution<double>(0, 1)(rng);
  const size_t target = static_cast<size_t>(static_cast<double>(most) / std::exp2(octaves));
  std::vector<std::pair<Json*, std::string>> nodes;
  collect(*batch, "", nodes);
  std::vector<Json*> lists;
  for (auto& [node, key] : nodes)
    if (node->kind == Json::Array && !node->items.empty()) lists.push_back(node);
  if (lists.empty() || r.payload.size() >= target) return r;
  Json& list = *pick(rng, lists);
  const Json element = list.items[below(rng, list.items.size())];
  std::string probe;
  writeJson(element, probe);
  const size_t copies = std::min<size_t>((target - r.payload.size()) / (probe.size() + 1), 1 << 20);
  const bool distinct = chance(rng, 0.8);
  list.items.reserve(list.items.size() + copies);
  for (size_t i = 0; i < copies; ++i) {
    list.items.push_back(element);
    if (distinct) makeDistinct(list.items.back(), "", "~" + std::to_string(i));
  }
  r.payload.clear();
  writeJson(*batch, r.payload);
  return r;
}

}  // namespace morvex::fuzz
