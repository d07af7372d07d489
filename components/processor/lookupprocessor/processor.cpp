#include "components/processor/lookupprocessor/processor.h"

#include <absl/strings/str_join.h>

#include "components/processor/lookupprocessor/apisource.h"
#include "components/processor/lookupprocessor/cache.h"
#include "components/processor/lookupprocessor/filesource.h"
#include "components/processor/lookupprocessor/puppetdb.h"
#include "components/processor/lookupprocessor/redis.h"
#include "platform/memory/budget.h"
#include "platform/pdata/walk.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;
namespace log = platform::log;

namespace {
constexpr absl::Duration kMaxFirstLoadWait = absl::Seconds(10);
}

lookupProcessor::lookupProcessor(const component::ProcessorSettings& set, Config cfg,
                                 component::Signal signal)
    : logger(set.telemetry.logger),
      context(cfg.Context),
      field(cfg.Field),
      cfg(std::move(cfg)),
      componentID(set.id),
      signal(component::signalName(signal)),
      clock(platform::clock::orSystem(set.clock)) {}

lookupProcessor::~lookupProcessor() = default;

Result<std::shared_ptr<LookupSource>> lookupProcessor::buildSource() const {
  if (cfg.Redis) {
    auto redis = NewRedisSource(*cfg.Redis, logger, clock);
    if (!redis.ok()) return redis.error();
    return std::shared_ptr<LookupSource>(*redis);
  }
  if (cfg.API) return std::shared_ptr<LookupSource>(NewAPISource(*cfg.API, logger, clock));
  if (cfg.PuppetDB) {
    auto pdb = NewPuppetDBSource(*cfg.PuppetDB, logger);
    if (!pdb.ok()) return pdb.error();
    return std::shared_ptr<LookupSource>(*pdb);
  }
  if (!cfg.CSV.empty()) {
    return std::shared_ptr<LookupSource>(NewCSVFile(cfg.CSV, cfg.Field, logger, clock));
  }
  if (!cfg.JSON.empty()) {
    return std::shared_ptr<LookupSource>(NewJSONFile(cfg.JSON, logger, clock));
  }
  return errMissingSource;
}

std::string lookupProcessor::residentKind() const {
  if (!cfg.CSV.empty()) return "csv";
  if (!cfg.JSON.empty()) return "json";
  if (cfg.PuppetDB) return "puppetdb";
  return "";
}

absl::Duration lookupProcessor::reloadPeriod() const {
  if (cfg.ReloadInterval > absl::ZeroDuration()) return cfg.ReloadInterval;
  return cfg.PuppetDB ? absl::Minutes(30) : absl::Seconds(60);
}

absl::Duration lookupProcessor::firstLoadBound() const {
  if (cfg.PuppetDB && cfg.PuppetDB->Timeout > absl::ZeroDuration()) {
    return std::min(cfg.PuppetDB->Timeout, kMaxFirstLoadWait);
  }
  return kMaxFirstLoadWait;
}

void lookupProcessor::loadSource(const RequestContext& ctx) const {
  Error e;
  if (auto* loader = dynamic_cast<contextLoader*>(source.get())) {
    e = loader->LoadContext(ctx);
  } else {
    e = source->Load();
  }
  if (e) {
    logger.error("failed to load source", {log::err(e)});
  } else {
    logger.debug("source reload check complete");
  }
}

Error lookupProcessor::start(const RequestContext& ctx, component::ComponentHost& host) {
  auto built = buildSource();
  if (!built.ok()) return errors::wrap("failed to create lookup source", built.error());
  const std::string kind = residentKind();
  if (!kind.empty()) {
    std::vector<std::string> given;
    if (cfg.cacheKeysSet) {
      for (const std::string& key : cacheKeys) {
        if (cfg.cacheKeysSet->count(key)) given.push_back(key);
      }
    }
    if (!given.empty()) {
      logger.warn("cache settings do not apply to a " + kind +
                      " source and are ignored; setting them with '" + kind +
                      "' becomes a configuration error in a future release",
                  {log::str("keys", absl::StrJoin(given, ", "))});
    }
    source = std::move(*built);
  } else {
    std::optional<component::ComponentID> storageID;
    if (cfg.Storage) storageID = cfg.Storage->id;
    auto cache = NewLookupCache(ctx, *built, cfg.CacheTTL, cfg.CacheMaxEntries, cfg.CacheEnabled,
                                storageID, logger, host, componentID, signal, clock);
    if (!cache.ok()) {
      errors::discard((*built)->Close());  // the construction error is the one reported
      return errors::wrap("failed to create lookup cache", cache.error());
    }
    source = std::move(*cache);
  }
  // The first load runs before the batch comes, so that a resident source serves it; a load that
  // has not finished by the bound ends, and its lookups answer that the source is not loaded.
  loadSource(RequestContext::background().withTimeout(firstLoadBound()));
  Error started = reload.start(reloadPeriod(), [this](std::stop_token stop) {
    // Stopping the task also ends a load in flight.
    const RequestContext ctx = RequestContext::background().withCancel();
    std::stop_callback onStop(stop, [ctx] { ctx.cancel(); });
    loadSource(ctx);
  });
  if (started) {
    errors::discard(source->Close());  // the task's error is the one reported
    source.reset();
    return started;
  }
  return {};
}

