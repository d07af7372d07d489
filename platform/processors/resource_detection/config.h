// Configuration of the resource_detection processor: the detectors to run in order, whether their
// attributes replace those a resource already has, the HTTP client settings of the detectors that
// ask a metadata service (only `timeout` is used), and one block per detector.
#pragma once

#include <absl/time/time.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::processors::resource_detection {

// One attribute of a detector, switched on or off.
struct AttributeToggle {
  bool enabled = false;
  std::optional<pdata::DynamicValue> metrics_include;
  std::optional<pdata::DynamicValue> metrics_exclude;
  static const confmap::Fields<AttributeToggle>& configFields() {
    static const confmap::Fields<AttributeToggle> fields{
        {"enabled", &AttributeToggle::enabled},
        {"metrics_include", &AttributeToggle::metrics_include},
        {"metrics_exclude", &AttributeToggle::metrics_exclude},
    };
    return fields;
  }
};
using ResourceAttributes = std::map<std::string, AttributeToggle>;

// A detector block with only its attribute switches.
struct BasicDetector {
  ResourceAttributes resource_attributes;
  static const confmap::Fields<BasicDetector>& configFields() {
    static const confmap::Fields<BasicDetector> fields{
        {"resource_attributes", &BasicDetector::resource_attributes},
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
        {"fail_on_missing_metadata", &MetadataDetector::fail_on_missing_metadata},
        {"resource_attributes", &MetadataDetector::resource_attributes},
    };
    return fields;
  }
};

struct SystemDetector {
  std::vector<std::string> hostname_sources;  // empty: dns, then os
  ResourceAttributes resource_attributes;
  static const confmap::Fields<SystemDetector>& configFields() {
    static const confmap::Fields<SystemDetector> fields{
        {"hostname_sources", &SystemDetector::hostname_sources},
        {"resource_attributes", &SystemDetector::resource_attributes},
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
        {"tags", &EC2Detector::tags},
        {"tags_from_imds", &EC2Detector::tags_from_imds},
        {"max_attempts", &EC2Detector::max_attempts},
        {"max_backoff", &EC2Detector::max_backoff},
        {"fail_on_missing_metadata", &EC2Detector::fail_on_missing_metadata},
        {"resource_attributes", &EC2Detector::resource_attributes},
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
        {"labels", &LabelsDetector::labels},
        {"fail_on_missing_metadata", &LabelsDetector::fail_on_missing_metadata},
        {"resource_attributes", &LabelsDetector::resource_attributes},
    };
    return fields;
  }
};

struct AzureDetector {
  std::vector<std::string> tags;
  ResourceAttributes resource_attributes;
  static const confmap::Fields<AzureDetector>& configFields() {
    static const confmap::Fields<AzureDetector> fields{
        {"tags", &AzureDetector::tags},
        {"resource_attributes", &AzureDetector::resource_attributes},
    };
    return fields;
  }
};

