#include "platform/ottl/funcs/useragent.h"

#include <re2/re2.h>
#include <re2/set.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/strings/patterns.h"
#include "platform/strings/utf8.h"

namespace platform::ottl {

namespace embedded {
std::string_view userAgentPatterns();
}  // namespace embedded

// One pattern and its replacements: [0] names the family, [1..4] the version parts; an empty
// replacement takes the capture group of the same position.
struct UserAgentParser::Rule {
  std::unique_ptr<re2::RE2> re;
  std::array<std::string, 5> replacement;
  std::array<bool, 5> replaced{};
};

// The rules in order, and a set of all their patterns that finds the matching ones in one pass
// over the text (trying a thousand patterns one by one costs hundreds of microseconds).
struct UserAgentParser::RuleList {
  std::vector<std::unique_ptr<const Rule>> rules;
  std::unique_ptr<re2::RE2::Set> set;  // null when the set could not be built

  // The first rule that matches, or null.
  const Rule* first(const re2::StringPiece& text) const {
    if (set) {
      std::vector<int> hits;
      re2::RE2::Set::ErrorInfo info;
      if (strings::match(*set, text, &hits, &info)) {
        return rules[static_cast<size_t>(*std::min_element(hits.begin(), hits.end()))].get();
      }
      if (info.kind == re2::RE2::Set::kNoError) return nullptr;
    }
    for (const auto& rule : rules) {
      if (strings::partialMatch(text, *rule->re)) return rule.get();
    }
    return nullptr;
  }
};

namespace {

constexpr size_t kMaxGroups = 9;

// `text` with $1..$9 replaced by the capture groups.
std::string expand(const std::string& text, const std::array<re2::StringPiece, kMaxGroups + 1>& g,
                   int groups) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const int n = text[i + 1] - '0';
      if (n <= groups) out.append(g[n].data(), g[n].size());
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string UserAgentInfo::version() const {
  std::string out = major;
  for (const std::string* part : {&minor, &patch}) {
    if (part->empty()) break;
    out += "." + *part;
  }
  return major.empty() ? "" : out;
}

std::string UserAgentInfo::osVersion() const {
  std::string out = osMajor;
  for (const std::string* part : {&osMinor, &osPatch, &osPatchMinor}) {
    if (part->empty()) break;
    out += "." + *part;
  }
  return osMajor.empty() ? "" : out;
}

UserAgentParser UserAgentParser::fromYaml(std::string_view text) {
  UserAgentParser p;
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception&) {
    return p;
  }
  auto load = [&](const char* section, const std::array<const char*, 5>& keys) {
    auto list = std::make_shared<RuleList>();
    re2::RE2::Options setOptions;
    setOptions.set_log_errors(false);
    setOptions.set_max_mem(256 << 20);
    auto set = std::make_unique<re2::RE2::Set>(setOptions, re2::RE2::UNANCHORED);
    const YAML::Node items = root[section];
    if (items && items.IsSequence()) {
      for (const auto& item : items) {
        if (!item.IsMap() || !item["regex"] || !item["regex"].IsScalar()) {
          ++p.skipped_;
          continue;
        }
        const std::string pattern = item["regex"].as<std::string>();
        const bool foldCase = item["regex_flag"] && item["regex_flag"].IsScalar() &&
                              item["regex_flag"].as<std::string>() == "i";
        re2::RE2::Options options;
        options.set_log_errors(false);
        options.set_case_sensitive(!foldCase);
        auto rule = std::make_unique<Rule>();
        rule->re = std::make_unique<re2::RE2>(pattern, options);
        if (!rule->re->ok() || set->Add((foldCase ? "(?i)" : "") + pattern, nullptr) < 0) {
          ++p.skipped_;
          continue;
        }
        for (size_t i = 0; i < keys.size(); ++i) {
          if (keys[i] != nullptr && item[keys[i]] && item[keys[i]].IsScalar()) {
            rule->replacement[i] = item[keys[i]].as<std::string>();
            rule->replaced[i] = true;
          }
        }
        list->rules.push_back(std::move(rule));
      }
    }
    if (set->Compile()) list->set = std::move(set);
    return list;
  };
  p.browsers_ = load("user_agent_parsers", {"family_replacement", "v1_replacement",
                                            "v2_replacement", "v3_replacement", nullptr});
  p.systems_ = load("os_parsers", {"os_replacement", "os_v1_replacement", "os_v2_replacement",
                                   "os_v3_replacement", "os_v4_replacement"});
  return p;
}

const UserAgentParser& UserAgentParser::builtin() {
  static const UserAgentParser parser = fromYaml(embedded::userAgentPatterns());
  return parser;
}

size_t UserAgentParser::patterns() const {
  return (browsers_ ? browsers_->rules.size() : 0) + (systems_ ? systems_->rules.size() : 0);
}

UserAgentInfo UserAgentParser::parse(std::string_view userAgent) const {
  UserAgentInfo info;
  const re2::StringPiece input(userAgent.data(), userAgent.size());
  // Fills out[0..parts) from the first matching rule: a replacement (with $n expanded) or the
  // capture group of the same position.
  auto first = [&](const std::shared_ptr<const RuleList>& rules, std::array<std::string*, 5> out,
                   size_t parts) {
    const Rule* rule = rules ? rules->first(input) : nullptr;
    if (rule == nullptr) return;
    std::array<re2::StringPiece, kMaxGroups + 1> g;
    const int groups = std::min<int>(rule->re->NumberOfCapturingGroups(), kMaxGroups);
    if (!strings::match(*rule->re, input, 0, input.size(), re2::RE2::UNANCHORED, g.data(),
                        groups + 1)) {
      return;
    }
    for (size_t i = 0; i < parts; ++i) {
      std::string v;
      if (rule->replaced[i]) {
        v = expand(rule->replacement[i], g, groups);
      } else if (static_cast<int>(i) + 1 <= groups) {
        v = std::string(g[i + 1].data(), g[i + 1].size());
      }
      v = std::string(strings::trimSpace(v));
      if (!v.empty() || i > 0) *out[i] = std::move(v);
    }
  };
  first(browsers_, {&info.family, &info.major, &info.minor, &info.patch, nullptr}, 4);
  first(systems_, {&info.osFamily, &info.osMajor, &info.osMinor, &info.osPatch, &info.osPatchMinor},
        5);
  return info;
}

}  // namespace platform::ottl
