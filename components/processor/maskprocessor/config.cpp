#include "components/processor/maskprocessor/config.h"

#include <absl/strings/str_cat.h>
#include <re2/re2.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/strings/regexp_syntax.h"

namespace morvex::components::maskprocessor {

namespace errors = platform::errors;

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{
      {"rules", &Config::rules},
      {"exclude", &Config::exclude},
  };
  return fields;
}

Error Config::Validate() const {
  if (rules.empty()) return {};
  auto compiled = compileRules(rules);
  return compiled.ok() ? Error{} : compiled.error();
}

namespace {

// Compiled matchers reused across requests, keyed by the text they were compiled from. A compiled
// matcher locks its match cache on each search, so one copy is never given to two holders at once:
// each text keeps spare copies that a processor takes for its lifetime and gives back at the end,
// caches warm for the next one. At most kMaxTexts texts are kept, the least recently used dropped
// first, each with at most kMaxSpares copies.
template <class Matcher>
class CompiledCache {
 public:
  static constexpr size_t kMaxTexts = 256;

  // A copy of what `build` compiles from `text`, used by no one else until it is dropped; nullptr
  // when `build` gives none (`build` runs only when no spare copy is at hand).
  template <class Build>
  std::shared_ptr<const Matcher> take(const std::string& text, const Build& build) {
    std::shared_ptr<Entry> entry;
    std::unique_ptr<Matcher> m;
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(text);
      if (it != entries_.end()) {
        entry = it->second;
        recent_.splice(recent_.begin(), recent_, entry->recent);
        if (!entry->spares.empty()) {
          m = std::move(entry->spares.back());
          entry->spares.pop_back();
        }
      }
    }
    if (!m) m = build();
    if (!m) return nullptr;
    if (!entry) entry = add(text);
    return std::shared_ptr<const Matcher>(m.release(), [this, entry](const Matcher* used) {
      std::unique_ptr<Matcher> back(const_cast<Matcher*>(used));
      std::lock_guard lock(mu_);
      if (!entry->dropped && entry->spares.size() < kMaxSpares) {
        entry->spares.push_back(std::move(back));
      }
    });
  }

  size_t texts() {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::vector<std::unique_ptr<Matcher>> spares;
    std::list<std::string>::iterator recent;
    bool dropped = false;
  };

  std::shared_ptr<Entry> add(const std::string& text) {
    std::lock_guard lock(mu_);
    auto [it, added] = entries_.try_emplace(text);
    if (!added) return it->second;
    it->second = std::make_shared<Entry>();
    recent_.push_front(text);
    it->second->recent = recent_.begin();
    while (entries_.size() > kMaxTexts) {
      auto last = entries_.find(recent_.back());
      last->second->dropped = true;
      last->second->spares.clear();
      entries_.erase(last);
      recent_.pop_back();
    }
    return it->second;
  }

  const size_t kMaxSpares = std::max(1u, std::thread::hardware_concurrency());
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Entry>> entries_;  // guarded by mu_
  std::list<std::string> recent_;  // guarded by mu_; the most recently taken first
};

// Never destroyed: copies may come back from threads that outlive static destruction.
CompiledCache<re2::RE2>& patternCache() {
  static auto* cache = new CompiledCache<re2::RE2>;
  return *cache;
}
CompiledCache<re2::RE2::Set>& setCache() {
  static auto* cache = new CompiledCache<re2::RE2::Set>;
  return *cache;
}

// Every pattern is compiled with these options.
re2::RE2::Options patternOptions() {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// A compiled copy of `pattern` (Go's syntax); nullptr when it does not compile.
std::shared_ptr<const re2::RE2> compile(const std::string& pattern) {
  return patternCache().take(pattern, [&]() -> std::unique_ptr<re2::RE2> {
    // Patterns are written in Go's syntax.
    auto translated = platform::strings::goRegexpToRE2(pattern);
    if (!translated) return nullptr;
    auto re = std::make_unique<re2::RE2>(*translated, patternOptions());
    if (!re->ok()) return nullptr;
    return re;
  });
}

}  // namespace

size_t cachedPatterns() { return patternCache().texts(); }

std::shared_ptr<const re2::RE2::Set> compileAnyOf(const std::vector<CompiledRule>& rules) {
  if (rules.size() < 2) return nullptr;
  // Keyed by the compiled texts, each after its length, so that no two lists give one key.
  std::string key;
  for (const auto& rule : rules)
    absl::StrAppend(&key, rule.second->pattern().size(), ":", rule.second->pattern());
  return setCache().take(key, [&]() -> std::unique_ptr<re2::RE2::Set> {
    auto set = std::make_unique<re2::RE2::Set>(patternOptions(), re2::RE2::UNANCHORED);
    for (const auto& rule : rules) {
      if (set->Add(rule.second->pattern(), nullptr) < 0) return nullptr;
    }
    if (!set->Compile()) return nullptr;
    return set;
  });
}

Result<std::vector<CompiledRule>> compileRules(const std::map<std::string, std::string>& rules) {
  std::vector<CompiledRule> out;
  out.reserve(rules.size());
  for (const auto& [name, pattern] : rules) {
    auto re = compile(pattern);
    if (!re) return errors::make("rule '" + name + "' does not compile as valid regex");
    out.emplace_back(name, std::move(re));
  }
  return out;
}

std::vector<CompiledRule> defaultRules() {
  // The e-mail classes hold the em dash (U+2014) and a literal bar.
  static const std::pair<const char*, std::string> sources[] = {
      {"email", "\\b[a-z0-9._%\\+\\-\xE2\x80\x94|]+@[a-z0-9.\\-\xE2\x80\x94|]+\\.[a-z|]{2,6}\\b"},
      {"ssn", R"(\b\d{3}[- ]\d{2}[- ]\d{4}\b)"},
      {"credit_card", R"(\b(?:(?:(?:\d{4}[- ]?){3}\d{4}|\d{15,16}))\b)"},
      {"phone",
       R"(\b((\+|\b)[1l][\-\. ])?\(?\b[\dOlZSB]{3,5}([\-\. ]|\) ?)[\dOlZSB]{3}[\-\. ][\dOlZSB]{4}\b)"},
      {"ipv4", R"(\b(?:[0-9]{1,3}\.){3}[0-9]{1,3}\b)"},
  };
  std::vector<CompiledRule> out;
  for (const auto& [name, pattern] : sources) out.emplace_back(name, compile(pattern));
  return out;
}

}  // namespace morvex::components::maskprocessor
