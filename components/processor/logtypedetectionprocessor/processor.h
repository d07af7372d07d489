// The log type detection processor: labels every log record with the type of its body. The body's
// structural fingerprint keys a bounded cache of earlier results, so the matchers run once per
// structure; the cache can be kept in a storage extension, and matcher sets can come from a
// managing agent as OpAMP custom messages (opamp.cpp).
#pragma once

#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/internal/storageclient/storage_client.h"
#include "components/processor/logtypedetectionprocessor/config.h"
#include "components/processor/logtypedetectionprocessor/internal/metadata/telemetry.h"
#include "components/processor/logtypedetectionprocessor/matcher.h"
#include "platform/component/component.h"
#include "platform/context/context.h"
#include "platform/log/log.h"
#include "platform/lru/lru.h"
#include "platform/opamp/custom_messages.h"
#include "platform/pdata/batch.h"
#include "platform/semver/semver.h"
#include "platform/singleflight/singleflight.h"
#include "platform/task/periodic_task.h"

namespace morvex::components::logtypedetectionprocessor {

namespace log = platform::log;
namespace opamp = platform::opamp;
namespace pdata = platform::pdata;
using platform::RequestContext;
using storageclient::StorageClient;
using storageclient::StorageData;

// The log type written for a body without a fingerprint or one no matcher accepts.
inline constexpr std::string_view kUnknownLogType = "unknown";
// The storage keys of the two persisted records.
inline constexpr std::string_view kFingerprintsKey = "fingerprints";
inline constexpr std::string_view kMatchersKey = "matchers";

// The ordered matchers of a list of settings and the hash that identifies the list.
struct BuiltMatchers {
  std::vector<std::shared_ptr<const Matcher>> matchers;
  std::string hash;  // empty for an empty list
};

// Sorts a copy of the list stably by priority (unset after every set one), builds each matcher in
// that order (the first failure returned unchanged) and hashes the sorted list.
Result<BuiltMatchers> buildMatchers(const std::vector<MatcherConfig>& configs);
// SHA-256, as 64 lower-case hex digits, of the list's JSON text (matchersJSON).
Result<std::string> hashMatchers(const std::vector<MatcherConfig>& configs);
// The JSON array of the list: objects with "Name", "Priority" (a number or null), "Method" and
// "Value" in that order, no white space, texts escaped as the JSON writer does.
std::string matchersJSON(const std::vector<MatcherConfig>& configs);

// The cache as stored under "fingerprints": the matcher hash it was made with and the types by
// fingerprint in lower-case hex ("" for a structure no matcher accepted).
struct persistedFingerprints : StorageData {
  std::string matcherHash;
  std::map<std::string, std::string> logTypes;

  Result<std::string> Marshal() const override;
  Error Unmarshal(const std::string& data) override;
};

// A matcher set from the agent as stored under "matchers": its version as received and the list
// (none when the message had no list).
struct persistedMatchers : StorageData {
  std::string version;
  std::optional<std::vector<MatcherConfig>> matchers;

  Result<std::string> Marshal() const override;
  Error Unmarshal(const std::string& data) override;
};

// The payload of the three matcher messages, as YAML.
struct matchersMessage {
  component::ComponentID processor;
  std::string version;
  std::string maxVersion;
  std::optional<std::vector<MatcherConfig>> matchers;
};
Result<std::string> encodeMatchersMessage(const matchersMessage& m);
Result<matchersMessage> parseMatchersMessage(const std::string& data);

// The custom capability and the message types of the exchange.
inline constexpr std::string_view kMatchersCapability = "com.tessaline.log_type_detection";
inline constexpr std::string_view kRequestMatchers = "requestMatchers";
inline constexpr std::string_view kUpdateMatchers = "updateMatchers";
inline constexpr std::string_view kMatchersUpToDate = "matchersUpToDate";

class logTypeDetectionProcessor;

// Errors: "create fingerprint cache: %w", the matchers' build error unchanged, "parse
// max_matchers_version %q: %w".
Result<std::shared_ptr<logTypeDetectionProcessor>> newLogTypeDetectionProcessor(
    const Config& cfg, component::ComponentID id, log::Logger logger,
    std::shared_ptr<metadata::TelemetryBuilder> telemetry);

class logTypeDetectionProcessor {
 public:
  ~logTypeDetectionProcessor();
  logTypeDetectionProcessor(const logTypeDetectionProcessor&) = delete;
  logTypeDetectionProcessor& operator=(const logTypeDetectionProcessor&) = delete;

