#include "platform/processors/k8s_attributes/config.h"

#include <cstdlib>
#include <set>

#include "platform/strings/format.h"

namespace platform::processors::k8s_attributes {

const std::set<std::string, std::less<>>& supportedMetadata() {
  static const std::set<std::string, std::less<>> fields = {
      "k8s.namespace.name",  "k8s.pod.name",
      "k8s.pod.hostname",    "k8s.pod.ip",
      "k8s.pod.start_time",  "k8s.pod.uid",
      "k8s.replicaset.uid",  "k8s.replicaset.name",
      "k8s.deployment.uid",  "k8s.deployment.name",
      "k8s.daemonset.uid",   "k8s.daemonset.name",
      "k8s.statefulset.uid", "k8s.statefulset.name",
      "k8s.cronjob.uid",     "k8s.cronjob.name",
      "k8s.job.uid",         "k8s.job.name",
      "k8s.node.name",       "k8s.node.uid",
      "k8s.cluster.uid",     "k8s.container.name",
      "container.id",        "container.image.name",
      "container.image.tag", "container.image.repo_digests",
      "service.namespace",   "service.name",
      "service.version",     "service.instance.id",
  };
  return fields;
}

Error Config::Validate() const {
  std::vector<FieldExtractConfig> rules = extract.labels;
  rules.insert(rules.end(), extract.annotations.begin(), extract.annotations.end());
  static const std::set<std::string, std::less<>> kFrom = {
      "", "pod", "namespace", "node", "deployment", "statefulset", "daemonset", "job"};
  for (const auto& f : rules) {
    if (!f.key.empty() && !f.key_regex.empty()) {
      return errors::make(
          "Out of Key or KeyRegex only one option is expected to be configured at a time, "
          "currently Key:" +
          f.key + " and KeyRegex:" + f.key_regex);
    }
    if (!kFrom.count(f.from)) {
      return errors::make(f.from +
                          " is not a valid choice for From. Must be one of: pod, namespace, "
                          "deployment, statefulset, daemonset, job, node");
    }
  }
  for (const auto& m : extract.metadata) {
    if (!supportedMetadata().count(m)) {
      return errors::make("\"" + m + "\" is not a supported metadata field");
    }
  }
  for (const auto& f : filter.labels) {
    if (f.op != "" && f.op != "equals" && f.op != "not-equals" && f.op != "exists" &&
        f.op != "does-not-exist") {
      return errors::make("'" + f.op + "' is not a valid label filter operation for key=" + f.key +
                          ", value=" + f.value);
    }
  }
  for (const auto& f : filter.fields) {
    if (f.op != "" && f.op != "equals" && f.op != "not-equals") {
      return errors::make("'" + f.op + "' is not a valid label filter operation for key=" + f.key +
                          ", value=" + f.value);
    }
  }
  if (!filter.node_from_env_var.empty() &&
      std::getenv(filter.node_from_env_var.c_str()) == nullptr) {
    return errors::make("`node_from_env_var` is configured but envvar " +
                        strings::quote(filter.node_from_env_var) + " is not set");
  }
  return {};
}

}  // namespace platform::processors::k8s_attributes
