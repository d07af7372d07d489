#include "platform/processors/shared/matcher.h"

#include <absl/strings/ascii.h>
#include <absl/strings/numbers.h>
#include <re2/re2.h>

#include <mutex>

#include "platform/memory/unrefused.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/value_text.h"
#include "platform/processors/shared/config_value.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::processors::shared {

MatchTarget matchTarget(component::Signal signal) {
  switch (signal) {
    case component::Signal::Logs:
      return MatchTarget::Logs;
    case component::Signal::Metrics:
      return MatchTarget::Metrics;
    case component::Signal::Traces:
      return MatchTarget::Spans;
  }
  return MatchTarget::Spans;
}

Result<int> parseSeverityNumber(const pdata::DynamicValue& v) {
  if (v.isNumber()) {
    const double n = v.toDouble();
    if (n != static_cast<int>(n) || n < 0 || n > 24) {
      return errors::make("severity number out of range: " + pdata::formatValue(v));
    }
    return static_cast<int>(n);
  }
  if (!v.isString()) return errors::make("severity number must be a number or a level name");
  std::string name = absl::AsciiStrToUpper(v.asString());
  static const std::pair<const char*, int> kLevels[] = {{"TRACE", 1}, {"DEBUG", 5},  {"INFO", 9},
                                                        {"WARN", 13}, {"ERROR", 17}, {"FATAL", 21}};
  for (const auto& [level, base] : kLevels) {
    std::string_view n(name);
    if (n.substr(0, std::string_view(level).size()) != level) continue;
    std::string_view rest = n.substr(std::string_view(level).size());
    if (rest.empty()) return base;
    if (rest.size() == 1 && rest[0] >= '2' && rest[0] <= '4') return base + (rest[0] - '1');
  }
  return errors::make("unrecognized severity number: \"" + v.asString() + "\"");
}

// A set of names compared whole (strict) or by pattern (regexp), with the optional result cache.
class NameSet {
 public:
  static Result<std::shared_ptr<const NameSet>> create(const std::vector<std::string>& names,
                                                       bool regexp,
                                                       const std::optional<RegexpOptions>& opts) {
    auto set = std::make_shared<NameSet>();
    set->regexp_ = regexp;
    if (!regexp) {
      set->names_ = names;
      return std::shared_ptr<const NameSet>(set);
    }
    for (const auto& n : names) {
      auto re = platform::strings::compileGoRegexp(n);
      if (!re.ok()) {
        return errors::make("error parsing regexp: " + re.error().text() + ": `" + n + "`");
      }
      set->patterns_.push_back(std::move(*re));
    }
    if (opts && opts->cacheenabled) {
      set->cache_ = true;
      set->cacheMax_ = opts->cachemaxnumentries;
    }
    return std::shared_ptr<const NameSet>(set);
  }

  // A search refused for the request's deadline (strings::checkSearch) counts as no match: the
  // request has ended, and the walk stops at its next look at it.
  bool matches(std::string_view s, const RequestContext* request) const {
    if (!regexp_) {
      for (const auto& n : names_) {
        if (n == s) return true;
      }
      return false;
    }
    if (cache_) {
      std::lock_guard lock(mu_);
      if (auto it = cached_.find(absl::string_view(s.data(), s.size())); it != cached_.end()) {
        return it->second;
      }
    }
    bool hit = false;
    for (const auto& re : patterns_) {
      if (!strings::checkSearch(request, *re, s.size()).ok()) return false;
      if (strings::partialMatch(s, *re)) {
        hit = true;
        break;
      }
    }
    if (cache_) {
      std::lock_guard lock(mu_);
      if (cacheMax_ <= 0 || static_cast<int>(cached_.size()) < cacheMax_) {
        cached_.emplace(std::string(s), hit);
      }
    }
    return hit;
  }

 private:
  bool regexp_ = false;
  std::vector<std::string> names_;
  std::vector<std::shared_ptr<const re2::RE2>> patterns_;
  bool cache_ = false;
  int cacheMax_ = 0;
  mutable std::mutex mu_;
  mutable platform::memory::FlatHashMap<std::string, bool> cached_;  // guarded by mu_
};

