// The redaction processor. In every attribute map it meets (resources, spans, span events and
// links, log records, data points) it
//   1. leaves keys in ignored_keys or matching ignored_key_patterns alone;
//   2. removes keys not in allowed_keys (unless allow_all_keys);
//   3. keeps the value when it matches allowed_values;
//   4. masks the whole value of keys matching blocked_key_patterns;
//   5. masks every part of the value that matches blocked_values, then clusters URLs and
//      obfuscates database queries in the configured attributes (url_sanitizer, db_sanitizer).
//   Only text values are examined unless redact_all_types. A masked part becomes masking_string
//   ("****" by default) or the lower-case hex of its hash_function digest.
// A log body that is a map is checked the same way at every depth (keys by their path, as
// "user.password" or "items.[0].card"); a body that is not a map is examined as one value, and
// the URL and query sanitizers apply to every value of a body. Span names are clustered or
// obfuscated when they look like an HTTP route or a query of a known database system.
// With summary "info" the counts, with "debug" also the sorted key lists, of what was removed,
// masked, kept by allowed_values and ignored are added to the map (for a body: to the record's
// attributes, under "redaction.body.*"); counts of zero are not written.
#pragma once

#include <re2/re2.h>
#include <re2/set.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/hash/digest.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/redaction/config.h"
#include "platform/processors/redaction/db_obfuscator.h"
#include "platform/processors/redaction/url_sanitizer.h"
#include "platform/strings/patterns.h"

namespace platform::processors::redaction {

class redactionProcessor {
 public:
  static Result<std::shared_ptr<redactionProcessor>> create(const Config& cfg);

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

  // The summary attribute names of one kind of map.
  struct SummaryKeys {
    const char* redactedKeys;
    const char* redactedCount;
    const char* maskedKeys;
    const char* maskedCount;
    const char* allowedKeys;
    const char* allowedCount;
    const char* ignoredCount;
  };

 private:
  // A compiled pattern, the screen that passes over the texts holding no match of it, and the
  // text every match begins with (strings::requiredPrefix; in the pattern, or empty).
  struct Pattern {
    std::shared_ptr<const re2::RE2> re;
    std::shared_ptr<const strings::PatternScreen> screen;
    std::string_view prefix;
  };
  static Pattern patternOf(std::shared_ptr<const re2::RE2> re);
  using Patterns = std::vector<Pattern>;
  // The keys a walk over one map (or one body) sorted into the summary's lists.
  struct Tally {
    std::vector<std::string> removed, masked, allowed, ignored;
  };

  void processAttrs(const RequestContext* request, pdata::KeyValues* attrs,
                    const SummaryKeys& names) const;
  void processBody(const RequestContext* request, pdata::AnyValue* body,
                   pdata::KeyValues* attrs) const;
  // One map of a body: its keys checked, then its values walked.
  void processBodyMap(const RequestContext* request, pdata::KeyValues* map, const std::string& path,
                      Tally* t) const;
  void processBodyValue(const RequestContext* request, pdata::AnyValue* v, const std::string& path,
                        Tally* t) const;
  void sanitizeSpanName(const RequestContext* request, pdata::Span* span) const;

  bool ignoredKey(const RequestContext* request, std::string_view key) const;
  bool removedKey(std::string_view key) const;
  bool allowedValue(const RequestContext* request, std::string_view value) const;
  // blocked_values masked, then the sanitizers: those of `key` for an attribute (key not null),
  // all of them for a body value. False when that leaves `text` as it is; else the new text is in
  // `out`.
  bool processText(const RequestContext* request, std::string_view text, const std::string* key,
                   const std::string& dbSystem, std::string* out) const;
  // blocked_values masked into `out` (`screened` is `text` made ready for the patterns'
  // screens); false, `out` untouched, when none of them matched.
  bool maskBlocked(const RequestContext* request, std::string_view text,
                   const strings::ScreenText& screened, std::string* out) const;
  // Every match of `p` in `text` replaced, into `out` (not `text`); false, `out` untouched, when
  // there is none. `screened`, when given, is `text` made ready for the pattern's screen.
  bool replaceMatches(const RequestContext* request, std::string_view text, const Pattern& p,
                      const strings::ScreenText* screened, std::string* out) const;
  // The whole text masked (blocked_key_patterns).
  std::string maskWhole(const RequestContext* request, std::string_view text) const;
  std::string replacement(std::string_view match) const;
  void summarize(std::vector<std::string> keys, pdata::KeyValues* attrs, const char* keysName,
                 const char* countName) const;
  void summarizeAll(Tally t, pdata::KeyValues* attrs, const SummaryKeys& names) const;

  Config cfg_;
  std::set<std::string, std::less<>> allowed_;
  std::set<std::string, std::less<>> ignored_;
  Patterns ignoredKeys_, blockedKeys_, blocked_, allowedValues_;
  std::shared_ptr<const re2::RE2::Set>
      anyBlocked_;  // all of blocked_ at once: most values match none
  // Bytes of which a text that some screen of blocked_ lets through holds one; unused (every
  // text may match) when one of the patterns gets no screen.
  bool blockedBytesScreen_ = false;
  strings::ByteClasses blockedBytes_ = 0;
  // The shortest text in bytes that one of blocked_ may match.
  size_t blockedMinLength_ = 0;
  Pattern everything_;
  std::optional<hash::Digest> digest_;
  bool hmac_ = false;
  std::string mask_ = "****";
  std::optional<UrlClusterer> url_;
  std::optional<DbObfuscator> db_;
};

}  // namespace platform::processors::redaction
