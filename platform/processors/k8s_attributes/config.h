// Configuration of the k8s_attributes processor: how to reach the Kubernetes API, which pods to
// watch, how a resource is matched to a pod and what is taken from the pod and its owners.
#pragma once

#include <absl/time/time.h>

#include <set>
#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::k8s_attributes {

// A label or annotation copied into an attribute.
struct FieldExtractConfig {
  std::string tag_name;  // empty: k8s.<from>.labels.<key> (or .annotations.)
  std::string key;
  std::string key_regex;     // instead of key; tag_name may use its groups ($1)
  std::string regex;         // removed option, refused when set
  std::string from = "pod";  // pod, namespace, node, deployment, statefulset, daemonset, job
  static const confmap::Fields<FieldExtractConfig>& configFields() {
    static const confmap::Fields<FieldExtractConfig> fields{
        {"tag_name", &FieldExtractConfig::tag_name},   {"key", &FieldExtractConfig::key},
        {"key_regex", &FieldExtractConfig::key_regex}, {"regex", &FieldExtractConfig::regex},
        {"from", &FieldExtractConfig::from},
    };
    return fields;
  }
};

// The metadata names extract.metadata may list.
const std::set<std::string, std::less<>>& supportedMetadata();

struct ExtractConfig {
  std::vector<std::string> metadata = {"k8s.pod.name",        "k8s.pod.uid",
                                       "k8s.pod.start_time",  "k8s.namespace.name",
                                       "k8s.deployment.name", "k8s.node.name"};
  std::vector<FieldExtractConfig> annotations;
  std::vector<FieldExtractConfig> labels;
  bool otel_annotations = false;
  bool deployment_name_from_replicaset = false;
  static const confmap::Fields<ExtractConfig>& configFields() {
    static const confmap::Fields<ExtractConfig> fields{
        {"metadata", &ExtractConfig::metadata},
        {"annotations", &ExtractConfig::annotations},
        {"labels", &ExtractConfig::labels},
        {"otel_annotations", &ExtractConfig::otel_annotations},
        {"deployment_name_from_replicaset", &ExtractConfig::deployment_name_from_replicaset},
    };
    return fields;
  }
};

struct FieldFilterConfig {
  std::string key;
  std::string value;
  std::string op = "equals";  // equals, not-equals (labels also exists, does-not-exist)
  static const confmap::Fields<FieldFilterConfig>& configFields() {
    static const confmap::Fields<FieldFilterConfig> fields{
        {"key", &FieldFilterConfig::key},
        {"value", &FieldFilterConfig::value},
        {"op", &FieldFilterConfig::op},
    };
    return fields;
  }
};

struct FilterConfig {
  std::string node;
  std::string node_from_env_var;
  std::string namespace_;
  std::vector<FieldFilterConfig> fields;
  std::vector<FieldFilterConfig> labels;
  static const confmap::Fields<FilterConfig>& configFields() {
    static const confmap::Fields<FilterConfig> fields{
        {"node", &FilterConfig::node},
        {"node_from_env_var", &FilterConfig::node_from_env_var},
        {"namespace", &FilterConfig::namespace_},
        {"fields", &FilterConfig::fields},
        {"labels", &FilterConfig::labels},
    };
    return fields;
  }
};

struct PodAssociationSourceConfig {
  std::string from;  // "resource_attribute" or "connection"
  std::string name;  // the resource attribute
  static const confmap::Fields<PodAssociationSourceConfig>& configFields() {
    static const confmap::Fields<PodAssociationSourceConfig> fields{
        {"from", &PodAssociationSourceConfig::from},
        {"name", &PodAssociationSourceConfig::name},
    };
    return fields;
  }
};

struct PodAssociationConfig {
  std::vector<PodAssociationSourceConfig> sources;
  static const confmap::Fields<PodAssociationConfig>& configFields() {
    static const confmap::Fields<PodAssociationConfig> fields{
        {"sources", &PodAssociationConfig::sources},
    };
    return fields;
  }
};

struct ExcludePodConfig {
  std::string name;  // regular expression over pod names
  static const confmap::Fields<ExcludePodConfig>& configFields() {
    static const confmap::Fields<ExcludePodConfig> fields{
        {"name", &ExcludePodConfig::name},
    };
    return fields;
  }
};

struct ExcludeConfig {
  std::vector<ExcludePodConfig> pods = {{"jaeger-agent"}, {"jaeger-collector"}};
  static const confmap::Fields<ExcludeConfig>& configFields() {
    static const confmap::Fields<ExcludeConfig> fields{
        {"pods", &ExcludeConfig::pods},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::string auth_type = "serviceAccount";
  std::string context;
  std::string kube_config_path;  // kubeConfig: instead of $KUBECONFIG or ~/.kube/config
  double kube_api_qps = 0;
  int kube_api_burst = 0;
  bool passthrough = false;
  ExtractConfig extract;
  FilterConfig filter;
  std::vector<PodAssociationConfig> pod_association;
  ExcludeConfig exclude;
  bool wait_for_metadata = false;
  absl::Duration wait_for_metadata_timeout = absl::Seconds(10);

  // The published configuration check: extraction rules, metadata names, filter operators and
  // the node's environment variable (the connection settings are checked where they are used).
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"auth_type", &Config::auth_type},
        {"context", &Config::context},
        {"kube_config_path", &Config::kube_config_path},
        {"kube_api_qps", &Config::kube_api_qps},
        {"kube_api_burst", &Config::kube_api_burst},
        {"passthrough", &Config::passthrough},
        {"extract", &Config::extract},
        {"filter", &Config::filter},
        {"pod_association", &Config::pod_association},
        {"exclude", &Config::exclude},
        {"wait_for_metadata", &Config::wait_for_metadata},
        {"wait_for_metadata_timeout", &Config::wait_for_metadata_timeout},
    };
    return fields;
  }
};

}  // namespace platform::processors::k8s_attributes