Result<NameFilter> NameFilter::create(const std::vector<std::string>& names,
                                      std::string_view matchType,
                                      const std::optional<RegexpOptions>& regexp) {
  bool re;
  if (matchType == "strict") {
    re = false;
  } else if (matchType == "regexp") {
    re = true;
  } else {
    return errors::make("unrecognized match_type: '" + std::string(matchType) +
                        "', valid types are: [regexp strict]");
  }
  auto set = NameSet::create(names, re, regexp);
  if (!set.ok()) return set.error();
  NameFilter f;
  f.set_ = std::move(*set);
  return f;
}

bool NameFilter::matches(std::string_view name, const RequestContext* request) const {
  return set_ && set_->matches(name, request);
}

namespace {

bool sameValue(const pdata::AnyValue& a, const pdata::AnyValue& b) {
  if (a.value_case() != b.value_case()) return false;
  switch (a.value_case()) {
    case pdata::AnyValue::kStringValue:
      return a.string_value() == b.string_value();
    case pdata::AnyValue::kIntValue:
      return a.int_value() == b.int_value();
    case pdata::AnyValue::kDoubleValue:
      return a.double_value() == b.double_value();
    case pdata::AnyValue::kBoolValue:
      return a.bool_value() == b.bool_value();
    default:
      return pdata::sameContent(a, b);
  }
}

// One attribute condition: the key present, and the value equal (strict) or matching (regexp).
struct AttributeCondition {
  std::string key;
  std::shared_ptr<const pdata::AnyValue> value;
  std::shared_ptr<const re2::RE2> pattern;

