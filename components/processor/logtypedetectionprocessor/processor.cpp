#include "components/processor/logtypedetectionprocessor/processor.h"

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <simdjson.h>

#include <algorithm>
#include <limits>

#include "components/processor/logtypedetectionprocessor/internal/fingerprint/fingerprint.h"
#include "components/processor/logtypedetectionprocessor/json_record.h"
#include "platform/hash/digest.h"
#include "platform/json/writer.h"
#include "platform/pdata/attributes.h"
#include "platform/strings/format.h"

namespace morvex::components::logtypedetectionprocessor {

namespace errors = platform::errors;
namespace semver = platform::semver;
using platform::strings::quote;

namespace {

// A fingerprint as lower-case hex without leading zeros, written into `buf`.
std::string_view hexInto(char (&buf)[16], uint64_t v) {
  char* end = buf + sizeof(buf);
  char* p = end;
  do {
    *--p = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v != 0);
  return std::string_view(p, static_cast<size_t>(end - p));
}

std::string hex(uint64_t v) {
  char buf[16];
  return std::string(hexInto(buf, v));
}

// A fingerprint written by hex(): 1 to 16 hex digits, no prefix or sign.
bool parseHex(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 16) return false;
  out = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    out = out << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

// --- matcher lists -------------------------------------------------------------------------------

std::string matchersJSON(const std::vector<MatcherConfig>& configs) {
  std::string out;
  platform::json::Writer w(out);
  w.beginArray();
  for (const MatcherConfig& m : configs) {
    w.beginObject();
    w.key("Name");
    w.string(m.Name);
    w.key("Priority");
    if (m.Priority) {
      w.number(*m.Priority);
    } else {
      w.null();
    }
    w.key("Method");
    w.string(m.Method);
    w.key("Value");
    w.string(m.Value);
    w.endObject();
  }
  w.endArray();
  return out;
}

Result<std::string> hashMatchers(const std::vector<MatcherConfig>& configs) {
  const std::string digest =
      platform::hash::digest(platform::hash::Digest::SHA256, matchersJSON(configs));
  return absl::BytesToHexString(digest);
}

Result<BuiltMatchers> buildMatchers(const std::vector<MatcherConfig>& configs) {
  BuiltMatchers out;
  if (configs.empty()) return out;
  std::vector<MatcherConfig> sorted = configs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const MatcherConfig& a, const MatcherConfig& b) {
                     constexpr int64_t unset = std::numeric_limits<int64_t>::max();
                     return a.Priority.value_or(unset) < b.Priority.value_or(unset);
                   });
  out.matchers.reserve(sorted.size());
  for (const MatcherConfig& m : sorted) {
    auto built = m.Build();
    if (!built.ok()) return built.error();
    out.matchers.push_back(std::move(*built));
  }
  auto hash = hashMatchers(sorted);
  if (!hash.ok()) return errors::wrap("encode matchers", hash.error());
  out.hash = std::move(*hash);
  return out;
}

// --- persisted cache -----------------------------------------------------------------------------

Result<std::string> persistedFingerprints::Marshal() const {
  std::string out;
  platform::json::Writer w(out);
  w.beginObject();
  w.key("matcher_hash");
  w.string(matcherHash);
  w.key("log_types");
  w.beginObject();
  for (const auto& [fp, type] : logTypes) {
    w.key(fp);
    w.string(type);
  }
  w.endObject();
  w.endObject();
  return out;
}

Error persistedFingerprints::Unmarshal(const std::string& data) {
  if (data.empty()) return {};
  return jsonrecord::readObject(data, [&](std::string_view key, simdjson::dom::element v) -> Error {
    if (key == "matcher_hash") return jsonrecord::readString(v, key, matcherHash);
    if (key == "log_types") return jsonrecord::readStringMap(v, key, logTypes);
    return {};
  });
}

// --- the processor -------------------------------------------------------------------------------

logTypeDetectionProcessor::logTypeDetectionProcessor(
    const Config& cfg, component::ComponentID id, log::Logger logger,
    std::shared_ptr<metadata::TelemetryBuilder> telemetry,
    std::unique_ptr<platform::lru::Cache<uint64_t, std::string>> cache)
    : logTypes(std::move(cache)),
      id(std::move(id)),
      cfg(cfg),
      opampCtx(RequestContext::background().withCancel()),
      matchersReady(opampCtx.withCancel()),
      storageClient(std::make_shared<storageclient::NopStorage>()),
      telemetry(std::move(telemetry)),
      logger(std::move(logger)) {}

