// Configuration of the threat enrichment processor: the processor-wide filter block and the rules,
// each naming an indicator file, the record fields to test and optionally a filter block of its
// own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/internal/amqfilter/amqfilter.h"
#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"

namespace morvex::components::threatenrichmentprocessor {

using platform::Error;
using platform::Result;
namespace confmap = platform::confmap;

// The filter settings of the processor or of one rule.
struct FilterConfig {
  amqfilter::Kind Kind;  // "bloom", "cuckoo" or "scalable_cuckoo" (case and blanks ignored)
  uint64_t MaxEstimatedCount = 0;  // Bloom: indicators the filter is sized for
  double FalsePositiveRate = 0;    // Bloom: target false-positive rate
  uint64_t Capacity = 0;           // cuckoo: indicators the filter is built for
  static const confmap::Fields<FilterConfig>& configFields() {
    static const confmap::Fields<FilterConfig> fields{
        {"kind", &FilterConfig::Kind,
         confmap::Doc{
             "Filter kind: `bloom`, `cuckoo` or `scalable_cuckoo` (case and blanks ignored)."}},
        {"max_estimated_count", &FilterConfig::MaxEstimatedCount,
         confmap::Doc{
             "Bloom: the number of indicators the filter is sized for; required for bloom."}},
        {"false_positive_rate", &FilterConfig::FalsePositiveRate,
         confmap::Doc{"Bloom: the target false-positive rate, between 0 and 1 exclusive."}},
        {"capacity", &FilterConfig::Capacity,
         confmap::Doc{"Cuckoo: the number of indicators the filter is built for."}},
    };
    return fields;
  }
};

struct Rule {
  std::string Name;
  std::string IndicatorFile;
  // "body" for the log body, any other text for the record attribute with that key.
  std::vector<std::string> LookupFields;
  // Replaces the processor-wide block as a whole when present.
  std::optional<FilterConfig> Filter;
  static const confmap::Fields<Rule>& configFields() {
    static const confmap::Fields<Rule> fields{
        {"name", &Rule::Name, confmap::Doc{"The rule's name, written to `threat.rule` on a hit."}},
        {"indicator_file", &Rule::IndicatorFile,
         confmap::Doc{
             "The file of indicators, one a line, loaded into the rule's filter at start."}},
        {"lookup_fields", &Rule::LookupFields,
         confmap::Doc{"The record fields tested: `body` for the log body, any other text for the "
                      "record attribute with that key."}},
        {"filter", &Rule::Filter,
         confmap::Doc{"The rule's own filter block; replaces the processor-wide block as a whole "
                      "when given."}},
    };
    return fields;
  }
};

class Config : public platform::component::ConfigRecord<Config> {
 public:
  FilterConfig Filter;
  std::vector<Rule> Rules;

  // Checks a normalised copy; the record itself stays as it is.
  Error Validate() const override;
  // Checks the record and normalises it in place: trimmed kinds, names, paths and lookup fields.
  Error normalise();

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"filter", &Config::Filter,
         confmap::Doc{"The filter block of every rule without one of its own."}},
        {"rules", &Config::Rules, confmap::Doc{"The rules, tested in order; the first hit wins."}},
    };
    return fields;
  }
};

// The kind of a block as it is used: trimmed of white space and lower-cased.
amqfilter::Kind filterKindOf(const FilterConfig& block);

// The filter options the block names. Error: "filter kind %q is not one
// of: bloom, cuckoo, scalable_cuckoo" (the kind trimmed, its case kept).
Result<std::unique_ptr<amqfilter::FilterConfig>> toFilterConfig(const FilterConfig& block);

// A Bloom block must size a real filter: "%sfilter.max_estimated_count is required for bloom
// filter" for a count of 0, "%sfilter.false_positive_rate must be between 0 and 1 for bloom
// filter" for a rate outside (0, 1) or not a number. Other kinds pass.
Error bloomSizeChecks(const std::string& prefix, const FilterConfig& block);

}  // namespace morvex::components::threatenrichmentprocessor