  // As NameSet::matches for a search refused for the request's deadline.
  bool matches(const pdata::KeyValues& attrs, const RequestContext* request) const {
    const pdata::AnyValue* v = pdata::getAttribute(attrs, key);
    if (v == nullptr) return false;
    if (pattern) {
      switch (v->value_case()) {
        case pdata::AnyValue::kStringValue:
          return strings::checkSearch(request, *pattern, v->string_value().size()).ok() &&
                 strings::partialMatch(v->string_value(), *pattern);
        case pdata::AnyValue::kIntValue:
        case pdata::AnyValue::kDoubleValue:
        case pdata::AnyValue::kBoolValue:
          return strings::partialMatch(pdata::asText(*v), *pattern);
        default:
          return false;
      }
    }
    return !value || sameValue(*value, *v);
  }
};

Result<std::vector<AttributeCondition>> compileAttributes(const std::vector<AttributeMatch>& list,
                                                          bool regexp) {
  std::vector<AttributeCondition> out;
  for (const auto& a : list) {
    if (a.key.empty()) return errors::make("can't have empty key in the list of attributes");
    AttributeCondition c;
    c.key = a.key;
    if (!a.value.isNull()) {
      if (regexp) {
        if (!a.value.isString()) {
          return errors::make("match_type=regexp for \"" + a.key +
                              "\" only supports Str, but found " + std::string(a.value.typeName()));
        }
        auto re = platform::strings::compileGoRegexp(a.value.asString());
        if (!re.ok()) {
          return errors::make("error parsing regexp: " + re.error().text() + ": `" +
                              a.value.asString() + "`");
        }
        c.pattern = std::move(*re);
      } else {
        auto v = configValue(a.value);
        if (!v.ok()) return v.error();
        c.value = std::move(*v);
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool allMatch(const std::vector<AttributeCondition>& conds, const pdata::KeyValues& attrs,
              const RequestContext* request) {
  for (const auto& c : conds) {
    if (!c.matches(attrs, request)) return false;
  }
  return true;
}

std::string_view spanKindName(int kind) {
  switch (kind) {
    case 1:
      return "SPAN_KIND_INTERNAL";
    case 2:
      return "SPAN_KIND_SERVER";
    case 3:
      return "SPAN_KIND_CLIENT";
    case 4:
      return "SPAN_KIND_PRODUCER";
    case 5:
      return "SPAN_KIND_CONSUMER";
    default:
      return "SPAN_KIND_UNSPECIFIED";
  }
}

}  // namespace

class Matcher {
 public:
  static Result<std::shared_ptr<const Matcher>> create(const MatchProperties& p,
                                                       MatchTarget target) {
    if (Error e = check(p, target)) return e;
    bool regexp;
    if (p.match_type == "strict") {
      regexp = false;
    } else if (p.match_type == "regexp") {
      regexp = true;
    } else {
      return errors::make("unrecognized match_type: '" + p.match_type +
                          "', valid types are: [regexp strict]");
    }
    auto m = std::make_shared<Matcher>();
    struct Named {
      const std::vector<std::string>& names;
      std::shared_ptr<const NameSet>& into;
      const char* what;
    };
    const Named sets[] = {
        {p.services, m->services_, "service name"},
        {p.span_names, m->spanNames_, "span name"},
        {p.span_kinds, m->spanKinds_, "span kind"},
        {p.log_bodies, m->logBodies_, "log body"},
        {p.log_severity_texts, m->severityTexts_, "log severity text"},
        {p.metric_names, m->metricNames_, "metric name"},
    };
    for (const auto& s : sets) {
      if (s.names.empty()) continue;
      auto set = NameSet::create(s.names, regexp, p.regexp);
      if (!set.ok()) {
        return errors::wrap(std::string("error creating ") + s.what + " filters", set.error());
      }
      s.into = *set;
    }
    if (p.log_severity_number) {
      auto min = parseSeverityNumber(p.log_severity_number->min);
      if (!min.ok()) return min.error();
      m->severityMin_ = *min;
      m->matchUndefined_ = p.log_severity_number->match_undefined;
    }
    auto attrs = compileAttributes(p.attributes, regexp);
    if (!attrs.ok()) return attrs.error();
    m->attributes_ = std::move(*attrs);
    auto res = compileAttributes(p.resources, regexp);
    if (!res.ok()) return res.error();
    m->resources_ = std::move(*res);
    for (const auto& lib : p.libraries) {
      Library l;
      auto name = NameSet::create({lib.name}, regexp, p.regexp);
      if (!name.ok()) return errors::wrap("error creating library name filters", name.error());
      l.name = *name;
      if (lib.version) {
        auto version = NameSet::create({*lib.version}, regexp, p.regexp);
        if (!version.ok()) {
          return errors::wrap("error creating library version filters", version.error());
        }
        l.version = *version;
      }
      m->libraries_.push_back(std::move(l));
    }
    return std::shared_ptr<const Matcher>(m);
  }

  bool matchSpan(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                 const pdata::Span& span, const RequestContext* request) const {
    if (services_) {
      const pdata::AnyValue* name = pdata::getAttribute(r.attributes(), "service.name");
      if (!services_->matches(name ? pdata::asText(*name) : "", request)) return false;
    }
    if (spanNames_ && !spanNames_->matches(span.name(), request)) return false;
    if (spanKinds_ && !spanKinds_->matches(spanKindName(span.kind()), request)) return false;
    return common(r, s, span.attributes(), request);
  }

  bool matchLog(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                const pdata::LogRecord& log, const RequestContext* request) const {
    if (logBodies_ && !logBodies_->matches(pdata::asText(log.body()), request)) return false;
    if (severityTexts_ && !severityTexts_->matches(log.severity_text(), request)) return false;
    if (severityMin_) {
      const int n = static_cast<int>(log.severity_number());
      if (n == 0 ? !matchUndefined_ : n < *severityMin_) return false;
    }
    return common(r, s, log.attributes(), request);
  }

  bool matchMetric(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                   const pdata::Metric& m, const RequestContext* request) const {
    if (metricNames_ && !metricNames_->matches(m.name(), request)) return false;
    return allMatch(resources_, r.attributes(), request) && libraryMatches(s, request);
  }

 private:
  struct Library {
    std::shared_ptr<const NameSet> name;
    std::shared_ptr<const NameSet> version;
  };

  static Error check(const MatchProperties& p, MatchTarget target) {
    switch (target) {
      case MatchTarget::Spans:
        if (!p.log_bodies.empty()) {
          return errors::make("log_bodies should not be specified for trace spans");
        }
        if (!p.log_severity_texts.empty()) {
          return errors::make("log_severity_texts should not be specified for trace spans");
        }
        if (p.log_severity_number) {
          return errors::make("log_severity_number should not be specified for trace spans");
        }
        if (p.services.empty() && p.span_names.empty() && p.span_kinds.empty() &&
            p.attributes.empty() && p.libraries.empty() && p.resources.empty()) {
          return errors::make(
              "at least one of \"services\", \"span_names\", \"span_kinds\", \"attributes\", "
              "\"libraries\" or \"resources\" field must be specified");
        }
        return {};
      case MatchTarget::Logs:
        if (!p.services.empty() || !p.span_names.empty()) {
          return errors::make(
              "neither services nor span_names should be specified for log records");
        }
        if (!p.span_kinds.empty()) {
          return errors::make("span_kinds should not be specified for log records");
        }
        if (p.attributes.empty() && p.libraries.empty() && p.resources.empty() &&
            p.log_bodies.empty() && p.log_severity_texts.empty() && !p.log_severity_number) {
          return errors::make(
              "at least one of \"attributes\", \"libraries\", \"span_kinds\", \"resources\", "
              "\"log_bodies\", \"log_severity_texts\" or \"log_severity_number\" field must be "
              "specified");
        }
        return {};
      case MatchTarget::Metrics:
        return {};
    }
    return {};
  }

  bool libraryMatches(const pdata::InstrumentationScope& s, const RequestContext* request) const {
    if (libraries_.empty()) return true;
    for (const auto& l : libraries_) {
      if (!l.name->matches(s.name(), request)) continue;
      if (l.version && !l.version->matches(s.version(), request)) continue;
      return true;
    }
    return false;
  }

  bool common(const pdata::Resource& r, const pdata::InstrumentationScope& s,
              const pdata::KeyValues& attrs, const RequestContext* request) const {
    return allMatch(resources_, r.attributes(), request) && libraryMatches(s, request) &&
           allMatch(attributes_, attrs, request);
  }

  std::shared_ptr<const NameSet> services_, spanNames_, spanKinds_, logBodies_, severityTexts_,
      metricNames_;
  std::optional<int> severityMin_;
  bool matchUndefined_ = false;
  std::vector<AttributeCondition> attributes_;
  std::vector<AttributeCondition> resources_;
  std::vector<Library> libraries_;
};

Result<SkipExpr> SkipExpr::create(const std::optional<MatchProperties>& include,
                                  const std::optional<MatchProperties>& exclude,
                                  MatchTarget target) {
  SkipExpr out;
  if (include) {
    auto m = Matcher::create(*include, target);
    if (!m.ok()) return m.error();
    out.include_ = *m;
  }
  if (exclude) {
    auto m = Matcher::create(*exclude, target);
    if (!m.ok()) return m.error();
    out.exclude_ = *m;
  }
  return out;
}

bool SkipExpr::skipSpan(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                        const pdata::Span& span, const RequestContext* request) const {
  if (include_ && !include_->matchSpan(r, s, span, request)) return true;
  return exclude_ && exclude_->matchSpan(r, s, span, request);
}

bool SkipExpr::skipLog(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                       const pdata::LogRecord& log, const RequestContext* request) const {
  if (include_ && !include_->matchLog(r, s, log, request)) return true;
  return exclude_ && exclude_->matchLog(r, s, log, request);
}

bool SkipExpr::skipMetric(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                          const pdata::Metric& m, const RequestContext* request) const {
  if (include_ && !include_->matchMetric(r, s, m, request)) return true;
  return exclude_ && exclude_->matchMetric(r, s, m, request);
}

}  // namespace platform::processors::shared