  Error start(const RequestContext& ctx, component::ComponentHost& host);
  // The adapter's shutdown hook; only the first call does anything.
  Error shutdown(const RequestContext& ctx) { return stop(ctx); }
  Error stop(const RequestContext& ctx);
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld);

  // Runs the matchers in order over a body: the first that accepts names the type; "" when none;
  // the request's error when a search is refused for its deadline (Matcher::Bound).
  Result<std::string> logType(const RequestContext& ctx, std::string_view body);

  // The matcher exchange (opamp.cpp).
  Error startOpAMP(component::ComponentHost& host);
  void stopOpAMP();
  // Applies an offered set: errors "parse version %q: %w", "version %s is above
  // max_matchers_version %s", "invalid matcher %q: %w", the build error; false when the offered
  // version is not above the one held.
  Result<bool> applyMatchers(const std::string& version, const std::vector<MatcherConfig>& list);
  // The configured matchers followed by `list` become the set in use; a changed set empties the
  // fingerprint cache.
  Error setServerMatchers(const platform::semver::Version& version,
                          const std::vector<MatcherConfig>& list);
  std::optional<platform::semver::Version> heldVersion() const;
  void loadStoredMatchers(const RequestContext& ctx, StorageClient& client);
  Error saveMatchers(const RequestContext& ctx, const std::string& version,
                     const std::optional<std::vector<MatcherConfig>>& list);

  // The period of the matcher requests while none have come; tests shorten it.
  absl::Duration requestInterval = absl::Seconds(5);

 private:
  friend Result<std::shared_ptr<logTypeDetectionProcessor>> newLogTypeDetectionProcessor(
      const Config& cfg, component::ComponentID id, log::Logger logger,
      std::shared_ptr<metadata::TelemetryBuilder> telemetry);

  logTypeDetectionProcessor(const Config& cfg, component::ComponentID id, log::Logger logger,
                            std::shared_ptr<metadata::TelemetryBuilder> telemetry,
                            std::unique_ptr<platform::lru::Cache<uint64_t, std::string>> cache);

  Error startStorage(const RequestContext& ctx, component::ComponentHost& host);
  void addSavedLogTypes(const std::map<std::string, std::string>& saved);
  void fingerprintPersistTick();
  Error save(const RequestContext& ctx);

  void awaitMatchers();
  void processOpAMPMessages();
  Error sendOpAMPMessage(std::string_view type, std::string payload);
  std::optional<matchersMessage> decodeMatchersMessage(const opamp::CustomMessage& m);
  void handleUpdateMatchers(const opamp::CustomMessage& m);
  void handleMatchersUpToDate(const opamp::CustomMessage& m);
  void matchersDone();
  std::string heldVersionText() const;
  void joinOpAMPTasks();

  std::unique_ptr<platform::lru::Cache<uint64_t, std::string>> logTypes;
  platform::singleflight::Group<std::string> detectionGroup;
  component::ComponentID id;
  Config cfg;

  // Guards the matcher set. Writers (a new set from the agent) wait for the running batches and
  // hold back new ones.
  mutable absl::Mutex matcherMux;
  std::vector<std::shared_ptr<const Matcher>> matchers ABSL_GUARDED_BY(matcherMux);
  std::string matcherHash ABSL_GUARDED_BY(matcherMux);
  std::optional<platform::semver::Version> matcherVersion ABSL_GUARDED_BY(matcherMux);
  std::optional<platform::semver::Version> maxVersion;

  // The exchange: the handler of the capability, a context of its own cancelled at stop, and
  // matchersReady, done once the matchers are settled (a child of opampCtx, so its end also ends
  // every wait on it).
  std::shared_ptr<opamp::CustomMessageHandler> opampHandler;
  RequestContext opampCtx;
  RequestContext matchersReady;
  std::thread messagesTask;
  std::thread awaitTask;

  bool stopped = false;
  std::shared_ptr<StorageClient> storageClient;
  // True once a storage client is in place: stop then saves the cache a last time.
  bool persisting = false;
  platform::task::PeriodicTask fingerprintPersistTask;
  std::atomic<bool> fingerprintsDirty{false};

  std::shared_ptr<metadata::TelemetryBuilder> telemetry;
  log::Logger logger;
};

}  // namespace morvex::components::logtypedetectionprocessor
