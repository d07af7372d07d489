// What the three count processors ("datapointcount", "logcount", "spancount") share: the settings
// of their configuration records, the configuration check, and the processor itself apart from
// how it walks its signal (see processor.h).
#pragma once

#include <absl/time/time.h>

#include <map>
#include <optional>
#include <string>

#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"
#include "platform/errors/errors.h"

namespace morvex::components::countprocessor {

using platform::Error;
namespace confmap = platform::confmap;

// The settings of a count processor's configuration record.
struct Settings {
  Settings(std::string metricName, std::string metricUnit)
      : MetricName(std::move(metricName)), MetricUnit(std::move(metricUnit)) {}

  // Route of the route table that receives the generated metrics.
  std::string Route;
  std::string MetricName;
  std::string MetricUnit;
  // Period between two flushes; a flush never runs with a period that is not positive.
  absl::Duration Interval = absl::Minutes(1);
  // Condition and attributes in the expression language, or in OTTL.
  std::optional<std::string> Match;
  std::optional<std::string> OTTLMatch;
  std::optional<std::map<std::string, std::string>> Attributes;
  std::optional<std::map<std::string, std::string>> OTTLAttributes;

  // Whether the expression-language variant runs: `match` or `attributes` is given.
  bool exprVariant() const { return Match.has_value() || Attributes.has_value(); }
};

// The configuration check, first failure: "only one of match and ottl_match can be set",
// "only one of attributes and ottl_attributes can be set", "cannot use match with
// ottl_attributes", "cannot use ottl_match with attributes". Route, name, unit and interval are
// not checked.
Error validate(const Settings& s);

// The field table of a record `Cfg` that derives from Settings.
template <class Cfg>
confmap::Fields<Cfg> settingsFields() {
  using S = Settings;
  using confmap::Doc;
  return {
      {"route", static_cast<std::string Cfg::*>(&S::Route),
       Doc{"The route of the route table that receives the count metrics."}},
      {"metric_name", static_cast<std::string Cfg::*>(&S::MetricName),
       Doc{"Name of the count metric."}},
      {"metric_unit", static_cast<std::string Cfg::*>(&S::MetricUnit),
       Doc{"Unit of the count metric."}},
      {"interval", static_cast<absl::Duration Cfg::*>(&S::Interval),
       Doc{"Period between flushes of the counts; any duration is accepted, and one that is "
           "not positive never flushes."}},
      {"match", static_cast<std::optional<std::string> Cfg::*>(&S::Match),
       Doc{"Condition in the expression language selecting the items counted; unset: every item."}},
      {"ottl_match", static_cast<std::optional<std::string> Cfg::*>(&S::OTTLMatch), "OTTLMatch",
       Doc{"OTTL condition selecting the items counted; unset: every item."}},
      {"attributes",
       static_cast<std::optional<std::map<std::string, std::string>> Cfg::*>(&S::Attributes),
       Doc{"Attribute name -> expression-language value computed from each item: counts are kept "
           "per resource and per attribute set."}},
      {"ottl_attributes",
       static_cast<std::optional<std::map<std::string, std::string>> Cfg::*>(&S::OTTLAttributes),
       "OTTLAttributes",
       Doc{"Attribute name -> OTTL value computed from each item: counts are kept per resource "
           "and per attribute set."}},
  };
}

// A count processor's configuration record; `Defaults` gives its `metricName` and `metricUnit`.
template <class Defaults>
class Config : public platform::component::ConfigRecord<Config<Defaults>>, public Settings {
 public:
  Config() : Settings(Defaults::metricName, Defaults::metricUnit) {}

  Error Validate() const override { return validate(*this); }

  static const confmap::Fields<Config>& configFields() {
    static const auto fields = settingsFields<Config>();
    return fields;
  }
};

}  // namespace morvex::components::countprocessor
