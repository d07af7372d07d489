// What the detectors share: the switches of their resource_attributes blocks, the attribute
// builder that honours them, and small readers of the environment, files, JSON and HTTP.
// Each detector family lives in its own file and is built through the functions at the end.
#pragma once

#include <absl/time/time.h>
#include <simdjson.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/resource_detection/detectors.h"

namespace platform::processors::resource_detection {

// The schema of the conventions the host attributes follow.
inline constexpr std::string_view kSchemaURL = "https://opentelemetry.io/schemas/1.6.1";

std::string env(const char* name);
std::optional<std::string> readFile(const std::string& path);

// Sets the attributes the detector's switches allow. The switches hold every attribute of the
// table (config.h starts them at their defaults); an attribute they leave out keeps its default.
class Builder {
 public:
  Builder(const AttributeTable& table, const ResourceAttributes& toggles)
      : table_(&table), toggles_(&toggles) {}

  bool enabled(std::string_view name) const {
    if (auto it = toggles_->find(std::string(name)); it != toggles_->end()) {
      return it->second.enabled;
    }
    for (const auto& a : *table_) {
      if (a.name == name) return a.enabled;
    }
    return false;
  }
  void str(std::string_view name, std::string_view v) {
    if (enabled(name)) attrs().putStr(name, v);
  }
  void integer(std::string_view name, int64_t v) {
    if (enabled(name)) attrs().putInt(name, v);
  }
  void strings(std::string_view name, const std::vector<std::string>& values) {
    if (!enabled(name)) return;
    auto* arr = attrs().put(name)->mutable_array_value();
    for (const auto& v : values) arr->add_values()->set_string_value(v);
  }
  // An attribute outside the table (tags, labels, metadata keys).
  void extra(std::string_view name, std::string_view v) { attrs().putStr(name, v); }

  Detected emit(std::string_view schema = {}) {
    found_.schemaUrl = std::string(schema);
    return std::move(found_);
  }

 private:
  pdata::AttributeMap attrs() { return pdata::AttributeMap(found_.resource->mutable_attributes()); }
  const AttributeTable* table_;
  const ResourceAttributes* toggles_;
  Detected found_;
};

// The switches name only attributes the detector has.
Error checkToggles(std::string_view block, const AttributeTable& table,
                   const ResourceAttributes& toggles);

// `d`, once the switches of its `block` name only attributes of `table`.
template <class D>
Result<std::unique_ptr<Detector>> checked(std::string_view block, const AttributeTable& table,
                                          const ResourceAttributes& toggles, std::unique_ptr<D> d) {
  if (Error e = checkToggles(block, table, toggles)) return e;
  return std::unique_ptr<Detector>(std::move(d));
}

// Looks a member up in a parsed JSON object: a text, or a number written as text.
std::string member(simdjson::dom::element doc, std::string_view key);

// An HTTP request whose answer may hold at most 4 MiB.
Result<httpclient::Response> fetch(const RequestContext& ctx, httpclient::Request req);

// A cloud's metadata service: a documented request that answers only on that cloud.
struct CloudProbe {
  std::string provider, platform;
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the detector runs only where this variable is set (a container or cluster of that
  // cloud); elsewhere it finds nothing without asking.
  const char* gateVar = nullptr;
};

// The detectors, one function a detector. Those that refuse switches naming attributes outside
// their table return a Result; gcp, ecs and the cloud probes take any name, and one outside their
// table changes nothing.
std::unique_ptr<Detector> newEnvDetector();
Result<std::unique_ptr<Detector>> newSystemDetector(const SystemDetector& cfg,
                                                    const log::Logger& logger);
Result<std::unique_ptr<Detector>> newHerokuDetector(const BasicDetector& cfg,
                                                    const log::Logger& logger);
Result<std::unique_ptr<Detector>> newLambdaDetector(const BasicDetector& cfg,
                                                    const log::Logger& logger);
Result<std::unique_ptr<Detector>> newBeanstalkDetector(const BasicDetector& cfg,
                                                       const log::Logger& logger);
Result<std::unique_ptr<Detector>> newDynatraceDetector(const BasicDetector& cfg,
                                                       const log::Logger& logger);
Result<std::unique_ptr<Detector>> newDockerDetector(const BasicDetector& cfg);
Result<std::unique_ptr<Detector>> newConsulDetector(const ConsulDetector& cfg);
Result<std::unique_ptr<Detector>> newEC2Detector(const EC2Detector& cfg, const log::Logger& logger);
std::unique_ptr<Detector> newGCPDetector(const LabelsDetector& cfg, const log::Logger& logger);
std::unique_ptr<Detector> newECSDetector(const BasicDetector& cfg, const log::Logger& logger);
// A detector that only asks `probe` whether it runs on that cloud (`name` in its messages); it
// adds the attributes of attributes::cloudProbe().
std::unique_ptr<Detector> newCloudDetector(std::string name, CloudProbe probe, bool failOnMissing,
                                           const ResourceAttributes& toggles,
                                           const log::Logger& logger);
Result<std::unique_ptr<Detector>> newOpenShiftDetector(const OpenShiftDetector& cfg);
// k8snode and k8s_api (`name`), and kubeadm: they need the Kubernetes API when they are made.
Result<std::unique_ptr<Detector>> newNodeDetector(std::string_view name, const KubeDetector& cfg,
                                                  absl::Duration timeout);
Result<std::unique_ptr<Detector>> newKubeadmDetector(const KubeDetector& cfg,
                                                     absl::Duration timeout);

}  // namespace platform::processors::resource_detection
