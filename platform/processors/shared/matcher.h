// The match properties of the attributes and span processors (their `include` and `exclude`
// sections): which spans, log records or metrics an action list applies to.
//
// Within one section every listed property must match (services, span names and kinds, log bodies,
// severity texts and number, metric names, record attributes, resource attributes, libraries); a
// list property matches when any of its entries does. Names compare whole with match_type "strict"
// and by an unanchored pattern search (Go's syntax) with "regexp". A record is processed when it
// matches `include` (if given) and does not match `exclude` (if given); include is checked first.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"
#include "platform/confmap/decode.h"
#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::processors::shared {

struct RegexpOptions {
  bool cacheenabled = false;
  int cachemaxnumentries = 0;  // 0: unbounded
  static const confmap::Fields<RegexpOptions>& configFields() {
    static const confmap::Fields<RegexpOptions> fields{
        {"cacheenabled", &RegexpOptions::cacheenabled,
         confmap::Doc{"Whether the results of the regexp matches are cached."}},
        {"cachemaxnumentries", &RegexpOptions::cachemaxnumentries,
         confmap::Doc{"Most cached results; 0: no bound."}},
    };
    return fields;
  }
};

// A key, and optionally the value it must have (absent: the key's presence is enough).
struct AttributeMatch {
  std::string key;
  pdata::DynamicValue value;
  static const confmap::Fields<AttributeMatch>& configFields() {
    static const confmap::Fields<AttributeMatch> fields{
        {"key", &AttributeMatch::key, confmap::Doc{"The attribute's key, which must be present."}},
        {"value", &AttributeMatch::value,
         confmap::Doc{"The value it must have (equal with `strict`, a pattern with `regexp`); "
                      "null: presence is enough."}},
    };
    return fields;
  }
};

struct LibraryMatch {
  std::string name;
  std::optional<std::string> version;  // absent: any version
  static const confmap::Fields<LibraryMatch>& configFields() {
    static const confmap::Fields<LibraryMatch> fields{
        {"name", &LibraryMatch::name, confmap::Doc{"Instrumentation scope name."}},
        {"version", &LibraryMatch::version,
         confmap::Doc{"Instrumentation scope version; unset: any version."}},
    };
    return fields;
  }
};

struct SeverityNumberMatch {
  pdata::DynamicValue min;  // a number or a level name ("INFO", "warn3", ...)
  bool match_undefined = false;
  static const confmap::Fields<SeverityNumberMatch>& configFields() {
    static const confmap::Fields<SeverityNumberMatch> fields{
        {"min", &SeverityNumberMatch::min,
         confmap::Doc{
             "Lowest severity number, as a number or a level name (`INFO`, `warn3`, ...)."}},
        {"match_undefined", &SeverityNumberMatch::match_undefined,
         confmap::Doc{"Whether records with an undefined severity number (0) match as well."}},
    };
    return fields;
  }
};

struct MatchProperties {
  std::string match_type;
  std::optional<RegexpOptions> regexp;
  std::vector<std::string> services;
  std::vector<std::string> span_names;
  std::vector<std::string> span_kinds;
  std::vector<std::string> log_bodies;
  std::vector<std::string> log_severity_texts;
  std::optional<SeverityNumberMatch> log_severity_number;
  std::vector<std::string> metric_names;
  std::vector<AttributeMatch> attributes;
  std::vector<AttributeMatch> resources;
  std::vector<LibraryMatch> libraries;
  static const confmap::Fields<MatchProperties>& configFields() {
    static const confmap::Fields<MatchProperties> fields{
        {"match_type", &MatchProperties::match_type,
         confmap::Doc{
             "How names and values are compared: `strict` (whole) or `regexp` (pattern search)."}},
        {"regexp", &MatchProperties::regexp, confmap::Doc{"Options of the `regexp` comparisons."}},
        {"services", &MatchProperties::services,
         confmap::Doc{
             "Service names (`service.name` of the resource), one of which a span's must match."}},
        {"span_names", &MatchProperties::span_names,
         confmap::Doc{"Span names, one of which a span's must match."}},
        {"span_kinds", &MatchProperties::span_kinds,
         confmap::Doc{"Span kinds (`SPAN_KIND_SERVER`, ...), one of which a span's must match."}},
        {"log_bodies", &MatchProperties::log_bodies,
         confmap::Doc{"Log bodies (as text), one of which a record's must match."}},
        {"log_severity_texts", &MatchProperties::log_severity_texts,
         confmap::Doc{"Severity texts, one of which a record's must match."}},
        {"log_severity_number", &MatchProperties::log_severity_number,
         confmap::Doc{"The lowest severity number a record must have."}},
        {"metric_names", &MatchProperties::metric_names,
         confmap::Doc{"Metric names, one of which a metric's must match."}},
        {"attributes", &MatchProperties::attributes,
         confmap::Doc{"Attributes the record must all carry."}},
        {"resources", &MatchProperties::resources,
         confmap::Doc{"Resource attributes the record's resource must all carry."}},
        {"libraries", &MatchProperties::libraries,
         confmap::Doc{"Instrumentation scopes, one of which the record's must be."}},
    };
    return fields;
  }
};

class NameSet;

// A set of names matched whole ("strict") or by an unanchored pattern search ("regexp"), the
// filter set behind the metric name lists of the metric processors.
class NameFilter {
 public:
  static Result<NameFilter> create(const std::vector<std::string>& names,
                                   std::string_view matchType,
                                   const std::optional<RegexpOptions>& regexp);
  // A search too long for the deadline of `request` (strings::checkSearch) is not run: the request
  // is ended, and the name does not match.
  bool matches(std::string_view name, const RequestContext* request = nullptr) const;

 private:
  std::shared_ptr<const NameSet> set_;
};

enum class MatchTarget { Spans, Logs, Metrics };
MatchTarget matchTarget(component::Signal signal);

class Matcher;

// The compiled include and exclude sections of one processor.
class SkipExpr {
 public:
  // Checks the sections for the signal and compiles their patterns.
  static Result<SkipExpr> create(const std::optional<MatchProperties>& include,
                                 const std::optional<MatchProperties>& exclude, MatchTarget target);

  bool empty() const { return !include_ && !exclude_; }
  // True when the record is to be left alone. A pattern's search too long for the deadline of
  // `request` (strings::checkSearch) is not run: the request is ended, and the answer for the
  // record is of no account.
  bool skipSpan(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                const pdata::Span& span, const RequestContext* request = nullptr) const;
  bool skipLog(const pdata::Resource& r, const pdata::InstrumentationScope& s,
               const pdata::LogRecord& log, const RequestContext* request = nullptr) const;
  bool skipMetric(const pdata::Resource& r, const pdata::InstrumentationScope& s,
                  const pdata::Metric& m, const RequestContext* request = nullptr) const;

 private:
  std::shared_ptr<const Matcher> include_;
  std::shared_ptr<const Matcher> exclude_;
};

// The severity number a level name or number stands for ("INFO" 9, "warn2" 14, 17 17).
Result<int> parseSeverityNumber(const pdata::DynamicValue& v);

}  // namespace platform::processors::shared