Result<std::shared_ptr<logTypeDetectionProcessor>> newLogTypeDetectionProcessor(
    const Config& cfg, component::ComponentID id, log::Logger logger,
    std::shared_ptr<metadata::TelemetryBuilder> telemetry) {
  auto cache = platform::lru::Cache<uint64_t, std::string>::make(cfg.MaxSavedFingerprints);
  if (!cache.ok()) return errors::wrap("create fingerprint cache", cache.error());
  std::shared_ptr<logTypeDetectionProcessor> p(new logTypeDetectionProcessor(
      cfg, std::move(id), std::move(logger), std::move(telemetry), std::move(*cache)));
  auto built = buildMatchers(cfg.Matchers);
  if (!built.ok()) return built.error();
  {
    absl::WriterMutexLock lock(&p->matcherMux);
    p->matchers = std::move(built->matchers);
    p->matcherHash = std::move(built->hash);
  }
  if (cfg.OpAMP && !cfg.OpAMP->MaxMatchersVersion.empty()) {
    auto v = semver::Version::parse(cfg.OpAMP->MaxMatchersVersion);
    if (!v.ok()) {
      return errors::wrap("parse max_matchers_version " + quote(cfg.OpAMP->MaxMatchersVersion),
                          v.error());
    }
    p->maxVersion = std::move(*v);
  }
  return p;
}

logTypeDetectionProcessor::~logTypeDetectionProcessor() {
  // A processor dropped without its shutdown (a pipeline that failed to start) still ends its
  // tasks before its fields go.
  fingerprintPersistTask.stop();
  stopOpAMP();
}

Result<pdata::LogsData> logTypeDetectionProcessor::processLogs(const RequestContext& ctx,
                                                               pdata::LogsData ld) {
  absl::ReaderMutexLock lock(&matcherMux);
  std::string bodyText;
  for (pdata::ResourceLogs& rl : *ld->mutable_resource_logs()) {
    for (pdata::ScopeLogs& sl : *rl.mutable_scope_logs()) {
      for (pdata::LogRecord& lr : *sl.mutable_log_records()) {
        std::string_view body;
        if (lr.body().value_case() == pdata::AnyValue::kStringValue) {
          body = lr.body().string_value();
        } else {
          bodyText = pdata::asText(lr.body());
          body = bodyText;
        }
        pdata::AttributeMap attrs(lr.mutable_attributes());
        const uint64_t fp = fingerprint::fingerprint(body, false);
        if (fp == 0) {
          telemetry->ProcessorLogTypeDetectionLogsUnclassified->add(1);
          attrs.putStr(cfg.LogTypeField, kUnknownLogType);
          continue;
        }
        if (!cfg.FingerprintField.empty()) {
          char buf[16];
          attrs.putStr(cfg.FingerprintField, hexInto(buf, fp));
        }

        std::optional<std::string> type = logTypes->get(fp);
        if (!type) {
          const auto detect = [&] {
            return detectionGroup.run(absl::StrCat(fp), [&]() -> Result<std::string> {
              if (auto again = logTypes->get(fp)) return *again;
              Result<std::string> t = logType(ctx, body);
              if (!t.ok()) return t.error();
              logTypes->add(fp, *t);
              fingerprintsDirty.store(true);
              return t;
            });
          };
          Result<std::string> detected = detect();
          // A detection refused for the deadline of the request that ran it is run again for
          // this one, while it is not done.
          while (!detected.ok() && !ctx.done()) detected = detect();
          if (!detected.ok()) return detected.error();
          type = std::move(*detected);
        }
        if (!type->empty()) {
          telemetry->ProcessorLogTypeDetectionLogsClassified->add(1, {{"log_type", *type}});
          attrs.putStr(cfg.LogTypeField, *type);
        } else {
          telemetry->ProcessorLogTypeDetectionLogsUnclassified->add(1);
          attrs.putStr(cfg.LogTypeField, kUnknownLogType);
        }
      }
    }
  }
  return ld;
}