Error lookupProcessor::shutdown(const RequestContext&) {
  reload.stop();
  if (!source) return {};
  return source->Close();
}

Error lookupProcessor::addLookupValues(const RequestContext& ctx, pdata::AttributeMap attrs) const {
  // A request whose client went away looks nothing more up.
  if (Error e = ctx.err()) return e;
  const pdata::AnyValue* key = attrs.get(field);
  if (key == nullptr || key->value_case() != pdata::AnyValue::kStringValue) return {};
  const std::string text(key->string_value());
  auto result = source->Lookup(ctx, text);
  if (!result.ok()) {
    if (logger.enabled(log::Level::Debug)) {
      logger.debug("Could not find value in source",
                   {log::str("value", text), log::err(result.error())});
    }
    return {};
  }
  // The answer is copied into every item that asks: each copy draws from the request's budget.
  size_t bytes = 0;
  for (const auto& [name, value] : **result) {
    bytes += name.size() + value.size() + sizeof(pdata::KeyValue) + sizeof(pdata::AnyValue);
  }
  if (Error e = platform::memory::charge(bytes, "lookup answer")) return e;
  for (const auto& [name, value] : **result) attrs.putStr(name, value);
  return {};
}

Result<pdata::LogsData> lookupProcessor::processLogs(const RequestContext& ctx,
                                                     pdata::LogsData ld) {
  if (context == "resource.attributes") {
    for (auto& rl : *ld->mutable_resource_logs()) {
      if (Error e = addLookupValues(
              ctx, pdata::AttributeMap(rl.mutable_resource()->mutable_attributes())))
        return e;
    }
  } else if (context == "attributes") {
    for (auto& rl : *ld->mutable_resource_logs()) {
      for (auto& sl : *rl.mutable_scope_logs()) {
        for (auto& record : *sl.mutable_log_records()) {
          if (Error e = addLookupValues(ctx, pdata::AttributeMap(record.mutable_attributes())))
            return e;
        }
      }
    }
  } else if (context == "body") {
    for (auto& rl : *ld->mutable_resource_logs()) {
      for (auto& sl : *rl.mutable_scope_logs()) {
        for (auto& record : *sl.mutable_log_records()) {
          if (!record.has_body() || record.body().value_case() != pdata::AnyValue::kKvlistValue)
            continue;
          if (Error e = addLookupValues(
                  ctx, pdata::AttributeMap(
                           record.mutable_body()->mutable_kvlist_value()->mutable_values())))
            return e;
        }
      }
    }
  } else {
    return errInvalidContext;
  }
  return ld;
}

Result<pdata::TracesData> lookupProcessor::processTraces(const RequestContext& ctx,
                                                         pdata::TracesData td) {
  if (context == "resource.attributes") {
    for (auto& rs : *td->mutable_resource_spans()) {
      if (Error e = addLookupValues(
              ctx, pdata::AttributeMap(rs.mutable_resource()->mutable_attributes())))
        return e;
    }
  } else if (context == "attributes") {
    for (auto& rs : *td->mutable_resource_spans()) {
      for (auto& ss : *rs.mutable_scope_spans()) {
        for (auto& span : *ss.mutable_spans()) {
          if (Error e = addLookupValues(ctx, pdata::AttributeMap(span.mutable_attributes())))
            return e;
        }
      }
    }
  } else {
    return errInvalidContext;
  }
  return td;
}

Result<pdata::MetricsData> lookupProcessor::processMetrics(const RequestContext& ctx,
                                                           pdata::MetricsData md) {
  if (context == "resource.attributes") {
    for (auto& rm : *md->mutable_resource_metrics()) {
      if (Error e = addLookupValues(
              ctx, pdata::AttributeMap(rm.mutable_resource()->mutable_attributes())))
        return e;
    }
    return md;
  }
  if (context != "attributes") return errInvalidContext;
  for (auto& rm : *md->mutable_resource_metrics()) {
    for (auto& sm : *rm.mutable_scope_metrics()) {
      for (auto& m : *sm.mutable_metrics()) {
        Error failed;
        pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
          if (!failed) failed = addLookupValues(ctx, pdata::AttributeMap(attrs));
        });
        if (failed) return failed;
      }
    }
  }
  return md;
}

}  // namespace morvex::components::lookupprocessor
