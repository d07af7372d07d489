// Configuration of the resource_detection processor: the detectors to run in order, whether their
// attributes replace those a resource already has, the HTTP client settings of the detectors that
// ask a metadata service (only `timeout` is used), and one block per detector.
#pragma once

#include <absl/time/time.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::processors::resource_detection {

// An attribute a detector can add and whether it adds it when its record does not say.
struct AttributeInfo {
  std::string_view name;
  bool enabled;
};
using AttributeTable = std::vector<AttributeInfo>;

// The attributes of each detector, with their defaults; a detector adds no others (apart from
// tags, labels and metadata keys).
namespace attributes {
const AttributeTable& system();
const AttributeTable& docker();
const AttributeTable& heroku();
const AttributeTable& lambda();
const AttributeTable& elasticBeanstalk();
const AttributeTable& dynatrace();
const AttributeTable& consul();
const AttributeTable& ec2();
const AttributeTable& gcp();
const AttributeTable& ecs();
// The detectors that only find out which cloud they run on.
const AttributeTable& cloudProbe();
const AttributeTable& openShift();
const AttributeTable& node();
const AttributeTable& kubeadm();
}  // namespace attributes

// One attribute of a detector, switched on or off.
struct AttributeToggle {
  bool enabled = false;
  std::optional<pdata::DynamicValue> metrics_include;
  std::optional<pdata::DynamicValue> metrics_exclude;
  static const confmap::Fields<AttributeToggle>& configFields() {
    static const confmap::Fields<AttributeToggle> fields{
        {"enabled", &AttributeToggle::enabled,
         confmap::Doc{"Whether the detector adds this attribute."}},
        {"metrics_include", &AttributeToggle::metrics_include,
         confmap::Doc{"Accepted without effect."}},
        {"metrics_exclude", &AttributeToggle::metrics_exclude,
         confmap::Doc{"Accepted without effect."}},
    };
    return fields;
  }
};
// Attribute name -> its switch. A detector's block starts with one entry per attribute of its
// table, at the attribute's default, and a given record is decoded into that entry: a record
// that leaves out `enabled` keeps the default.
using ResourceAttributes = confmap::MapWithDefaults<AttributeToggle>;

// The switches of a table's attributes, each at its default.
ResourceAttributes switches(const AttributeTable& table);

// What a detector's resource_attributes block is, for the settings reference.
inline constexpr std::string_view kResourceAttributesDoc =
    "The attributes the detector can add, by name; a given record starts from the attribute's "
    "default.";

