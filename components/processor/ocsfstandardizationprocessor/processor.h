// The OCSF standardization processor: every log record is rebuilt as an OCSF event by the first
// event mapping whose filter takes it (a fixed head, then each field mapping's value coerced to
// the attribute's base type and written at its dotted path), optionally validated against the
// release, and stored as the record's body with the attribute "ocsf.class_uid". Records that no
// mapping takes, that fail validation or whose event cannot be stored are removed, and so are the
// scopes and resources left empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/pkg/expr/expression.h"
#include "components/pkg/expr/records.h"
#include "components/processor/ocsfstandardizationprocessor/config.h"
#include "components/processor/ocsfstandardizationprocessor/internal/type_coerce.h"
#include "components/processor/ocsfstandardizationprocessor/ocsf/event.h"
#include "platform/component/component.h"
#include "platform/log/log.h"
#include "platform/pdata/batch.h"

namespace morvex::components::ocsfstandardizationprocessor {

namespace pdata = platform::pdata;
using platform::RequestContext;
using platform::pdata::DynamicMap;

struct compiledFieldMapping {
  std::optional<expr::Expression> from;
  // Where an expression that only reads a value of the record reads it, worked out once: the
  // record's body (`body`), one of its attributes (`attributes.key`, `attributes["key"]`: the
  // first pair with the key, as the expression reads it), one of its resource's (`resource.key`),
  // or elsewhere (Expression: the expression is run, reading the record in place).
  enum class Source : uint8_t { Expression, Body, Attribute, Resource };
  Source source = Source::Expression;
  std::string key;  // the key of an attribute or of the resource
  std::string to;
  DynamicValue defaultValue;
  // Worked out once from `to` and the release, for every record: the segments of the path, the
  // conversion to the release's type of the field in its class and profiles (nullptr when it has
  // none or the type converts nothing), and whether the field is "activity_id".
  std::vector<std::string> toPath;
  internal::Coercion coerce = nullptr;
  internal::TextCoercion coerceText = nullptr;  // the same for a text as it lies
  bool isActivityID = false;
  // With validation on, the hints of the entries the field makes, one per segment of toPath
  // (see fixParts); empty otherwise.
  std::vector<ocsf::Event::Hint> hints;
  // For a field with an expression, where the mapping has a shape: the shape's leaf the field's
  // value takes, and with validation on the checks that look at the value (see fixShape). The
  // value is the field's in the plan's values (compiledEventMapping::plan), by field.
  int32_t leaf = -1;
  ocsf::ValueChecks checks;
};

struct compiledEventMapping {
  std::optional<expr::Expression> filter;
  int64_t classID = 0;
  DynamicValue classUID;  // classID as a value
  std::vector<std::string> profiles;
  std::optional<DynamicValue> profilesAny;  // the profiles as a list value; absent when none
  std::vector<compiledFieldMapping> fieldMappings;
  std::vector<uint32_t> mapped;  // the fields with an expression, in order
  DynamicValue categoryUID;      // (classID / 1000) % 100, truncated toward zero
  // The event of the fixed values alone: the head, then every field without an expression.
  std::shared_ptr<const ocsf::Event> fixedPart;
  // Whether every event of the mapping may start as fixedPart and take only the fields with an
  // expression: no such field is followed by a fixed field that writes at, above or below its
  // path (counting "type_uid" as written beside "activity_id"), so their order cannot matter.
  bool startsFixed = false;
  // Validation findings that are the same for every event of the mapping (see fixValidation).
  ocsf::FixedFindings fixedFindings;
  // The hint of the "type_uid" entry beside "activity_id".
  ocsf::Event::Hint typeUIDHint;
  // How every record is written whose fields with an expression each give a value that is
  // neither null nor a list or a map (and "activity_id" an integer of the expression language,
  // with "type_uid" beside it): the plan of the event of the mapping's shape, the fixed values
  // and a placeholder in the leaf of each such field (compiledFieldMapping::leaf, typeUIDLeaf),
  // whose pairs take the record's values by field (and "type_uid" after the last field). Absent
  // when one path the mapping writes lies at or below another, where the order of the fields
  // shapes the event.
  std::optional<ocsf::WritePlan> plan;
  int32_t typeUIDLeaf = -1;
  // With validation on: whether the shape passes every check but those that look at the values
  // of the fields with an expression (it holds a value there that no such check examines), so
  // that an event of the shape passes when those values pass their checks (and typeUIDChecks).
  bool shapePasses = false;
  ocsf::ValueChecks typeUIDChecks;
};

class ocsfStandardizationProcessor {
 public:
  ocsfStandardizationProcessor(platform::log::Logger logger, std::string ocsfVersion,
                               std::vector<compiledEventMapping> eventMappings,
                               bool runtimeValidation, const ocsf::OCSFSchema* schema);