Result<std::string> logTypeDetectionProcessor::logType(const RequestContext& ctx,
                                                       std::string_view body) {
  telemetry->ProcessorLogTypeDetectionAttempts->add(1);
  for (const auto& m : matchers) {
    if (Error refused = m->Bound(&ctx, body)) return refused;
    if (m->Test(body)) {
      telemetry->ProcessorLogTypeDetectionAttemptsMatched->add(1);
      return m->Name();
    }
  }
  return std::string();
}

Error logTypeDetectionProcessor::start(const RequestContext& ctx, component::ComponentHost& host) {
  if (Error e = startStorage(ctx, host)) return e;
  if (cfg.OpAMP) return startOpAMP(host);
  return {};
}

Error logTypeDetectionProcessor::startStorage(const RequestContext& ctx,
                                              component::ComponentHost& host) {
  if (!cfg.StorageID) return {};
  auto client = storageclient::NewStorageClient(ctx, host, component::ComponentKind::Processor,
                                                component::Signal::Logs, cfg.StorageID->id, id);
  if (!client.ok()) return errors::wrap("create storage client", client.error());
  if (cfg.OpAMP) loadStoredMatchers(ctx, **client);

  persistedFingerprints stored;
  if (Error e = (*client)->LoadStorageData(ctx, std::string(kFingerprintsKey), stored)) {
    logger.warn("Discarding stored log types.", {log::err(e)});
    stored = persistedFingerprints{};
  }
  storageClient = std::move(*client);
  persisting = true;

  std::string hash;
  {
    absl::ReaderMutexLock lock(&matcherMux);
    hash = matcherHash;
  }
  if (stored.matcherHash == hash) {
    addSavedLogTypes(stored.logTypes);
  } else if (!stored.logTypes.empty()) {
    logger.info("matcher config changed, discarding persisted log types");
  }

  // A period that is not positive cannot drive the task: then only stop saves.
  if (cfg.FingerprintPersistInterval > absl::ZeroDuration()) {
    if (Error e =
            fingerprintPersistTask.start(cfg.FingerprintPersistInterval,
                                         [this](std::stop_token) { fingerprintPersistTick(); })) {
      return e;
    }
  }
  return {};
}

void logTypeDetectionProcessor::addSavedLogTypes(const std::map<std::string, std::string>& saved) {
  for (const auto& [name, type] : saved) {
    uint64_t fp = 0;
    if (!parseHex(name, fp)) continue;
    logTypes->add(fp, type);
  }
}

void logTypeDetectionProcessor::fingerprintPersistTick() {
  if (!fingerprintsDirty.exchange(false)) return;
  if (Error e = save(RequestContext::background())) {
    fingerprintsDirty.store(true);
    logger.error("persist log types", {log::err(e)});
  }
}

Error logTypeDetectionProcessor::save(const RequestContext& ctx) {
  persistedFingerprints rec;
  {
    absl::ReaderMutexLock lock(&matcherMux);
    rec.matcherHash = matcherHash;
    for (uint64_t fp : logTypes->keys()) {
      if (auto type = logTypes->peek(fp)) rec.logTypes.emplace(hex(fp), std::move(*type));
    }
  }
  if (Error e = storageClient->SaveStorageData(ctx, std::string(kFingerprintsKey), rec)) {
    return errors::wrap("save log types", e);
  }
  return {};
}

Error logTypeDetectionProcessor::stop(const RequestContext& ctx) {
  if (stopped) return {};
  stopped = true;
  telemetry->Shutdown();
  stopOpAMP();
  if (!persisting) return storageClient->Close(ctx);
  fingerprintPersistTask.stop();
  Error saved = save(ctx);
  Error closed = storageClient->Close(ctx);
  return errors::join({saved, closed});
}

Error logTypeDetectionProcessor::setServerMatchers(const semver::Version& version,
                                                   const std::vector<MatcherConfig>& list) {
  std::vector<MatcherConfig> combined = cfg.Matchers;
  combined.insert(combined.end(), list.begin(), list.end());
  auto built = buildMatchers(combined);
  if (!built.ok()) return built.error();
  absl::WriterMutexLock lock(&matcherMux);
  matcherVersion = version;
  if (built->hash != matcherHash) {
    matchers = std::move(built->matchers);
    matcherHash = std::move(built->hash);
    logTypes->purge();
  }
  return {};
}

std::optional<semver::Version> logTypeDetectionProcessor::heldVersion() const {
  absl::ReaderMutexLock lock(&matcherMux);
  return matcherVersion;
}

}  // namespace morvex::components::logtypedetectionprocessor
