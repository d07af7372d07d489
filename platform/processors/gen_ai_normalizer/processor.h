// The gen_ai_normalizer processor: renames the span attributes written by GenAI instrumentations
// into the GenAI semantic conventions, source by source in the configured order. Within a source
// the renames run in the order of the span's attributes: a mapped attribute's value is written
// under its target name (not when the target exists, unless `overwrite`) in the kind the
// conventions give that target (a number read from its text, a text wrapped into a list, ...; a
// value without such a form is not written), a text value then folded through the target's value
// table (texts compared without case), and the source attribute is removed when
// `remove_originals`. The "openinference" source first gathers its flattened chat messages
// (messages.h). Span events, links, scopes and resources are left alone. A scope whose spans got a
// normalized attribute is marked with the conventions' schema URL when it has none (or always with
// overwrite_schema_url).
//
// Built-in sources are named in builtin_tables.h; every other name is a source of one's own,
// driven by its `mappings` and `value_mappings`.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/string_keys.h"
#include "platform/processors/gen_ai_normalizer/builtin_tables.h"
#include "platform/processors/gen_ai_normalizer/config.h"

namespace platform::processors::gen_ai_normalizer {

inline constexpr const char* kSchemaUrl = "https://opentelemetry.io/schemas/1.40.0";

class normalizerProcessor {
 public:
  static Result<std::shared_ptr<normalizerProcessor>> create(const Config& cfg);

  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

  struct Target {
    std::string key;
    std::optional<ValueKind> kind;  // the conventions' kind of the target, when they define it
  };
  struct CompiledSource {
    pdata::StringMap<Target> renames;  // source attribute -> target
    // target -> (source text in lower case -> target text)
    std::map<std::string, std::map<std::string, std::string>> values;
    bool messages = false;  // gathers OpenInference's flattened chat messages first
    bool removeOriginals = false;
    bool overwrite = false;
  };

 private:
  // Applies one source to one attribute map; true when something was written.
  static bool normalize(const CompiledSource& s, pdata::KeyValues* kvs);

  std::vector<CompiledSource> sources_;
  bool overwriteSchemaUrl_ = false;
};

}  // namespace platform::processors::gen_ai_normalizer
