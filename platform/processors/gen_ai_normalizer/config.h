// Configuration of the gen_ai_normalizer processor: the ordered sources whose attribute names are
// rewritten into the GenAI semantic conventions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::gen_ai_normalizer {

struct Source {
  std::string name;  // "openinference", "openllmetry", or any other name for a source of one's own
  bool remove_originals = false;
  bool overwrite = false;
  std::map<std::string, std::string> mappings;  // source attribute -> target attribute
  // target attribute -> (source text -> target text), exact match
  std::map<std::string, std::map<std::string, std::string>> value_mappings;
  static const confmap::Fields<Source>& configFields() {
    static const confmap::Fields<Source> fields{
        {"name", &Source::name,
         confmap::Doc{"The source: `openinference`, `openllmetry`, or any other name for a source "
                      "of one's own."}},
        {"remove_originals", &Source::remove_originals,
         confmap::Doc{"Whether a renamed source attribute is removed."}},
        {"overwrite", &Source::overwrite,
         confmap::Doc{"Whether a target attribute that exists already is written over."}},
        {"mappings", &Source::mappings,
         confmap::Doc{"Source attribute -> target attribute, for a source of one's own."}},
        {"value_mappings", &Source::value_mappings,
         confmap::Doc{"Target attribute -> (source text -> target text), folding values into the "
                      "conventions' texts."}},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  bool overwrite_schema_url = false;
  std::vector<Source> sources;
  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"overwrite_schema_url", &Config::overwrite_schema_url,
         confmap::Doc{"Whether a scope that has a schema URL gets the conventions' one anyway."}},
        {"sources", &Config::sources,
         confmap::Doc{"The sources whose attribute names are rewritten, in order."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::gen_ai_normalizer