struct EKSDetector {
  std::string node_from_env_var = "K8S_NODE_NAME";
  ResourceAttributes resource_attributes;
  static const confmap::Fields<EKSDetector>& configFields() {
    static const confmap::Fields<EKSDetector> fields{
        {"node_from_env_var", &EKSDetector::node_from_env_var},
        {"resource_attributes", &EKSDetector::resource_attributes},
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
        {"address", &ConsulDetector::address},
        {"datacenter", &ConsulDetector::datacenter},
        {"token", &ConsulDetector::token},
        {"token_file", &ConsulDetector::token_file},
        {"namespace", &ConsulDetector::namespace_},
        {"meta", &ConsulDetector::meta},
        {"resource_attributes", &ConsulDetector::resource_attributes},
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
        {"address", &OpenShiftDetector::address},
        {"token", &OpenShiftDetector::token},
        {"tls", &OpenShiftDetector::tls},
        {"resource_attributes", &OpenShiftDetector::resource_attributes},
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
        {"auth_type", &KubeDetector::auth_type},
        {"context", &KubeDetector::context},
        {"kube_config_path", &KubeDetector::kube_config_path},
        {"kube_api_qps", &KubeDetector::kube_api_qps},
        {"kube_api_burst", &KubeDetector::kube_api_burst},
        {"node_from_env_var", &KubeDetector::node_from_env_var},
        {"resource_attributes", &KubeDetector::resource_attributes},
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
        {"protocol", &IBMCloudVPCDetector::protocol},
        {"fail_on_missing_metadata", &IBMCloudVPCDetector::fail_on_missing_metadata},
        {"resource_attributes", &IBMCloudVPCDetector::resource_attributes},
    };
    return fields;
  }
};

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

  SystemDetector system;
  BasicDetector docker, heroku, ecs, elasticbeanstalk, lambda, aks, azurecontainerapps, hetzner,
      akamai, scaleway, oraclecloud, digitalocean, dynatrace, tencent_cvm, ibmcloud_classic;
  EC2Detector ec2;
  LabelsDetector gcp, nova;
  AzureDetector azure;
  EKSDetector eks;
  ConsulDetector consul;
  OpenShiftDetector openshift;
  KubeDetector k8snode, k8s_api, kubeadm;
  MetadataDetector upcloud, vultr, alibaba_ecs;
  IBMCloudVPCDetector ibmcloud_vpc;

  // The published configuration check: the system detector's hostname sources.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{

        {"detectors", &Config::detectors},

        {"override", &Config::override},

        {"attributes", &Config::attributes},

        {"refresh_interval", &Config::refresh_interval},

        {"endpoint", &Config::endpoint},

        {"proxy_url", &Config::proxy_url},

        {"tls", &Config::tls},

        {"read_buffer_size", &Config::read_buffer_size},

        {"write_buffer_size", &Config::write_buffer_size},

        {"timeout", &Config::timeout},

        {"headers", &Config::headers},

        {"auth", &Config::auth},

        {"compression", &Config::compression},

        {"compression_params", &Config::compression_params},

        {"max_idle_conns", &Config::max_idle_conns},

        {"max_idle_conns_per_host", &Config::max_idle_conns_per_host},

        {"max_conns_per_host", &Config::max_conns_per_host},

        {"idle_conn_timeout", &Config::idle_conn_timeout},

        {"disable_keep_alives", &Config::disable_keep_alives},

        {"http2_read_idle_timeout", &Config::http2_read_idle_timeout},

        {"http2_ping_timeout", &Config::http2_ping_timeout},

        {"cookies", &Config::cookies},

        {"middlewares", &Config::middlewares},

        {"force_attempt_http2", &Config::force_attempt_http2},

        {"system", &Config::system},

        {"docker", &Config::docker},

        {"heroku", &Config::heroku},

        {"ecs", &Config::ecs},

        {"elasticbeanstalk", &Config::elasticbeanstalk},

        {"lambda", &Config::lambda},

        {"aks", &Config::aks},

        {"azurecontainerapps", &Config::azurecontainerapps},

        {"hetzner", &Config::hetzner},

        {"akamai", &Config::akamai},

        {"scaleway", &Config::scaleway},

        {"oraclecloud", &Config::oraclecloud},

        {"digitalocean", &Config::digitalocean},

        {"dynatrace", &Config::dynatrace},

        {"tencent_cvm", &Config::tencent_cvm},

        {"ibmcloud_classic", &Config::ibmcloud_classic},

        {"ec2", &Config::ec2},

        {"gcp", &Config::gcp},

        {"nova", &Config::nova},

        {"azure", &Config::azure},

        {"eks", &Config::eks},

        {"consul", &Config::consul},

        {"openshift", &Config::openshift},

        {"k8snode", &Config::k8snode},

        {"k8s_api", &Config::k8s_api},

        {"kubeadm", &Config::kubeadm},

        {"upcloud", &Config::upcloud},

        {"vultr", &Config::vultr},

        {"alibaba_ecs", &Config::alibaba_ecs},

        {"ibmcloud_vpc", &Config::ibmcloud_vpc},

    };

    return fields;
  }
};

}  // namespace platform::processors::resource_detection
