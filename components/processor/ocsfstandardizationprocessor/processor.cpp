#include "components/processor/ocsfstandardizationprocessor/processor.h"

#include <absl/strings/str_split.h>

#include <algorithm>

#include "components/pkg/expr/records.h"
#include "components/processor/ocsfstandardizationprocessor/internal/type_coerce.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/bytes.h"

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
      if (cf.from) {
        if (auto read = cf.from->Program->bareRead()) {
          if (read->name == "body" && !read->key) {
            cf.source = compiledFieldMapping::Source::Body;
          } else if ((read->name == "attributes" || read->name == "resource") && read->key) {
            cf.source = read->name == "attributes" ? compiledFieldMapping::Source::Attribute
                                                   : compiledFieldMapping::Source::Resource;
            cf.key = std::string(*read->key);
          }
        }
      }
      cf.to = f.To;
      cf.defaultValue = f.Default;
      cf.toPath = absl::StrSplit(f.To, '.');
      const std::string_view type = (*schema)->LookupFieldType(c.classID, c.profiles, f.To);
      cf.coerce = internal::coercionFor(type);
      cf.coerceText = internal::textCoercionFor(type);
      cf.isActivityID = f.To == "activity_id";
      if (cf.from) c.mapped.push_back(static_cast<uint32_t>(j));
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
  // The plan's values: each field's by field, "type_uid" after them.
  std::vector<int32_t> valueOf(shape->leafCount(), -1);
  for (size_t i = 0; i < mapping.fieldMappings.size(); ++i) {
    const compiledFieldMapping& f = mapping.fieldMappings[i];
    if (f.from) valueOf[static_cast<size_t>(f.leaf)] = static_cast<int32_t>(i);
  }
  if (mapping.typeUIDLeaf >= 0) {
    valueOf[static_cast<size_t>(mapping.typeUIDLeaf)] =
        static_cast<int32_t>(mapping.fieldMappings.size());
  }
  // The shape's values all lie outside it (in fixedPart, the mapping and the processor), where
  // the plan's fixed values refer to them.
  std::optional<ocsf::WritePlan> plan = ocsf::WritePlan::of(*shape, valueOf, 2);
  if (!plan) return;
  if (runtimeValidation) {
    mapping.shapePasses =
        !schema->ValidateEvent(mapping.classID, mapping.profiles, *shape, &mapping.fixedFindings);
    if (mapping.typeUIDLeaf >= 0) leaves.push_back(mapping.typeUIDLeaf);
    auto checks = schema->EventLeafChecks(mapping.classID, mapping.profiles, *shape, leaves);
    size_t j = 0;
    for (auto& f : mapping.fieldMappings) {
      if (f.from) f.checks = ocsf::ValueChecks(checks[j++]);
    }
    if (mapping.typeUIDLeaf >= 0) mapping.typeUIDChecks = ocsf::ValueChecks(checks[j]);
  }
  mapping.plan = std::move(plan);
}

bool ocsfStandardizationProcessor::fitShape(const compiledEventMapping& mapping,
                                            Scratch& scratch) const {
  if (!mapping.plan || (runtimeValidation && !mapping.shapePasses)) return false;
  for (const uint32_t i : mapping.mapped) {
    const compiledFieldMapping& f = mapping.fieldMappings[i];
    const ocsf::WritePlan::Value& read = scratch.values[i];
    const DynamicValue* value = read.value;
    if (value == nullptr) {
      // A text as it lies in the record, converted as the value of the text would be.
      std::optional<DynamicValue> converted;
      if (f.coerceText != nullptr) converted = f.coerceText(read.text);
      if (!converted) {
        // Never an integer for "activity_id".
        if (f.isActivityID) return false;
        if (runtimeValidation && !f.checks.passesText(read.text)) return false;
        scratch.planValues[i] = read;
        continue;
      }
      scratch.converted[i] = std::move(*converted);
      value = &scratch.converted[i];
    } else {
      if (value->isNull() || value->isList() || value->isMap()) return false;
      if (f.coerce != nullptr) {
        if (std::optional<DynamicValue> converted = f.coerce(*value)) {
          scratch.converted[i] = std::move(*converted);
          value = &scratch.converted[i];
        }
      }
    }
    if (f.isActivityID) {
      if (value->kind() != DynamicValue::Kind::Int) return false;
      const uint64_t typeUID =
          static_cast<uint64_t>(mapping.classID) * 100u + static_cast<uint64_t>(value->asInt());
      scratch.typeUID = DynamicValue::ofInt64(static_cast<int64_t>(typeUID));
      scratch.planValues[mapping.fieldMappings.size()] = {&scratch.typeUID, {}};
      if (runtimeValidation && !mapping.typeUIDChecks.passes(scratch.typeUID)) return false;
    }
    if (runtimeValidation && !f.checks.passes(*value)) return false;
    scratch.planValues[i] = {value, {}};
  }
  return true;
}

