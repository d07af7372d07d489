#include "components/processor/removeemptyvaluesprocessor/config.h"

#include <gtest/gtest.h>

#include "components/processor/removeemptyvaluesprocessor/factory.h"
#include "platform/confmap/yaml_provider.h"

namespace morvex::components::removeemptyvaluesprocessor {
namespace {

Error decodeInto(Config& cfg, std::string_view yaml) {
  auto tree = platform::confmap::parseYaml(yaml);
  EXPECT_TRUE(tree.ok()) << tree.error().text();
  return cfg.unmarshal(*platform::confmap::Conf::of(*tree));
}

TEST(MapKey, ParsesFieldsAndKeys) {
  struct Case {
    const char* text;
    const char* field;
    const char* key;
    const char* error;
  } cases[] = {
      {"attributes", "attributes", "", ""},
      {"resource", "resource", "", ""},
      {"body", "body", "", ""},
      {"attributes.user", "attributes", "user", ""},
      {"body.a.b.c", "body", "a.b.c", ""},
      {"other.key", "other", "key", ""},  // the field is examined by Validate only
      {".key", "", "key", ""},
      {"Attributes", "", "", "failed to determine field: Attributes"},
      {"", "", "", "failed to determine field: "},
      {"body.", "", "", "key part of (body.) must be non-zero in length"},
  };
  for (const auto& c : cases) {
    MapKey k;
    Error e = k.unmarshalText(c.text);
    EXPECT_EQ(e.text(), c.error) << c.text;
    if (e) continue;
    EXPECT_EQ(k.field, c.field) << c.text;
    EXPECT_EQ(k.key, c.key) << c.text;
  }
}

TEST(RemoveEmptyConfig, DefaultsDecodingAndDescription) {
  auto def = NewFactory()->CreateDefaultConfig();
  EXPECT_EQ(def->describe(),
            "{RemoveNulls:true RemoveEmptyLists:false RemoveEmptyMaps:false "
            "EmptyStringValues:[] ExcludeKeys:[]}");
  EXPECT_TRUE(def->Validate().ok());

  Config cfg;
  ASSERT_TRUE(decodeInto(cfg,
                         "remove_nulls: false\nremove_empty_lists: true\n"
                         "remove_empty_maps: true\nempty_string_values: ['', N/A]\n"
                         "exclude_keys: [body, attributes.a.b]")
                  .ok());
  EXPECT_EQ(cfg.describe(),
            "{RemoveNulls:false RemoveEmptyLists:true RemoveEmptyMaps:true "
            "EmptyStringValues:[ N/A] ExcludeKeys:[{Field:body Key:} {Field:attributes Key:a.b}]}");
}

TEST(RemoveEmptyConfig, BadExclusionsFailDecodingOrValidation) {
  Config cfg;
  Error e = decodeInto(cfg, "exclude_keys: [body., nodot, 5]");
  EXPECT_NE(e.text().find("error decoding 'exclude_keys[0]': key part of (body.) must be "
                          "non-zero in length"),
            std::string::npos)
      << e.text();
  EXPECT_NE(e.text().find("error decoding 'exclude_keys[1]': failed to determine field: nodot"),
            std::string::npos)
      << e.text();
  EXPECT_NE(e.text().find("'exclude_keys[2]' expected a string"), std::string::npos) << e.text();

  Config other;
  ASSERT_TRUE(decodeInto(other, "exclude_keys: [resource.host, span.name, attrs.x]").ok());
  EXPECT_EQ(other.Validate().text(),
            "exclude_keys[1]: invalid field (span), field must be body, attributes, or resource");
}

}  // namespace
}  // namespace morvex::components::removeemptyvaluesprocessor
