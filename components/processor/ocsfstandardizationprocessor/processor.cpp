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
  mapping.fixedPart = std::move(fixedPart);
}

bool ocsfStandardizationProcessor::processLogRecord(pdata::LogRecord& record,
                                                    const std::shared_ptr<DynamicMap>& resource,
                                                    ocsf::Event& event,
                                                    ocsf::Event::WrittenKeys& keys) const {
  const expr::LogRecordEnv env = expr::ConvertToRecord(record, resource);

  const compiledEventMapping* mapping = standardization::firstMatching(eventMappings, env);
  if (mapping == nullptr) return false;

  // The event refers to the mapping's fixed values and to values read in place from the record
  // (both outlive it until it is written below); only what is made here is held by the event.
  if (mapping->startsFixed) {
    event.copyFrom(*mapping->fixedPart);
  } else {
    putHead(*mapping, event);
  }
  DynamicValue made;
  for (const auto& f : mapping->fieldMappings) {
    if (!f.from && mapping->startsFixed) continue;  // in fixedPart already
    const DynamicValue* value = &f.defaultValue;
    if (f.from) {
      Result<const DynamicValue*> run = f.from->EvaluateInPlace(env, made);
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
    putField(*mapping, f, *value, value == &made ? &made : nullptr, event);
  }

  if (runtimeValidation) {
    if (Error e = schema->ValidateEvent(mapping->classID, mapping->profiles, event,
                                        &mapping->fixedFindings)) {
      logger.error(kRejectedEventMessage, {log::err(e), log::int64("class_id", mapping->classID)});
      return false;
    }
  }

  pdata::AnyValue* out = record.mutable_body();
  out->Clear();
  // The event's fields sit at level 2 of the body; a value that would nest past the limit drops
  // the record here rather than fail the answer's encoding.
  if (Error e = event.write(out->mutable_kvlist_value()->mutable_values(), 2, &keys)) {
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
  ocsf::Event event;              // one for all records, keeping its storage
  ocsf::Event::WrittenKeys keys;  // the keys of the events, in the batch's arena
  Error done;                     // the request's end, once a look has seen it
  auto* resources = ld->mutable_resource_logs();
  for (auto& rl : *resources) {
    const auto resource = expr::ConvertResource(rl.resource());
    for (auto& sl : *rl.mutable_scope_logs()) {
      platform::pdata::removeIf(sl.mutable_log_records(), [&](pdata::LogRecord& record) {
        // Each record looks at the request (its deadline, its cancellation): a record may run
        // many mappings, and a look reads a coarse clock.
        if (!done) done = ctx.err();
        if (done) return false;
        if (processLogRecord(record, resource, event, keys)) return false;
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