bool ocsfStandardizationProcessor::readField(const compiledFieldMapping& f,
                                             const pdata::LogRecord& record,
                                             const std::shared_ptr<DynamicMap>& resource,
                                             const expr::LogRecordEnv& env, Scratch& scratch,
                                             DynamicValue& made,
                                             ocsf::WritePlan::Value* out) const {
  using Source = compiledFieldMapping::Source;
  if (f.source == Source::Expression) {
    Result<const DynamicValue*> run = f.from->EvaluateInPlace(env, made);
    if (!run.ok()) {
      logger.error("Failed to evaluate expression",
                   {log::str("field", f.to), log::err(run.error())});
      return false;
    }
    *out = {*run, {}};
    return !(*run)->isNull();
  }
  if (f.source == Source::Resource) {
    // The resource's map, shared by its records, read as RecordEnv reads it, once per resource.
    if (resource == nullptr) return false;
    if (scratch.resource != resource) {
      scratch.resource = resource;
      scratch.resourceValues.clear();
    }
    const DynamicValue* value = nullptr;
    auto known = std::find_if(scratch.resourceValues.begin(), scratch.resourceValues.end(),
                              [&](const auto& read) { return read.first == &f; });
    if (known != scratch.resourceValues.end()) {
      value = known->second;
    } else {
      auto it = resource->find(f.key);
      if (it != resource->end()) value = &it->second;
      scratch.resourceValues.emplace_back(&f, value);
    }
    if (value == nullptr || value->isNull()) return false;
    *out = {value, {}};
    return true;
  }
  // The value the expression reads, read in the record itself: the body, or the first attribute
  // with the key (as RecordEnv reads them, converting the value by pdata::toDynamic).
  const pdata::AnyValue* any = nullptr;
  if (f.source == Source::Body) {
    if (record.has_body()) any = &record.body();
  } else {
    for (const pdata::KeyValue& kv : record.attributes()) {
      if (platform::strings::sameText(kv.key(), f.key)) {
        any = &kv.value();
        break;
      }
    }
  }
  if (any == nullptr) return false;
  if (any->has_string_value()) {
    *out = {nullptr, any->string_value()};
    return true;
  }
  made = pdata::toDynamic(*any);
  *out = {&made, {}};
  return !made.isNull();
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
    scratch.planValues.resize(fields + 1);
  }
  for (const uint32_t i : mapping->mapped) {
    const compiledFieldMapping& f = mapping->fieldMappings[i];
    ocsf::WritePlan::Value& value = scratch.values[i];
    if (readField(f, record, resource, env, scratch, scratch.made[i], &value)) continue;
    if (logger.enabled(log::Level::Debug)) {
      logger.debug("No value found for field, using default",
                   {log::str("field", f.to), defaultField(f.defaultValue)});
    }
    value = {&f.defaultValue, {}};
  }

  const bool shaped = fitShape(*mapping, scratch);
  ocsf::Event& event = scratch.event;
  if (!shaped) {
    // Where the plan cannot serve, the event is built field by field: paths that lie at or below
    // one another (the fields' order shapes the event), a value that is null, a list or a map (the
    // field writes nothing, or a map that later paths descend into), an "activity_id" that is no
    // integer of the language (no "type_uid"), or a value that fails its checks (the findings are
    // made by validating the event).
    // The event refers to the mapping's fixed values and to the values read in place (both
    // outlive it until it is written below); only what is made here is held by the event. A text
    // read as it lies becomes a value made here, as the expression reading it makes it.
    if (mapping->startsFixed) {
      event.copyFrom(*mapping->fixedPart);
    } else {
      putHead(*mapping, event);
    }
    for (size_t i = 0; i < fields; ++i) {
      const compiledFieldMapping& f = mapping->fieldMappings[i];
      if (!f.from && mapping->startsFixed) continue;  // in fixedPart already
      ocsf::WritePlan::Value& read = scratch.values[i];
      if (!f.from) read = {&f.defaultValue, {}};
      if (read.value == nullptr) {
        scratch.made[i] = DynamicValue::ofString(std::string(read.text));
        read.value = &scratch.made[i];
      }
      const DynamicValue* value = read.value;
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

  // The event's fields sit at level 2 of the body; a value that would nest past the limit drops
  // the record here rather than fail the answer's encoding. A text of the old body that the
  // event takes stays where it lies in the arena while the body is written over.
  pdata::AnyValue* out = record.mutable_body();
  out->Clear();
  pdata::KeyValues* pairs = out->mutable_kvlist_value()->mutable_values();
  Error written;
  if (shaped) {
    const size_t m = static_cast<size_t>(mapping - eventMappings.data());
    if (scratch.planKeys.size() < eventMappings.size())
      scratch.planKeys.resize(eventMappings.size());
    written = mapping->plan->write(pairs, scratch.planKeys[m], scratch.planValues.data());
  } else {
    written = event.write(pairs, 2, &scratch.keys);
  }
  if (written) {
    logger.error("failed to set log body",
                 {log::err(written), log::int64("class_id", mapping->classID)});
    return false;
  }
  // As AttributeMap::putInt sets it: the first pair with the key, else a new one at the end, the
  // new pairs of the batch sharing one copy of the key.
  static constexpr std::string_view kClassUIDKey = "ocsf.class_uid";
  pdata::KeyValues* attributes = record.mutable_attributes();
  if (pdata::AnyValue* v = pdata::getAttribute(*attributes, kClassUIDKey)) {
    v->Clear();
    v->set_int_value(mapping->classID);
  } else {
    pdata::KeyValue* kv = attributes->Add();
    if (scratch.classUIDKey.empty()) {
      kv->set_key(pdata::str(kClassUIDKey));
      scratch.classUIDKey = kv->key();
    } else {
      kv->share_key(scratch.classUIDKey);
    }
    kv->mutable_value()->set_int_value(mapping->classID);
  }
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
