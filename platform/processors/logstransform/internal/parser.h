// The parts every parser shares: where it reads and writes (`parse_from`, `parse_to`, `body`) and
// the embedded timestamp, severity, trace and scope-name blocks, which run after a successful
// parse, each on its own (one failing does not stop the others).
#pragma once

#include <absl/time/time.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ottl/funcs/timefmt.h"
#include "platform/processors/logstransform/internal/operator.h"

namespace platform::processors::logstransform::internal {

// Reads a point in time from a field (the `timestamp` block and the time_parser).
class TimeParser {
 public:
  // Reads parse_from, layout_type, layout, location, time_zone_locations and drop_field.
  void read(OpReader& r);
  Error apply(Entry& e) const;

 private:
  Result<int64_t> parseValue(const DynamicValue& v) const;
  Result<int64_t> parseEpoch(const DynamicValue& v) const;

  std::optional<Field> from_;
  std::string layoutType_ = "strptime";
  std::string layout_;
  bool dropField_ = false;
  absl::TimeZone location_ = absl::UTCTimeZone();
  std::vector<std::pair<std::string, absl::TimeZone>> zoneLocations_;
  std::optional<ottl::TimeLayout> strptime_;
};

// Reads a severity from a field (the `severity` block and the severity_parser).
class SeverityParser {
 public:
  void read(OpReader& r);
  Error apply(Entry& e) const;
  // The severity number and text a value maps to.
  std::pair<int32_t, std::string> find(const DynamicValue& v) const;

 private:
  std::optional<Field> from_;
  bool overwriteText_ = false;
  bool dropField_ = false;
  std::map<std::string, int32_t, std::less<>> exact_;  // lower-cased texts
  struct Range {
    int64_t min, max;
    int32_t severity;
  };
  std::vector<Range> ranges_;
};

// The short name of a severity number ("INFO", "ERROR2"; "DEFAULT" for 0).
std::string severityShortName(int32_t n);

// Reads trace id, span id and trace flags from hex texts (the `trace` block and the trace_parser).
class TraceParser {
 public:
  void read(OpReader& r);
  Error apply(Entry& e) const;

 private:
  Field traceId_{Field::Root::Attributes, {"trace_id"}};
  Field spanId_{Field::Root::Attributes, {"span_id"}};
  Field flags_{Field::Root::Attributes, {"trace_flags"}};
};

// Reads the scope name from a field.
class ScopeNameParser {
 public:
  void read(OpReader& r);
  Error apply(Entry& e) const;

 private:
  std::optional<Field> from_;
};

// A parser: reads the value at parse_from, parses it, writes the result to parse_to, then runs the
// embedded blocks.
class Parser : public Transformer {
 public:
  // Reads the common transformer and parser keys; `parseTo` is the parser's default target.
  void readParser(OpReader& r, Field::Root parseTo = Field::Root::Attributes);
  const Field& parseTo() const { return parseTo_; }

 protected:
  virtual Result<DynamicValue> parse(const DynamicValue& v, const Entry& e) const = 0;
  // For parsers of texts into a map: parses `text` and writes the map's entries straight into the
  // entry's attributes, as parse() and a parse_to of the attributes root would (nothing written on
  // an error); nullopt where the parser has no such path. Only called while `text` cannot move
  // under a write to the attributes.
  virtual std::optional<Error> parseIntoAttributes(std::string_view, Entry&) const {
    return std::nullopt;
  }
  // Takes what the parser sets on the entry itself from the parsed value, before it is written.
  virtual void adopt(Entry&, DynamicValue&) const {}
  // Runs after the parsed value is written, beside the embedded blocks.
  virtual Error afterParse(Entry&) const { return {}; }
  Error transform(Entry& e) final;

  Field parseFrom_{Field::Root::Body, {}};
  Field parseTo_{Field::Root::Attributes, {}};

 private:
  std::optional<Field> bodyField_;
  std::optional<TimeParser> time_;
  std::optional<SeverityParser> severity_;
  std::optional<TraceParser> trace_;
  std::optional<ScopeNameParser> scope_;
};

}  // namespace platform::processors::logstransform::internal
