// Configuration of the metric extraction processor: which log records become data points of one
// configured metric, their value and attributes, written in the expression language (`match`,
// `extract`, `attributes`) or in OTTL (`ottl_match`, `ottl_extract`, `ottl_attributes`), and the
// route that receives the metrics.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"

namespace morvex::components::metricextractprocessor {

using platform::Error;
namespace confmap = platform::confmap;

extern const Error errExprExtractMissing;  // "extract expression is required"
extern const Error errOTTLExtractMissing;  // "ottl_extract expression is required"
extern const Error errMetricTypeInvalid;   // "invalid metric type"

// The kinds of metric and value `metric_type` names.
enum class MetricTypeKind { GaugeInt, CounterInt, GaugeDouble, CounterDouble, Invalid };
MetricTypeKind metricTypeOf(std::string_view text);

class Config : public platform::component::ConfigRecord<Config> {
 public:
  std::string Route;
  std::optional<std::string> Match;
  std::optional<std::string> OTTLMatch;
  std::string Extract;
  std::string OTTLExtract;
  std::string MetricName = "extracted.metric";
  std::string MetricUnit = "{units}";
  std::string MetricType = "gauge_double";
  std::optional<std::map<std::string, std::string>> Attributes;
  std::optional<std::map<std::string, std::string>> OTTLAttributes;

  // A family is present when its condition or its attribute map is given (even empty) or its value
  // expression is a non-empty text.
  bool exprFamilyPresent() const;
  bool ottlFamilyPresent() const;

  // The configuration check: one family only, a known metric type, and every setting of the
  // family compiles (with texts of its own; see config.cpp).
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"route", &Config::Route,
         confmap::Doc{"The route of the route table that receives the metrics."}},
        {"match", &Config::Match,
         confmap::Doc{"Condition in the expression language selecting the log records that become "
                      "data points; unset: every record."}},
        {"ottl_match", &Config::OTTLMatch, "OTTLMatch",
         confmap::Doc{"OTTL condition selecting the log records that become data points; unset: "
                      "every record."}},
        {"extract", &Config::Extract,
         confmap::Doc{"Expression-language value of each data point, computed from its record."}},
        {"ottl_extract", &Config::OTTLExtract, "OTTLExtract",
         confmap::Doc{"OTTL value of each data point, computed from its record."}},
        {"metric_name", &Config::MetricName, confmap::Doc{"Name of the metric made."}},
        {"metric_unit", &Config::MetricUnit, confmap::Doc{"Unit of the metric made."}},
        {"metric_type", &Config::MetricType,
         confmap::Doc{"Kind of metric and value: `gauge_int`, `counter_int`, `gauge_double` or "
                      "`counter_double`."}},
        {"attributes", &Config::Attributes,
         confmap::Doc{
             "Data-point attribute name -> expression-language value computed from the record."}},
        {"ottl_attributes", &Config::OTTLAttributes, "OTTLAttributes",
         confmap::Doc{"Data-point attribute name -> OTTL value computed from the record."}},
    };
    return fields;
  }
};

}  // namespace morvex::components::metricextractprocessor
