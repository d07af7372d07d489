// The mask processor: every match of a rule inside a string value is replaced by the rule's mask
// text "[masked_<name>]". It walks resource attributes, record attributes (log records, spans,
// data points) and log bodies, descends into maps and string lists, and skips excluded paths.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "components/processor/maskprocessor/config.h"
#include "platform/component/component.h"
#include "platform/log/log.h"
#include "platform/pdata/attributes.h"
#include "platform/strings/patterns.h"

namespace morvex::components::maskprocessor {

namespace component = platform::component;
namespace pdata = platform::pdata;
using platform::RequestContext;

// "[masked_<name>]".
std::string formatRuleMaskName(std::string_view name);

class maskProcessor {
 public:
  maskProcessor(platform::log::Logger logger, Config cfg);
  // A pipeline's own: a process call keeps its request and buffers in it.
  maskProcessor(const maskProcessor&) = delete;
  maskProcessor& operator=(const maskProcessor&) = delete;

  // Builds the rule table (the configured rules, or the built-in ones). Error:
  // "rule '%s' does not compile as valid regex".
  Error start(const RequestContext& ctx, component::ComponentHost& host);

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld);
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td);
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md);

  // Masks `v` under `path` (extended and restored while descending into maps).
  void maskValue(pdata::AnyValue& v, std::string& path) const;
  // Masks one string value; it is written only when the text changes.
  void maskString(pdata::AnyValue& v) const;
  // Applies every rule to `text`; true when the result, left in `out`, differs from it.
  bool maskText(std::string_view text, std::string& out) const;

 private:
  // One piece of a mask text used as a replacement template: a literal, then optionally the text
  // of a submatch.
  struct Piece {
    std::string literal;
    int group = -1;
  };
  struct Rule {
    std::shared_ptr<const re2::RE2> pattern;
    // Passes over the texts that hold no match of the pattern.
    std::shared_ptr<const platform::strings::PatternScreen> screen;
    std::string_view prefix;  // the text every match begins with (in the pattern), or empty
    std::vector<Piece> replacement;
    // The classes of the bytes of the replacement's literals: a replaced text holds no others
    // than these and those of the text it was made from.
    platform::strings::ByteClasses literalClasses = 0;
    int submatches = 1;  // groups to ask of a match: the whole match and those the template uses
  };

  // Masks the string value `v`, reached for writing through `write()` only when it changes, so
  // that a value left as it is is only read.
  template <class Write>
  void maskStringAt(const pdata::AnyValue& v, Write write) const {
    if (maskText(v.string_value(), masked_)) write()->set_string_value(masked_);
  }
  static Rule makeRule(const std::string& maskText, std::shared_ptr<const re2::RE2> pattern);
  // Replaces every match of `rule` in `text` (`screened` is `text` made ready for the rule's
  // screen), into `out` (which is not `text`); false when nothing matched (`out` untouched).
  // A search too long for the deadline of `request` (platform::strings::checkSearch) is not run:
  // the request has ended then, and the rest of the text is left as it is.
  static bool replaceAll(const RequestContext* request, const Rule& rule, std::string_view text,
                         const platform::strings::ScreenText& screened, std::string& out);
  // Masks every attribute of `attrs`, each under its path `prefix` + key.
  void maskAttributes(pdata::KeyValues* attrs, std::string_view prefix) const;

  platform::log::Logger logger;
  Config cfg;
  std::set<std::string, std::less<>> exclude;
  std::vector<Rule> rules;  // by mask text: built-in rules in their order, configured by name
  // Which rules match a text, in one pass; none with a single rule.
  std::shared_ptr<const re2::RE2::Set> anyRule;
  // The request being processed, for its deadline (none outside a process call).
  const RequestContext* request_ = nullptr;
  // The masked text of a value and the one a rule makes of it, kept for the next value's room.
  mutable std::string masked_;
  mutable std::string next_;
};

}  // namespace morvex::components::maskprocessor