// A detector block with only its attribute switches.
struct BasicDetector {
  ResourceAttributes resource_attributes;
  static const confmap::Fields<BasicDetector>& configFields() {
    static const confmap::Fields<BasicDetector> fields{
        {"resource_attributes", &BasicDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

// A metadata-service detector that can be told to fail when the service does not answer.
struct MetadataDetector {
  bool fail_on_missing_metadata = false;
  ResourceAttributes resource_attributes;
  static const confmap::Fields<MetadataDetector>& configFields() {
    static const confmap::Fields<MetadataDetector> fields{
        {"fail_on_missing_metadata", &MetadataDetector::fail_on_missing_metadata,
         confmap::Doc{"Whether a metadata service that does not answer fails the start instead of "
                      "being skipped with a warning."}},
        {"resource_attributes", &MetadataDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

struct SystemDetector {
  std::vector<std::string> hostname_sources;  // empty: dns, then os
  ResourceAttributes resource_attributes;
  static const confmap::Fields<SystemDetector>& configFields() {
    static const confmap::Fields<SystemDetector> fields{
        {"hostname_sources", &SystemDetector::hostname_sources,
         confmap::Doc{"Where `host.name` comes from, tried in order (`dns`, `os`, `cname`, "
                      "`lookup`); empty: `dns`, then `os`."}},
        {"resource_attributes", &SystemDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

struct EC2Detector {
  std::vector<std::string> tags;  // regular expressions over instance tag keys
  bool tags_from_imds = false;
  int max_attempts = 3;
  absl::Duration max_backoff = absl::Seconds(20);
  bool fail_on_missing_metadata = false;
  ResourceAttributes resource_attributes;
  static const confmap::Fields<EC2Detector>& configFields() {
    static const confmap::Fields<EC2Detector> fields{
        {"tags", &EC2Detector::tags, confmap::Doc{"Accepted without effect."}},
        {"tags_from_imds", &EC2Detector::tags_from_imds, confmap::Doc{"Accepted without effect."}},
        {"max_attempts", &EC2Detector::max_attempts, confmap::Doc{"Accepted without effect."}},
        {"max_backoff", &EC2Detector::max_backoff, confmap::Doc{"Accepted without effect."}},
        {"fail_on_missing_metadata", &EC2Detector::fail_on_missing_metadata,
         confmap::Doc{"Whether a metadata service that does not answer fails the start instead of "
                      "being skipped with a warning."}},
        {"resource_attributes", &EC2Detector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

// gcp and nova: label keys by regular expression.
struct LabelsDetector {
  std::vector<std::string> labels;
  bool fail_on_missing_metadata = false;
  ResourceAttributes resource_attributes;
  static const confmap::Fields<LabelsDetector>& configFields() {
    static const confmap::Fields<LabelsDetector> fields{
        {"labels", &LabelsDetector::labels, confmap::Doc{"Accepted without effect."}},
        {"fail_on_missing_metadata", &LabelsDetector::fail_on_missing_metadata,
         confmap::Doc{"Whether a metadata service that does not answer fails the start instead of "
                      "being skipped with a warning."}},
        {"resource_attributes", &LabelsDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

struct AzureDetector {
  std::vector<std::string> tags;
  ResourceAttributes resource_attributes;
  static const confmap::Fields<AzureDetector>& configFields() {
    static const confmap::Fields<AzureDetector> fields{
        {"tags", &AzureDetector::tags, confmap::Doc{"Accepted without effect."}},
        {"resource_attributes", &AzureDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

struct EKSDetector {
  std::string node_from_env_var = "K8S_NODE_NAME";
  ResourceAttributes resource_attributes;
  static const confmap::Fields<EKSDetector>& configFields() {
    static const confmap::Fields<EKSDetector> fields{
        {"node_from_env_var", &EKSDetector::node_from_env_var,
         confmap::Doc{"Environment variable naming the node."}},
        {"resource_attributes", &EKSDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

struct ConsulDetector {
  std::string address;  // empty: $CONSUL_HTTP_ADDR, else 127.0.0.1:8500
  std::string datacenter;
  std::string token;
  std::string token_file;
  std::string namespace_;
  std::map<std::string, std::string> meta;  // node metadata keys added as attributes
  ResourceAttributes resource_attributes;
  static const confmap::Fields<ConsulDetector>& configFields() {
    static const confmap::Fields<ConsulDetector> fields{
        {"address", &ConsulDetector::address,
         confmap::Doc{
             "The Consul agent's address; empty: `$CONSUL_HTTP_ADDR`, else `127.0.0.1:8500`."}},
        {"datacenter", &ConsulDetector::datacenter, confmap::Doc{"The Consul datacenter asked."}},
        {"token", &ConsulDetector::token, confmap::Doc{"The Consul ACL token."}},
        {"token_file", &ConsulDetector::token_file,
         confmap::Doc{"File holding the Consul ACL token."}},
        {"namespace", &ConsulDetector::namespace_, confmap::Doc{"The Consul namespace asked."}},
        {"meta", &ConsulDetector::meta,
         confmap::Doc{"Node metadata keys added as attributes; empty: all of them."}},
        {"resource_attributes", &ConsulDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

struct OpenShiftDetector {
  std::string address;  // empty: https://$KUBERNETES_SERVICE_HOST:$KUBERNETES_SERVICE_PORT
  std::string token;    // empty: the service account's token
  std::optional<pdata::DynamicValue> tls;
  ResourceAttributes resource_attributes;
  static const confmap::Fields<OpenShiftDetector>& configFields() {
    static const confmap::Fields<OpenShiftDetector> fields{
        {"address", &OpenShiftDetector::address,
         confmap::Doc{"The API's address; empty: "
                      "`https://$KUBERNETES_SERVICE_HOST:$KUBERNETES_SERVICE_PORT`."}},
        {"token", &OpenShiftDetector::token,
         confmap::Doc{"The API token; empty: the service account's."}},
        {"tls", &OpenShiftDetector::tls,
         confmap::Doc{"TLS client settings of the connection to the API."}},
        {"resource_attributes", &OpenShiftDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

// Detectors that ask the Kubernetes API.
struct KubeDetector {
  std::string auth_type = "serviceAccount";
  std::string context;
  std::string kube_config_path;
  double kube_api_qps = 0;
  int kube_api_burst = 0;
  std::string node_from_env_var = "K8S_NODE_NAME";
  ResourceAttributes resource_attributes;
  static const confmap::Fields<KubeDetector>& configFields() {
    static const confmap::Fields<KubeDetector> fields{
        {"auth_type", &KubeDetector::auth_type,
         confmap::Doc{"How the Kubernetes API is reached: `serviceAccount`, `kubeConfig`, `tls` or "
                      "`none`."}},
        {"context", &KubeDetector::context, confmap::Doc{"`kubeConfig`: the context used."}},
        {"kube_config_path", &KubeDetector::kube_config_path,
         confmap::Doc{"`kubeConfig`: the file, instead of `$KUBECONFIG` or `~/.kube/config`."}},
        {"kube_api_qps", &KubeDetector::kube_api_qps,
         confmap::Doc{"Requests per second to the API at most."}},
        {"kube_api_burst", &KubeDetector::kube_api_burst,
         confmap::Doc{"Requests in a burst to the API at most."}},
        {"node_from_env_var", &KubeDetector::node_from_env_var,
         confmap::Doc{"Environment variable naming the node."}},
        {"resource_attributes", &KubeDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

struct IBMCloudVPCDetector {
  std::string protocol = "http";
  bool fail_on_missing_metadata = false;
  ResourceAttributes resource_attributes;
  static const confmap::Fields<IBMCloudVPCDetector>& configFields() {
    static const confmap::Fields<IBMCloudVPCDetector> fields{
        {"protocol", &IBMCloudVPCDetector::protocol,
         confmap::Doc{"Protocol of the metadata service: `http` or `https`."}},
        {"fail_on_missing_metadata", &IBMCloudVPCDetector::fail_on_missing_metadata,
         confmap::Doc{"Whether a metadata service that does not answer fails the start instead of "
                      "being skipped with a warning."}},
        {"resource_attributes", &IBMCloudVPCDetector::resource_attributes,
         confmap::Doc{kResourceAttributesDoc}},
    };
    return fields;
  }
};

// A detector's block with its attributes at their defaults.
template <class Block>
Block block(const AttributeTable& table) {
  Block b;
  b.resource_attributes = switches(table);
  return b;
}

class Config : public component::ConfigRecord<Config> {
 public:
  std::vector<std::string> detectors = {"env"};
  bool override = true;
  // Deprecated allow-list of detected attributes; empty keeps all.
  std::vector<std::string> attributes;
  absl::Duration refresh_interval = absl::ZeroDuration();

  // HTTP client settings; `timeout` bounds each detector.
  std::string endpoint;
  std::string proxy_url;
  std::optional<pdata::DynamicValue> tls;
  int read_buffer_size = 0;
  int write_buffer_size = 0;
  absl::Duration timeout = absl::Seconds(5);
  std::optional<pdata::DynamicValue> headers;
  std::optional<pdata::DynamicValue> auth;
  std::string compression;
  std::optional<pdata::DynamicValue> compression_params;
  std::optional<int> max_idle_conns;
  std::optional<int> max_idle_conns_per_host;
  std::optional<int> max_conns_per_host;
  std::optional<absl::Duration> idle_conn_timeout;
  bool disable_keep_alives = false;
  absl::Duration http2_read_idle_timeout = absl::ZeroDuration();
  absl::Duration http2_ping_timeout = absl::ZeroDuration();
  std::optional<pdata::DynamicValue> cookies;
  std::optional<pdata::DynamicValue> middlewares;
  bool force_attempt_http2 = true;

  // Each detector's block, its attributes at their defaults.
  SystemDetector system = block<SystemDetector>(attributes::system());
  BasicDetector docker = block<BasicDetector>(attributes::docker());
  BasicDetector heroku = block<BasicDetector>(attributes::heroku());
  BasicDetector ecs = block<BasicDetector>(attributes::ecs());
  BasicDetector elasticbeanstalk = block<BasicDetector>(attributes::elasticBeanstalk());
  BasicDetector lambda = block<BasicDetector>(attributes::lambda());
  BasicDetector aks = block<BasicDetector>(attributes::cloudProbe());
  BasicDetector azurecontainerapps = block<BasicDetector>(attributes::cloudProbe());
  BasicDetector hetzner = block<BasicDetector>(attributes::cloudProbe());
  BasicDetector akamai = block<BasicDetector>(attributes::cloudProbe());
  BasicDetector scaleway = block<BasicDetector>(attributes::cloudProbe());
  BasicDetector oraclecloud = block<BasicDetector>(attributes::cloudProbe());
  BasicDetector digitalocean = block<BasicDetector>(attributes::cloudProbe());
  BasicDetector dynatrace = block<BasicDetector>(attributes::dynatrace());
  BasicDetector tencent_cvm = block<BasicDetector>(attributes::cloudProbe());
  BasicDetector ibmcloud_classic = block<BasicDetector>(attributes::cloudProbe());
  EC2Detector ec2 = block<EC2Detector>(attributes::ec2());
  LabelsDetector gcp = block<LabelsDetector>(attributes::gcp());
  LabelsDetector nova = block<LabelsDetector>(attributes::cloudProbe());
  AzureDetector azure = block<AzureDetector>(attributes::cloudProbe());
  EKSDetector eks = block<EKSDetector>(attributes::cloudProbe());
  ConsulDetector consul = block<ConsulDetector>(attributes::consul());
  OpenShiftDetector openshift = block<OpenShiftDetector>(attributes::openShift());
  KubeDetector k8snode = block<KubeDetector>(attributes::node());
  KubeDetector k8s_api = block<KubeDetector>(attributes::node());
  KubeDetector kubeadm = block<KubeDetector>(attributes::kubeadm());
  MetadataDetector upcloud = block<MetadataDetector>(attributes::cloudProbe());
  MetadataDetector vultr = block<MetadataDetector>(attributes::cloudProbe());
  MetadataDetector alibaba_ecs = block<MetadataDetector>(attributes::cloudProbe());
  IBMCloudVPCDetector ibmcloud_vpc = block<IBMCloudVPCDetector>(attributes::cloudProbe());

  // The published configuration check: the system detector's hostname sources.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{

        {"detectors", &Config::detectors,
         confmap::Doc{"The detectors run, in order; an attribute found first wins."}},

        {"override", &Config::override,
         confmap::Doc{"Whether detected attributes replace those a resource already has."}},

        {"attributes", &Config::attributes,
         confmap::Doc{"Deprecated allow-list of detected attributes; empty: all."}},

        {"refresh_interval", &Config::refresh_interval,
         confmap::Doc{"How often detection runs again; nothing to refresh within one request."}},

        {"endpoint", &Config::endpoint,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"proxy_url", &Config::proxy_url,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"tls", &Config::tls, confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"read_buffer_size", &Config::read_buffer_size,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"write_buffer_size", &Config::write_buffer_size,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"timeout", &Config::timeout, confmap::Doc{"How long each detector may take."}},

        {"headers", &Config::headers,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"auth", &Config::auth, confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"compression", &Config::compression,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"compression_params", &Config::compression_params,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"max_idle_conns", &Config::max_idle_conns,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"max_idle_conns_per_host", &Config::max_idle_conns_per_host,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"max_conns_per_host", &Config::max_conns_per_host,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"idle_conn_timeout", &Config::idle_conn_timeout,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"disable_keep_alives", &Config::disable_keep_alives,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"http2_read_idle_timeout", &Config::http2_read_idle_timeout,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"http2_ping_timeout", &Config::http2_ping_timeout,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"cookies", &Config::cookies,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"middlewares", &Config::middlewares,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"force_attempt_http2", &Config::force_attempt_http2,
         confmap::Doc{"HTTP client setting, accepted without effect."}},

        {"system", &Config::system, confmap::Doc{"Settings of the `system` detector."}},

        {"docker", &Config::docker, confmap::Doc{"Settings of the `docker` detector."}},

        {"heroku", &Config::heroku, confmap::Doc{"Settings of the `heroku` detector."}},

        {"ecs", &Config::ecs, confmap::Doc{"Settings of the `ecs` detector."}},

        {"elasticbeanstalk", &Config::elasticbeanstalk,
         confmap::Doc{"Settings of the `elasticbeanstalk` detector."}},

        {"lambda", &Config::lambda, confmap::Doc{"Settings of the `lambda` detector."}},

        {"aks", &Config::aks, confmap::Doc{"Settings of the `aks` detector."}},

        {"azurecontainerapps", &Config::azurecontainerapps,
         confmap::Doc{"Settings of the `azurecontainerapps` detector."}},

        {"hetzner", &Config::hetzner, confmap::Doc{"Settings of the `hetzner` detector."}},

        {"akamai", &Config::akamai, confmap::Doc{"Settings of the `akamai` detector."}},

        {"scaleway", &Config::scaleway, confmap::Doc{"Settings of the `scaleway` detector."}},

        {"oraclecloud", &Config::oraclecloud,
         confmap::Doc{"Settings of the `oraclecloud` detector."}},

        {"digitalocean", &Config::digitalocean,
         confmap::Doc{"Settings of the `digitalocean` detector."}},

        {"dynatrace", &Config::dynatrace, confmap::Doc{"Settings of the `dynatrace` detector."}},

        {"tencent_cvm", &Config::tencent_cvm,
         confmap::Doc{"Settings of the `tencent_cvm` detector."}},

        {"ibmcloud_classic", &Config::ibmcloud_classic,
         confmap::Doc{"Settings of the `ibmcloud_classic` detector."}},

        {"ec2", &Config::ec2, confmap::Doc{"Settings of the `ec2` detector."}},

        {"gcp", &Config::gcp, confmap::Doc{"Settings of the `gcp` detector."}},

        {"nova", &Config::nova, confmap::Doc{"Settings of the `nova` detector."}},

        {"azure", &Config::azure, confmap::Doc{"Settings of the `azure` detector."}},

        {"eks", &Config::eks, confmap::Doc{"Settings of the `eks` detector."}},

        {"consul", &Config::consul, confmap::Doc{"Settings of the `consul` detector."}},

        {"openshift", &Config::openshift, confmap::Doc{"Settings of the `openshift` detector."}},

        {"k8snode", &Config::k8snode, confmap::Doc{"Settings of the `k8snode` detector."}},

        {"k8s_api", &Config::k8s_api, confmap::Doc{"Settings of the `k8s_api` detector."}},

        {"kubeadm", &Config::kubeadm, confmap::Doc{"Settings of the `kubeadm` detector."}},

        {"upcloud", &Config::upcloud, confmap::Doc{"Settings of the `upcloud` detector."}},

        {"vultr", &Config::vultr, confmap::Doc{"Settings of the `vultr` detector."}},

        {"alibaba_ecs", &Config::alibaba_ecs,
         confmap::Doc{"Settings of the `alibaba_ecs` detector."}},

        {"ibmcloud_vpc", &Config::ibmcloud_vpc,
         confmap::Doc{"Settings of the `ibmcloud_vpc` detector."}},

    };

    return fields;
  }
};

}  // namespace platform::processors::resource_detection
