#include "components/processor/ocsfstandardizationprocessor/processor.h"

#include <absl/strings/str_split.h>

#include <algorithm>

#include "components/pkg/expr/records.h"
#include "components/processor/ocsfstandardizationprocessor/internal/type_coerce.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/value_text.h"

namespace morvex::components::ocsfstandardizationprocessor {

namespace errors = platform::errors;
namespace log = platform::log;

namespace {

// The "default" field of the debug line: the value as JSON, or as text where JSON cannot hold it.
log::Field defaultField(const DynamicValue& v) {
  std::string json;
  if (pdata::appendJson(json, v)) return log::rawJson("default", std::move(json));
  return log::str("default", pdata::formatValue(v));
}

}  // namespace

const std::string_view kRejectedEventMessage = "mapped log does not conform to OCSF spec";

ocsfStandardizationProcessor::ocsfStandardizationProcessor(
    platform::log::Logger logger, std::string ocsfVersion,
    std::vector<compiledEventMapping> eventMappings, bool runtimeValidation,
    const ocsf::OCSFSchema* schema)
    : logger(std::move(logger)),
      ocsfVersion(std::move(ocsfVersion)),
      versionValue(DynamicValue::ofString(this->ocsfVersion)),
      eventMappings(std::move(eventMappings)),
      runtimeValidation(runtimeValidation),
      schema(schema) {}

Result<std::shared_ptr<ocsfStandardizationProcessor>> newOCSFStandardizationProcessor(
    platform::log::Logger logger, const Config& cfg,
    std::shared_ptr<const ocsf::Releases> releases) {
  auto schema = chooseRelease(cfg.OCSFVersion, *releases);
  if (!schema.ok()) return schema.error();

  std::vector<compiledEventMapping> mappings;
  mappings.reserve(cfg.EventMappings.size());
  for (size_t i = 0; i < cfg.EventMappings.size(); ++i) {
    const EventMapping& m = cfg.EventMappings[i];
    compiledEventMapping c;
    c.classID = m.ClassID;
    c.classUID = DynamicValue::ofInt(m.ClassID);
    c.profiles = m.Profiles;
    for (size_t j = 0; j < m.FieldMappings.size(); ++j) {
      const FieldMapping& f = m.FieldMappings[j];
      if (pathSegments(f.To) > kMaxToSegments) {
        return errors::make("event_mappings[" + std::to_string(i) + "].field_mappings[" +
                            std::to_string(j) + "]: to has more than " +
                            std::to_string(kMaxToSegments) + " segments");
      }
      compiledFieldMapping cf;
      auto from = standardization::compileFrom(f.From, "compiling from expression");
      if (!from.ok()) return from.error();
      cf.from = std::move(*from);
      cf.to = f.To;
      cf.defaultValue = f.Default;
      cf.toPath = absl::StrSplit(f.To, '.');
      cf.coerce = internal::coercionFor((*schema)->LookupFieldType(c.classID, c.profiles, f.To));
      cf.isActivityID = f.To == "activity_id";
      c.fieldMappings.push_back(std::move(cf));
    }
    if (!m.Profiles.empty()) {
      platform::pdata::DynamicList list;
      list.reserve(m.Profiles.size());
      for (const auto& p : m.Profiles) list.push_back(DynamicValue::ofString(p));
      c.profilesAny = DynamicValue::ofList(std::move(list));
    }
    // The class's category: the thousands of the uid, taken below 100 so that the extension
    // classes (2010xx, 2050xx) carry the category they belong to (C++ truncates toward zero).
    c.categoryUID = DynamicValue::ofInt((m.ClassID / 1000) % 100);
    auto filter = standardization::compileFilter(m.Filter, "compiling filter expression");
    if (!filter.ok()) return filter.error();
    c.filter = std::move(*filter);
    mappings.push_back(std::move(c));
  }
  auto p = std::make_shared<ocsfStandardizationProcessor>(
      std::move(logger), cfg.OCSFVersion, std::move(mappings), cfg.RuntimeValidation.value_or(true),
      *schema);
  p->releases = std::move(releases);
  for (auto& m : p->eventMappings) p->fixParts(m);
  return p;
}

void ocsfStandardizationProcessor::putHead(const compiledEventMapping& mapping,
                                           ocsf::Event& event) const {
  event.reset();
  event.setBorrowed("class_uid", mapping.classUID);
  const int32_t metadata = event.mapAt(ocsf::Event::kRoot, "metadata");
  event.setBorrowed(metadata, "version", versionValue);
  if (mapping.profilesAny) event.setBorrowed(metadata, "profiles", *mapping.profilesAny);
  event.setBorrowed("category_uid", mapping.categoryUID);
}

void ocsfStandardizationProcessor::putField(const compiledEventMapping& mapping,
                                            const compiledFieldMapping& f,
                                            const DynamicValue& value, DynamicValue* made,
                                            ocsf::Event& event) const {
  if (value.isNull()) return;
  std::optional<DynamicValue> converted;
  if (f.coerce != nullptr) converted = f.coerce(value);
  const DynamicValue& stored = converted ? *converted : value;

  if (f.isActivityID && stored.kind() == DynamicValue::Kind::Int) {
    // Computed with wrap-around, as 64-bit arithmetic that overflows.
    const uint64_t typeUID =
        static_cast<uint64_t>(mapping.classID) * 100u + static_cast<uint64_t>(stored.asInt());
    event.set("type_uid", DynamicValue::ofInt64(static_cast<int64_t>(typeUID)),
              &mapping.typeUIDHint);
  }
  const ocsf::Event::Hint* hints = f.hints.empty() ? nullptr : f.hints.data();
  if (converted) {
    event.set(f.toPath, std::move(*converted), hints);
  } else if (made != nullptr) {
    event.set(f.toPath, std::move(*made), hints);
  } else {
    event.setBorrowed(f.toPath, value, hints);
  }
}

namespace {

// The paths a field writes: its own, and "type_uid" beside "activity_id".
std::vector<const std::vector<std::string>*> writtenPaths(const compiledFieldMapping& f) {
  static const std::vector<std::string> kTypeUID = {"type_uid"};
  std::vector<const std::vector<std::string>*> out = {&f.toPath};
  if (f.isActivityID) out.push_back(&kTypeUID);
  return out;
}

// Whether one path is the other or lies below it.
bool nested(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const size_t n = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

// Whether a field with an expression is followed by a fixed field writing at, above or below it.
bool fixedFollowsMapped(const std::vector<compiledFieldMapping>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].from) continue;
    for (size_t j = i + 1; j < fields.size(); ++j) {
      if (fields[j].from) continue;
      for (const auto* a : writtenPaths(fields[i])) {
        for (const auto* b : writtenPaths(fields[j])) {
          if (nested(*a, *b)) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

void ocsfStandardizationProcessor::fixHints(compiledEventMapping& mapping,
                                            const ocsf::Event& fixedPart) const {
  // An event holding every field, a placeholder where an expression gives the value, validated
  // once: its entries hold the slots that the entries made for each record take as hints.
  static const DynamicValue kPlaceholder = DynamicValue::ofInt(0);
  ocsf::Event sample;
  sample.copyFrom(fixedPart);
  for (const auto& f : mapping.fieldMappings) {
    if (!f.from) continue;
    if (f.isActivityID) sample.setBorrowed("type_uid", kPlaceholder);
    sample.setBorrowed(f.toPath, kPlaceholder);
  }
  static_cast<void>(schema->ValidateEvent(mapping.classID, mapping.profiles, sample, nullptr));
  const auto hintOf = [&](int32_t map, std::string_view key, int32_t* below) {
    *below = -1;
    if (map < 0) return ocsf::Event::Hint{};
    for (const ocsf::Event::Entry& e : sample.entries(map)) {
      if (e.key != key) continue;
      *below = e.map;
      return ocsf::Event::Hint{e.row, e.slot};
    }
    return ocsf::Event::Hint{};
  };
  int32_t below = -1;
  mapping.typeUIDHint = hintOf(ocsf::Event::kRoot, "type_uid", &below);
  for (auto& f : mapping.fieldMappings) {
    if (!f.from) continue;
    f.hints.clear();
    int32_t map = ocsf::Event::kRoot;
    for (const auto& segment : f.toPath) {
      f.hints.push_back(hintOf(map, segment, &below));
      map = below;
    }
  }
}

void ocsfStandardizationProcessor::fixShape(compiledEventMapping& mapping,
                                            const ocsf::Event& fixedPart) const {
  // The paths the mapping writes: the head's, the fixed fields' that are set, and those of the
  // fields with an expression. When none lies at or below another, every field writes a leaf of
  // its own wherever it comes, and an event whose fields all give a value has one shape.
  static const std::vector<std::string> kClassUID = {"class_uid"};
  static const std::vector<std::string> kCategoryUID = {"category_uid"};
  static const std::vector<std::string> kVersion = {"metadata", "version"};
  static const std::vector<std::string> kProfiles = {"metadata", "profiles"};
  std::vector<const std::vector<std::string>*> paths = {&kClassUID, &kCategoryUID, &kVersion};
  if (mapping.profilesAny) paths.push_back(&kProfiles);
  for (const auto& f : mapping.fieldMappings) {
    if (!f.from && f.defaultValue.isNull()) continue;
    for (const auto* p : writtenPaths(f)) paths.push_back(p);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    for (size_t j = i + 1; j < paths.size(); ++j) {
      if (nested(*paths[i], *paths[j])) return;
    }
  }

  // A placeholder that no check of a single value examines (it is neither a text nor a number,
  // a list nor a map), so that validating the shape leaves out what the fields' values decide.
  static const DynamicValue kPlaceholder = DynamicValue::ofBool(false);
  static const std::vector<std::string> kTypeUID = {"type_uid"};
  auto shape = std::make_shared<ocsf::Event>();
  shape->copyFrom(fixedPart);
  for (const auto& f : mapping.fieldMappings) {
    if (!f.from) continue;
    if (f.isActivityID) shape->setBorrowed("type_uid", kPlaceholder);
    shape->setBorrowed(f.toPath, kPlaceholder);
  }
  std::vector<int32_t> leaves;
  for (auto& f : mapping.fieldMappings) {
    if (!f.from) continue;
    f.leaf = shape->leafAt(f.toPath);
    leaves.push_back(f.leaf);
    if (f.isActivityID) mapping.typeUIDLeaf = shape->leafAt(kTypeUID);
    if (f.leaf < 0 || (f.isActivityID && mapping.typeUIDLeaf < 0)) return;
  }
  mapping.shapeLeaves.clear();
  for (size_t i = 0; i < shape->leafCount(); ++i) {
    mapping.shapeLeaves.push_back(&shape->leafValue(i));
  }
  if (runtimeValidation) {
    mapping.shapePasses =
        !schema->ValidateEvent(mapping.classID, mapping.profiles, *shape, &mapping.fixedFindings);
    if (mapping.typeUIDLeaf >= 0) leaves.push_back(mapping.typeUIDLeaf);
    auto checks = schema->EventLeafChecks(mapping.classID, mapping.profiles, *shape, leaves);
    size_t j = 0;
    for (auto& f : mapping.fieldMappings) {
      if (f.from) f.checks = std::move(checks[j++]);
    }
    if (mapping.typeUIDLeaf >= 0) mapping.typeUIDChecks = std::move(checks[j]);
  }
  mapping.shape = std::move(shape);
}

bool ocsfStandardizationProcessor::fitShape(const compiledEventMapping& mapping,
                                            Scratch& scratch) const {
  if (!mapping.shape || (runtimeValidation && !mapping.shapePasses)) return false;
  scratch.leaves.assign(mapping.shapeLeaves.begin(), mapping.shapeLeaves.end());
  const auto passes = [](const std::vector<ocsf::LeafCheck>& checks, const DynamicValue& v) {
    for (const ocsf::LeafCheck& c : checks) {
      if (!ocsf::passesValueChecks(c, v)) return false;
    }
    return true;
  };
  for (size_t i = 0; i < mapping.fieldMappings.size(); ++i) {
    const compiledFieldMapping& f = mapping.fieldMappings[i];
    if (!f.from) continue;
    const DynamicValue* value = scratch.values[i];
    if (value->isNull() || value->isList() || value->isMap()) return false;
    if (f.coerce != nullptr) {
      if (std::optional<DynamicValue> converted = f.coerce(*value)) {
        scratch.converted[i] = std::move(*converted);
        value = &scratch.converted[i];
      }
    }
    if (f.isActivityID) {
      if (value->kind() != DynamicValue::Kind::Int) return false;
      const uint64_t typeUID =
          static_cast<uint64_t>(mapping.classID) * 100u + static_cast<uint64_t>(value->asInt());
      scratch.typeUID = DynamicValue::ofInt64(static_cast<int64_t>(typeUID));
      scratch.leaves[static_cast<size_t>(mapping.typeUIDLeaf)] = &scratch.typeUID;
      if (runtimeValidation && !passes(mapping.typeUIDChecks, scratch.typeUID)) return false;
    }
    if (runtimeValidation && !passes(f.checks, *value)) return false;
    scratch.leaves[static_cast<size_t>(f.leaf)] = value;
  }
  return true;
}

void ocsfStandardizationProcessor::fixParts(compiledEventMapping& mapping) const {
  auto fixedPart = std::make_shared<ocsf::Event>();
  putHead(mapping, *fixedPart);
  for (const auto& f : mapping.fieldMappings) {
    if (!f.from) putField(mapping, f, f.defaultValue, nullptr, *fixedPart);
  }
  mapping.startsFixed = !fixedFollowsMapped(mapping.fieldMappings);
  if (runtimeValidation) {
    // What every event holds at the root keys that no expression writes under (and that
    // "type_uid", which follows "activity_id", is not).
    std::vector<std::string_view> keys;
    for (const ocsf::Event::Entry& e : fixedPart->entries(ocsf::Event::kRoot)) {
      if (e.key == "type_uid") continue;
      const bool written = std::any_of(
          mapping.fieldMappings.begin(), mapping.fieldMappings.end(),
          [&](const compiledFieldMapping& f) { return f.from && f.toPath.front() == e.key; });
      if (!written) keys.push_back(e.key);
    }
    mapping.fixedFindings =
        schema->FixedEventFindings(mapping.classID, mapping.profiles, *fixedPart, keys);
    // Validated once here, the fixed entries keep their rows' slots, which every event copied
    // from them starts with.
    static_cast<void>(
        schema->ValidateEvent(mapping.classID, mapping.profiles, *fixedPart, nullptr));
    fixHints(mapping, *fixedPart);
  }
  fixShape(mapping, *fixedPart);
  mapping.fixedPart = std::move(fixedPart);
}

bool ocsfStandardizationProcessor::processLogRecord(pdata::LogRecord& record,
                                                    const std::shared_ptr<DynamicMap>& resource,
                                                    Scratch& scratch) const {
  const expr::LogRecordEnv env = expr::ConvertToRecord(record, resource);

  const compiledEventMapping* mapping = standardization::firstMatching(eventMappings, env);
  if (mapping == nullptr) return false;

  // The values of the fields, read in place from the record where they lie there (the record
  // outlives their use until the event is written below) or made into scratch.made.
  const size_t fields = mapping->fieldMappings.size();
  if (scratch.made.size() < fields) {
    scratch.values.resize(fields);
    scratch.made.resize(fields);
    scratch.converted.resize(fields);
  }
  for (size_t i = 0; i < fields; ++i) {
    const compiledFieldMapping& f = mapping->fieldMappings[i];
    const DynamicValue* value = &f.defaultValue;
    if (f.from) {
      Result<const DynamicValue*> run = f.from->EvaluateInPlace(env, scratch.made[i]);
      if (run.ok() && !(*run)->isNull()) {
        value = *run;
      } else {
        if (!run.ok()) {
          logger.error("Failed to evaluate expression",
                       {log::str("field", f.to), log::err(run.error())});
        }
        if (logger.enabled(log::Level::Debug)) {
          logger.debug("No value found for field, using default",
                       {log::str("field", f.to), defaultField(f.defaultValue)});
        }
      }
    }
    scratch.values[i] = value;
  }

  const bool shaped = fitShape(*mapping, scratch);
  ocsf::Event& event = scratch.event;
  if (!shaped) {
    // The event refers to the mapping's fixed values and to the values read in place (both
    // outlive it until it is written below); only what is made here is held by the event.
    if (mapping->startsFixed) {
      event.copyFrom(*mapping->fixedPart);
    } else {
      putHead(*mapping, event);
    }
    for (size_t i = 0; i < fields; ++i) {
      const compiledFieldMapping& f = mapping->fieldMappings[i];
      if (!f.from && mapping->startsFixed) continue;  // in fixedPart already
      const DynamicValue* value = scratch.values[i];
      putField(*mapping, f, *value, value == &scratch.made[i] ? &scratch.made[i] : nullptr, event);
    }
    if (runtimeValidation) {
      if (Error e = schema->ValidateEvent(mapping->classID, mapping->profiles, event,
                                          &mapping->fixedFindings)) {
        logger.error(kRejectedEventMessage,
                     {log::err(e), log::int64("class_id", mapping->classID)});
        return false;
      }
    }
  }

  pdata::AnyValue* out = record.mutable_body();
  out->Clear();
  // The event's fields sit at level 2 of the body; a value that would nest past the limit drops
  // the record here rather than fail the answer's encoding.
  pdata::KeyValues* pairs = out->mutable_kvlist_value()->mutable_values();
  if (Error e = shaped ? mapping->shape->writeWith(pairs, 2, &scratch.keys, scratch.leaves.data())
                       : event.write(pairs, 2, &scratch.keys)) {
    logger.error("failed to set log body", {log::err(e), log::int64("class_id", mapping->classID)});
    return false;
  }
  pdata::AttributeMap(record.mutable_attributes()).putInt("ocsf.class_uid", mapping->classID);
  return true;
}

Result<pdata::LogsData> ocsfStandardizationProcessor::processLogs(const RequestContext& ctx,
                                                                  pdata::LogsData ld) const {
  const auto removeEmpty = [](auto* list, auto isEmpty, const auto& onRemove) {
    platform::pdata::removeIf(list, [&](const auto& item) {
      if (!isEmpty(item)) return false;
      onRemove();
      return true;
    });
  };
  Scratch scratch;  // one for all records, keeping its storage
  Error done;       // the request's end, once a look has seen it
  auto* resources = ld->mutable_resource_logs();
  for (auto& rl : *resources) {
    const auto resource = expr::ConvertResource(rl.resource());
    for (auto& sl : *rl.mutable_scope_logs()) {
      platform::pdata::removeIf(sl.mutable_log_records(), [&](pdata::LogRecord& record) {
        // Each record looks at the request (its deadline, its cancellation): a record may run
        // many mappings, and a look reads a coarse clock.
        if (!done) done = ctx.err();
        if (done) return false;
        if (processLogRecord(record, resource, scratch)) return false;
        // The line's field is made only when the line is written.
        if (logger.enabled(log::Level::Debug)) {
          logger.debug("Dropping log record", {log::str("reason", "no match")});
        }
        return true;
      });
      if (done) return done;
    }
    removeEmpty(
        rl.mutable_scope_logs(), [](const pdata::ScopeLogs& s) { return s.log_records().empty(); },
        [&] { logger.debug("Dropping scope", {log::str("reason", "no records")}); });
  }
  removeEmpty(
      resources, [](const pdata::ResourceLogs& r) { return r.scope_logs().empty(); },
      [&] { logger.debug("Dropping resource", {log::str("reason", "no scopes")}); });
  return ld;
}

}  // namespace morvex::components::ocsfstandardizationprocessor
