#include "components/processor/threatenrichmentprocessor/config.h"

#include <set>

#include "components/processor/threatenrichmentprocessor/text.h"
#include "platform/strings/format.h"

namespace morvex::components::threatenrichmentprocessor {

namespace errors = platform::errors;
using platform::strings::quote;

amqfilter::Kind filterKindOf(const FilterConfig& block) { return toLower(trimSpace(block.Kind)); }

Result<std::unique_ptr<amqfilter::FilterConfig>> toFilterConfig(const FilterConfig& block) {
  const amqfilter::Kind kind = filterKindOf(block);
  if (kind == amqfilter::kBloom) {
    auto o = std::make_unique<amqfilter::BloomOptions>();
    o->MaxEstimatedCount = block.MaxEstimatedCount;
    o->FalsePositiveRate = block.FalsePositiveRate;
    return std::unique_ptr<amqfilter::FilterConfig>(std::move(o));
  }
  if (kind == amqfilter::kCuckoo) {
    auto o = std::make_unique<amqfilter::CuckooOptions>();
    o->Capacity = block.Capacity;
    return std::unique_ptr<amqfilter::FilterConfig>(std::move(o));
  }
  if (kind == amqfilter::kScalableCuckoo) {
    return std::unique_ptr<amqfilter::FilterConfig>(
        std::make_unique<amqfilter::ScalableCuckooOptions>());
  }
  return errors::make("filter kind " + quote(trimSpace(block.Kind)) +
                      " is not one of: bloom, cuckoo, scalable_cuckoo");
}

Error bloomSizeChecks(const std::string& prefix, const FilterConfig& block) {
  if (filterKindOf(block) != amqfilter::kBloom) return {};
  if (block.MaxEstimatedCount == 0) {
    return errors::make(prefix + "filter.max_estimated_count is required for bloom filter");
  }
  // Written so that a rate that is not a number fails too.
  if (!(block.FalsePositiveRate > 0 && block.FalsePositiveRate < 1)) {
    return errors::make(prefix +
                        "filter.false_positive_rate must be between 0 and 1 for bloom filter");
  }
  return {};
}

namespace {

// The settings each kind needs; `prefix` starts every message.
Error kindChecks(const std::string& prefix, const FilterConfig& block) {
  if (Error e = bloomSizeChecks(prefix, block)) return e;
  if (filterKindOf(block) == amqfilter::kCuckoo && block.Capacity == 0) {
    return errors::make(prefix + "filter.capacity is required for cuckoo filter");
  }
  return {};
}

std::string rulePrefix(size_t i, const Rule& r) {
  return "rules[" + std::to_string(i) + "] (" + quote(r.Name) + ")";
}

// Trimmed, non-empty, distinct entries, in their order.
Error normaliseLookupFields(size_t i, Rule& r) {
  if (r.LookupFields.empty()) {
    return errors::make(rulePrefix(i, r) + ": at least one lookup_fields entry is required");
  }
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& entry : r.LookupFields) {
    std::string_view trimmed = trimSpace(entry);
    if (trimmed.empty()) return errors::make(rulePrefix(i, r) + ": lookup_fields entry is empty");
    if (!seen.emplace(trimmed).second) {
      return errors::make(rulePrefix(i, r) + ": duplicate lookup_fields entry " + quote(trimmed));
    }
    out.emplace_back(trimmed);
  }
  r.LookupFields = std::move(out);
  return {};
}

}  // namespace

Error Config::Validate() const {
  Config copy = *this;
  return copy.normalise();
}

Error Config::normalise() {
  Filter.Kind = std::string(trimSpace(Filter.Kind));
  for (size_t i = 0; i < Rules.size(); ++i) {
    Rule& r = Rules[i];
    r.Name = std::string(trimSpace(r.Name));
    r.IndicatorFile = std::string(trimSpace(r.IndicatorFile));
    if (Error e = normaliseLookupFields(i, r)) return e;
    if (r.Filter) r.Filter->Kind = std::string(trimSpace(r.Filter->Kind));
  }

  if (Filter.Kind.empty()) {
    return errors::make("filter.kind is required (bloom, cuckoo, scalable_cuckoo)");
  }
  if (auto options = toFilterConfig(Filter); !options.ok()) return options.error();
  if (Error e = kindChecks("", Filter)) return e;
  if (Rules.empty()) return errors::make("at least one rule is required");

  std::set<std::string, std::less<>> names;
  for (size_t i = 0; i < Rules.size(); ++i) {
    const Rule& r = Rules[i];
    const std::string index = "rules[" + std::to_string(i) + "]";
    if (r.Name.empty()) return errors::make(index + ": name is required");
    if (!names.insert(r.Name).second) {
      return errors::make(index + ": duplicate rule name " + quote(r.Name));
    }
    const std::string prefix = rulePrefix(i, r);
    if (r.IndicatorFile.empty()) return errors::make(prefix + ": indicator_file is required");
    if (r.Filter) {
      if (r.Filter->Kind.empty()) {
        return errors::make(prefix + ": filter.kind is required when filter is set");
      }
      if (auto options = toFilterConfig(*r.Filter); !options.ok()) {
        return errors::wrap(prefix, options.error());
      }
      if (Error e = kindChecks(prefix + ": ", *r.Filter)) return e;
    }
  }
  return {};
}

}  // namespace morvex::components::threatenrichmentprocessor
