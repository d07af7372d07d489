// The redaction processor. In every attribute map it meets (resources, spans, span events and
// links, log records, data points, and a log body that is a map) it
//   1. leaves keys in ignored_keys or matching ignored_key_patterns alone;
//   2. removes keys not in allowed_keys (unless allow_all_keys);
//   3. masks the value of keys matching blocked_key_patterns, and every part of a text value that
//      matches blocked_values unless the value matches allowed_values; non-text values only with
//      redact_all_types. A masked part becomes masking_string ("****" by default) or the lower-case
//      hex of its hash_function digest;
//   4. with summary "info" adds the counts, with "debug" also the sorted key lists, of what was
//      removed, masked, allowed and ignored (counts of zero are not written).
// A text log body is masked like a value.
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
  using Patterns = std::vector<std::unique_ptr<re2::RE2>>;

  void processAttrs(pdata::KeyValues* attrs, const SummaryKeys& names) const;
  // The masked text, or nothing when no blocked pattern applies.
  std::optional<std::string> maskText(const std::string& text) const;
  std::string replaceMatches(const std::string& text, const re2::RE2& re) const;
  std::string replacement(std::string_view match) const;
  void summarize(std::vector<std::string> keys, pdata::KeyValues* attrs, const char* keysName,
                 const char* countName) const;

  Config cfg_;
  std::set<std::string, std::less<>> allowed_;
  std::set<std::string, std::less<>> ignored_;
  Patterns ignoredKeys_, blockedKeys_, blocked_, allowedValues_;
  std::unique_ptr<re2::RE2::Set> anyBlocked_;  // all of blocked_ at once: most values match none
  std::unique_ptr<re2::RE2> everything_;
  std::optional<hash::Digest> digest_;
  bool hmac_ = false;
  std::string mask_ = "****";
};

}  // namespace platform::processors::redaction
