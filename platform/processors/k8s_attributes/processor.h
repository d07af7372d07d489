// The k8s_attributes processor: lists the cluster's pods (and the namespaces, nodes, replica sets
// and deployments its rules need) when it starts, matches each resource of a batch to a pod by its
// association rules and adds the pod's metadata, labels and annotations to the resource.
#pragma once

#include <re2/re2.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/component/component.h"
#include "platform/kube/kube.h"
#include "platform/kube/pods.h"
#include "platform/log/log.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/k8s_attributes/config.h"

namespace platform::processors::k8s_attributes {

using kube::Container;
using kube::ContainerRun;
using kube::Object;
using kube::Owner;
using kube::Pod;

// What the listing found.
struct Cluster {
  std::vector<Pod> pods;
  std::map<std::string, Object> namespaces, nodes;
  // By "namespace/name".
  std::map<std::string, Object> replicaSets, deployments, statefulSets, daemonSets, jobs;
};

// One label or annotation rule.
struct FieldRule {
  std::string tagName;
  std::string key;
  std::shared_ptr<const re2::RE2> keyRegex;
  std::string from;
};

// Source values of one association, in rule order: (source, value).
using PodIdentifier = std::vector<std::pair<std::string, std::string>>;

class k8sAttributesProcessor {
 public:
  // Checks the rules and, unless in passthrough mode, where the API is (Config::Validate, which
  // the factory runs first, checks the rest). Errors: the API's connection errors ("unable to
  // load k8s config, ..."), bad regular expressions, too many association sources.
  static Result<std::shared_ptr<k8sAttributesProcessor>> create(const Config& cfg,
                                                                log::Logger logger);
  ~k8sAttributesProcessor();

  // Starts listing; with wait_for_metadata, waits until the listing is complete or the timeout
  // passes ("failed to wait for caches to sync").
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);

  // Enriches the attributes of every resource of the batch, whatever its signal.
  template <class Batch>
  Result<Batch> process(const RequestContext&, Batch batch) {
    std::lock_guard lock(mu_);
    for (auto& r : *pdata::mutableResources(batch)) {
      enrich(pdata::AttributeMap(r.mutable_resource()->mutable_attributes()));
    }
    return batch;
  }

  k8sAttributesProcessor() = default;

 private:
  void enrich(pdata::AttributeMap attrs) const;
  PodIdentifier identify(const pdata::AttributeMap& attrs) const;
  const Pod* findPod(const PodIdentifier& id) const;
  void addPodAttributes(const Pod& pod, pdata::AttributeMap& attrs) const;
  void addContainerAttributes(const Pod& pod, pdata::AttributeMap& attrs) const;
  bool wants(std::string_view field) const;
  void addFieldRules(const std::vector<FieldRule>& rules, bool labels, const std::string& from,
                     const Object& obj, pdata::AttributeMap& attrs) const;
  Error listAll(const RequestContext& ctx, Cluster& out) const;
  void run();

  Config cfg_;
  log::Logger logger_;
  std::optional<kube::Client> client_;
  std::vector<std::string> metadata_;
  std::vector<FieldRule> labels_, annotations_;
  std::vector<std::shared_ptr<const re2::RE2>> exclude_;
  std::string node_;  // pods of this node only

  std::mutex mu_;
  std::condition_variable cv_;
  bool synced_ = false;
  Cluster cluster_;
  RequestContext listing_ = RequestContext::background();
  std::thread thread_;
};

}  // namespace platform::processors::k8s_attributes
