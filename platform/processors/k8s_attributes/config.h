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
        {"tag_name", &FieldExtractConfig::tag_name,
         confmap::Doc{"The attribute written; empty: `k8s.<from>.labels.<key>` (or "
                      "`.annotations.`). May use `key_regex` groups (`$1`)."}},
        {"key", &FieldExtractConfig::key, confmap::Doc{"The label or annotation copied."}},
        {"key_regex", &FieldExtractConfig::key_regex,
         confmap::Doc{"A pattern of the labels or annotations copied, instead of `key`."}},
        {"regex", &FieldExtractConfig::regex, confmap::Doc{"Removed option, refused when set."}},
        {"from", &FieldExtractConfig::from,
         confmap::Doc{"Whose labels or annotations: `pod`, `namespace`, `node`, `deployment`, "
                      "`statefulset`, `daemonset` or `job`."}},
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
        {"metadata", &ExtractConfig::metadata,
         confmap::Doc{"The pod metadata added to the resource (`k8s.pod.name`, "
                      "`k8s.namespace.name`, ...)."}},
        {"annotations", &ExtractConfig::annotations,
         confmap::Doc{"Annotations copied into attributes."}},
        {"labels", &ExtractConfig::labels, confmap::Doc{"Labels copied into attributes."}},
        {"otel_annotations", &ExtractConfig::otel_annotations,
         confmap::Doc{"Whether `resource.opentelemetry.io/<name>` annotations and the well-known "
                      "app labels become attributes."}},
        {"deployment_name_from_replicaset", &ExtractConfig::deployment_name_from_replicaset,
         confmap::Doc{"Whether the deployment's name is taken from the replica set's name instead "
                      "of its owner."}},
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
        {"key", &FieldFilterConfig::key, confmap::Doc{"The field or label compared."}},
        {"value", &FieldFilterConfig::value, confmap::Doc{"The value compared with."}},
        {"op", &FieldFilterConfig::op,
         confmap::Doc{"`equals` or `not-equals` (labels also `exists`, `does-not-exist`)."}},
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
        {"node", &FilterConfig::node, confmap::Doc{"Only pods on this node."}},
        {"node_from_env_var", &FilterConfig::node_from_env_var,
         confmap::Doc{"Only pods on the node named by this environment variable."}},
        {"namespace", &FilterConfig::namespace_, confmap::Doc{"Only pods in this namespace."}},
        {"fields", &FilterConfig::fields, confmap::Doc{"Field selectors the pods must meet."}},
        {"labels", &FilterConfig::labels, confmap::Doc{"Label selectors the pods must meet."}},
    };
    return fields;
  }
};

struct PodAssociationSourceConfig {
  std::string from;  // "resource_attribute" or "connection"
  std::string name;  // the resource attribute
  static const confmap::Fields<PodAssociationSourceConfig>& configFields() {
    static const confmap::Fields<PodAssociationSourceConfig> fields{
        {"from", &PodAssociationSourceConfig::from,
         confmap::Doc{
             "`resource_attribute` or `connection` (no client address reaches processors here)."}},
        {"name", &PodAssociationSourceConfig::name,
         confmap::Doc{"The resource attribute that identifies the pod."}},
    };
    return fields;
  }
};

struct PodAssociationConfig {
  std::vector<PodAssociationSourceConfig> sources;
  static const confmap::Fields<PodAssociationConfig>& configFields() {
    static const confmap::Fields<PodAssociationConfig> fields{
        {"sources", &PodAssociationConfig::sources,
         confmap::Doc{"Sources that must all be present to identify the pod."}},
    };
    return fields;
  }
};

struct ExcludePodConfig {
  std::string name;  // regular expression over pod names
  static const confmap::Fields<ExcludePodConfig>& configFields() {
    static const confmap::Fields<ExcludePodConfig> fields{
        {"name", &ExcludePodConfig::name, confmap::Doc{"Regular expression over pod names."}},
    };
    return fields;
  }
};

struct ExcludeConfig {
  std::vector<ExcludePodConfig> pods = {{"jaeger-agent"}, {"jaeger-collector"}};
  static const confmap::Fields<ExcludeConfig>& configFields() {
    static const confmap::Fields<ExcludeConfig> fields{
        {"pods", &ExcludeConfig::pods, confmap::Doc{"Pods never matched."}},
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
        {"auth_type", &Config::auth_type,
         confmap::Doc{"How the Kubernetes API is reached: `serviceAccount`, `kubeConfig`, `tls` or "
                      "`none`."}},
        {"context", &Config::context, confmap::Doc{"`kubeConfig`: the context used."}},
        {"kube_config_path", &Config::kube_config_path,
         confmap::Doc{"`kubeConfig`: the file, instead of `$KUBECONFIG` or `~/.kube/config`."}},
        {"kube_api_qps", &Config::kube_api_qps,
         confmap::Doc{"Requests per second to the API at most; must not be negative."}},
        {"kube_api_burst", &Config::kube_api_burst,
         confmap::Doc{"Requests in a burst to the API at most; must not be negative."}},
        {"passthrough", &Config::passthrough,
         confmap::Doc{"Whether the API is left alone: only the pod's address from a `connection` "
                      "source is added."}},
        {"extract", &Config::extract, confmap::Doc{"What is taken from the pod and its owners."}},
        {"filter", &Config::filter, confmap::Doc{"Which pods are listed."}},
        {"pod_association", &Config::pod_association,
         confmap::Doc{"How a resource is matched to a pod: rules tried in order."}},
        {"exclude", &Config::exclude, confmap::Doc{"Pods never matched."}},
        {"wait_for_metadata", &Config::wait_for_metadata,
         confmap::Doc{"Whether starting waits until the pods are listed (fails after "
                      "`wait_for_metadata_timeout`)."}},
        {"wait_for_metadata_timeout", &Config::wait_for_metadata_timeout,
         confmap::Doc{"How long starting waits for the listing."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::k8s_attributes
