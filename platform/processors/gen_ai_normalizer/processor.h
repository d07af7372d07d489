// The gen_ai_normalizer processor: renames the attributes of spans and span events written by
// GenAI instrumentations into the GenAI semantic conventions, source by source in the configured
// order. A mapping whose source attribute is present writes its value under the target name (not
// when the target exists, unless `overwrite`), folds text values through the target's value table,
// and then removes the source attribute when `remove_originals`. A scope whose spans got a
// normalized attribute is marked with the conventions' schema URL when it has none (or always with
// overwrite_schema_url).
//
// Built-in sources: "openinference" and "openllmetry", with the tables in processor.cpp; every
// other name is a source of one's own, driven by its `mappings` and `value_mappings`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/gen_ai_normalizer/config.h"

namespace platform::processors::gen_ai_normalizer {

inline constexpr const char* kSchemaUrl = "https://opentelemetry.io/schemas/1.40.0";

class normalizerProcessor {
 public:
  static Result<std::shared_ptr<normalizerProcessor>> create(const Config& cfg);

  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

  struct Mapping {
    std::string from;
    std::string to;
    bool wrapInList = false;  // a single value becomes a one-element list
  };
  struct CompiledSource {
    std::vector<Mapping> mappings;
    // target -> (source text -> target text)
    std::map<std::string, std::map<std::string, std::string>> values;
    bool caseInsensitiveValues = false;
    bool removeOriginals = false;
    bool overwrite = false;
  };

 private:
  // Applies every source to one attribute map; true when something was written.
  bool normalize(pdata::KeyValues* attrs) const;

  std::vector<CompiledSource> sources_;
  bool overwriteSchemaUrl_ = false;
};

}  // namespace platform::processors::gen_ai_normalizer
