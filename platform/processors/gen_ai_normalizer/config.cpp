#include "platform/processors/gen_ai_normalizer/config.h"

namespace platform::processors::gen_ai_normalizer {

const confmap::Fields<Source>& Source::configFields() {
  static const confmap::Fields<Source> fields{
      {"name", &Source::name},
      {"remove_originals", &Source::remove_originals},
      {"overwrite", &Source::overwrite},
      {"mappings", &Source::mappings},
      {"value_mappings", &Source::value_mappings},
  };
  return fields;
}

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{
      {"overwrite_schema_url", &Config::overwrite_schema_url},
      {"sources", &Config::sources},
  };
  return fields;
}

}  // namespace platform::processors::gen_ai_normalizer