  // The places one record's fields are worked out in, kept from record to record for their
  // storage.
  struct Scratch {
    ocsf::Event event;              // the event, where a mapping's plan does not serve
    ocsf::Event::WrittenKeys keys;  // the keys of those events, in the batch's arena
    // The keys of the plans' events in the batch's arena, by mapping.
    std::vector<ocsf::WritePlan::Keys> planKeys;
    // Each field's value, by field: a value, or a text as it lies in the record.
    std::vector<ocsf::WritePlan::Value> values;
    std::vector<DynamicValue> made;       // values made for the fields, by field
    std::vector<DynamicValue> converted;  // values converted to the fields' types, by field
    std::vector<ocsf::WritePlan::Value> planValues;  // the values a plan writes, by field
    DynamicValue typeUID;
    std::string_view classUIDKey;  // "ocsf.class_uid" in the batch's arena, once copied
    // The members of one resource's map that fields read (null for none), found once for its
    // records; the map is held while they are.
    std::shared_ptr<DynamicMap> resource;
    std::vector<std::pair<const compiledFieldMapping*, const DynamicValue*>> resourceValues;
  };

  // Rewrites or removes every record of the batch; never fails.
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  // Rewrites one record, its event worked out in `scratch`, whose keys serve the record's batch;
  // false removes it.
  bool processLogRecord(pdata::LogRecord& record, const std::shared_ptr<DynamicMap>& resource,
                        Scratch& scratch) const;

 private:
  // Starts `event` afresh with the fixed head of the mapping: "class_uid", "metadata.version",
  // "metadata.profiles" when there are profiles, "category_uid".
  void putHead(const compiledEventMapping& mapping, ocsf::Event& event) const;
  // Stores the value of field `f` unless it is null: converted to the field's type, with
  // "type_uid" beside "activity_id". `made` is where `value` lies when the event may take it over
  // (else null: the event refers to `value`).
  void putField(const compiledEventMapping& mapping, const compiledFieldMapping& f,
                const DynamicValue& value, DynamicValue* made, ocsf::Event& event) const;
  // Builds the mapping's fixedPart and works out startsFixed and, with validation on,
  // fixedFindings and the hints of the entries that the fields with an expression make.
  void fixParts(compiledEventMapping& mapping) const;
  // Works out the hints of the entries that the fields with an expression make (and of
  // "type_uid"), from `fixedPart` and a placeholder for every such field.
  void fixHints(compiledEventMapping& mapping, const ocsf::Event& fixedPart) const;
  // Builds the mapping's shape from `fixedPart` where its paths allow one, its plan, the fields'
  // leaves and, with validation on, shapePasses and the checks of the fields' values.
  void fixShape(compiledEventMapping& mapping, const ocsf::Event& fixedPart) const;
  // Puts the values of the record's fields (scratch.values) into the values of the mapping's
  // plan (scratch.planValues); false where the mapping has no plan or the values do not fit its
  // shape or do not pass their checks (the event is then built field by field).
  bool fitShape(const compiledEventMapping& mapping, Scratch& scratch) const;
  // Reads the value of field `f`, which has an expression, from `record` (under `resource`, which
  // may be null, and whose environment is `env`; scratch keeps the resource's members) into `*out`:
  // a text as it lies in the record (which outlives its use), another value where it lies or made
  // into `made`. False for null, and for a run error, which is logged.
  bool readField(const compiledFieldMapping& f, const pdata::LogRecord& record,
                 const std::shared_ptr<DynamicMap>& resource, const expr::LogRecordEnv& env,
                 Scratch& scratch, DynamicValue& made, ocsf::WritePlan::Value* out) const;

  platform::log::Logger logger;
  std::string ocsfVersion;
  DynamicValue versionValue;  // ocsfVersion as a value
  std::vector<compiledEventMapping> eventMappings;
  bool runtimeValidation;
  const ocsf::OCSFSchema* schema;
  std::shared_ptr<const ocsf::Releases> releases;  // keeps `schema` alive

  friend Result<std::shared_ptr<ocsfStandardizationProcessor>> newOCSFStandardizationProcessor(
      platform::log::Logger logger, const Config& cfg,
      std::shared_ptr<const ocsf::Releases> releases);
};

// Compiles the configuration. Errors: the release choice's ("must provide an OCSF version",
// "invalid OCSF version: %s", a release without data), "compiling from expression: %w",
// "compiling filter expression: %w", and a `to` path with too many segments. The release is chosen
// from `releases`, which the processor keeps.
Result<std::shared_ptr<ocsfStandardizationProcessor>> newOCSFStandardizationProcessor(
    platform::log::Logger logger, const Config& cfg,
    std::shared_ptr<const ocsf::Releases> releases);

// The message of the error log line for an event that the release's validators refuse.
extern const std::string_view kRejectedEventMessage;

using ocsf::setNestedValue;

}  // namespace morvex::components::ocsfstandardizationprocessor
