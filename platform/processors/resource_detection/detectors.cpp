// The detector names and the choice among them; each family of detectors has its own file
// (detector_kit.h lists them).
#include "platform/processors/resource_detection/detectors.h"

#include "platform/processors/resource_detection/detector_kit.h"

namespace platform::processors::resource_detection {

namespace {

const std::vector<std::string_view> kNames = {
    "env",
    "system",
    "docker",
    "heroku",
    "gcp",
    "ec2",
    "ecs",
    "eks",
    "elastic_beanstalk",
    "lambda",
    "azure",
    "aks",
    "azurecontainerapps",
    "consul",
    "openshift",
    "dynatrace",
    "k8snode",
    "k8s_api",
    "kubeadm",
    "hetzner",
    "akamai",
    "scaleway",
    "vultr",
    "oraclecloud",
    "digitalocean",
    "nova",
    "upcloud",
    "alibaba_ecs",
    "tencent_cvm",
    "ibmcloud_vpc",
    "ibmcloud_classic",
};

const std::string kIMDS = "http://169.254.169.254";

}  // namespace

const std::vector<std::string_view>& detectorNames() { return kNames; }

Result<std::unique_ptr<Detector>> makeDetector(std::string_view name, const Config& cfg,
                                               const log::Logger& logger) {
  auto cloud = [&](std::string provider, std::string platform, std::string method, std::string url,
                   std::vector<std::pair<std::string, std::string>> headers, bool failOnMissing,
                   const ResourceAttributes& toggles,
                   const char* gate = nullptr) -> Result<std::unique_ptr<Detector>> {
    CloudProbe p{std::move(provider), std::move(platform), std::move(method),
                 std::move(url),      std::move(headers),  gate};
    return newCloudDetector(std::string(name), std::move(p), failOnMissing, toggles, logger);
  };

  if (name == "env") return newEnvDetector();
  if (name == "system") return newSystemDetector(cfg.system, logger);
  if (name == "heroku") return newHerokuDetector(cfg.heroku, logger);
  if (name == "lambda") return newLambdaDetector(cfg.lambda, logger);
  if (name == "elastic_beanstalk") return newBeanstalkDetector(cfg.elasticbeanstalk, logger);
  if (name == "dynatrace") return newDynatraceDetector(cfg.dynatrace, logger);
  if (name == "docker") return newDockerDetector(cfg.docker);
  if (name == "consul") return newConsulDetector(cfg.consul);
  if (name == "ec2") return newEC2Detector(cfg.ec2, logger);
  if (name == "gcp") return newGCPDetector(cfg.gcp, logger);
  if (name == "ecs") return newECSDetector(cfg.ecs, logger);
  if (name == "openshift") return newOpenShiftDetector(cfg.openshift);
  if (name == "k8snode") return newNodeDetector(name, cfg.k8snode, cfg.timeout);
  if (name == "k8s_api") return newNodeDetector(name, cfg.k8s_api, cfg.timeout);
  if (name == "kubeadm") return newKubeadmDetector(cfg.kubeadm, cfg.timeout);
  const std::string azure = kIMDS + "/metadata/instance/compute?api-version=2020-09-01&format=json";
  if (name == "azure") {
    return cloud("azure", "azure_vm", "GET", azure, {{"Metadata", "true"}}, false,
                 cfg.azure.resource_attributes);
  }
  if (name == "aks") {
    return cloud("azure", "azure_aks", "GET", azure, {{"Metadata", "true"}}, false,
                 cfg.aks.resource_attributes, "KUBERNETES_SERVICE_HOST");
  }
  if (name == "eks") {
    return cloud("aws", "aws_eks", "PUT", kIMDS + "/latest/api/token",
                 {{"X-aws-ec2-metadata-token-ttl-seconds", "60"}}, false,
                 cfg.eks.resource_attributes, "KUBERNETES_SERVICE_HOST");
  }
  if (name == "azurecontainerapps") {
    return cloud("azure", "azure_container_apps", "GET", azure, {{"Metadata", "true"}}, false,
                 cfg.azurecontainerapps.resource_attributes, "CONTAINER_APP_NAME");
  }
  if (name == "hetzner") {
    return cloud("hetzner", "hetzner_cloud_server", "GET", kIMDS + "/hetzner/v1/metadata", {},
                 false, cfg.hetzner.resource_attributes);
  }
  if (name == "akamai") {
    return cloud("akamai_cloud", "akamai_cloud_platform", "PUT", kIMDS + "/v1/token",
                 {{"Metadata-Token-Expiry-Seconds", "60"}}, false, cfg.akamai.resource_attributes);
  }
  if (name == "scaleway") {
    return cloud("scaleway_cloud", "scaleway_cloud_compute", "GET",
                 "http://169.254.42.42/conf?format=json", {}, false,
                 cfg.scaleway.resource_attributes);
  }
  if (name == "vultr") {
    return cloud("vultr", "vultr_cloud_compute", "GET", kIMDS + "/v1.json", {},
                 cfg.vultr.fail_on_missing_metadata, cfg.vultr.resource_attributes);
  }
  if (name == "oraclecloud") {
    return cloud("oracle_cloud", "oracle_cloud_compute", "GET", kIMDS + "/opc/v2/instance/",
                 {{"Authorization", "Bearer Oracle"}}, false, cfg.oraclecloud.resource_attributes);
  }
  if (name == "digitalocean") {
    return cloud("digitalocean", "digitalocean_droplet", "GET", kIMDS + "/metadata/v1.json", {},
                 false, cfg.digitalocean.resource_attributes);
  }
  if (name == "nova") {
    return cloud("openstack", "openstack_nova", "GET", kIMDS + "/openstack/latest/meta_data.json",
                 {}, cfg.nova.fail_on_missing_metadata, cfg.nova.resource_attributes);
  }
  if (name == "upcloud") {
    return cloud("upcloud", "upcloud_compute", "GET", kIMDS + "/metadata/v1.json", {},
                 cfg.upcloud.fail_on_missing_metadata, cfg.upcloud.resource_attributes);
  }
  if (name == "alibaba_ecs") {
    return cloud("alibaba_cloud", "alibaba_cloud_ecs", "GET",
                 "http://100.100.100.200/latest/meta-data/instance-id", {},
                 cfg.alibaba_ecs.fail_on_missing_metadata, cfg.alibaba_ecs.resource_attributes);
  }
  if (name == "tencent_cvm") {
    return cloud("tencent_cloud", "tencent_cloud_cvm", "GET",
                 "http://metadata.tencentyun.com/latest/meta-data/instance-id", {}, false,
                 cfg.tencent_cvm.resource_attributes);
  }
  if (name == "ibmcloud_vpc") {
    return cloud("ibm_cloud", "ibm_cloud.vpc", "PUT",
                 cfg.ibmcloud_vpc.protocol +
                     "://api.metadata.cloud.ibm.com/instance_identity/"
                     "v1/token?version=2022-03-01",
                 {{"Metadata-Flavor", "ibm"}}, cfg.ibmcloud_vpc.fail_on_missing_metadata,
                 cfg.ibmcloud_vpc.resource_attributes);
  }
  if (name == "ibmcloud_classic") {
    return cloud("ibm_cloud", "ibm_cloud.classic", "GET",
                 "https://api.service.softlayer.com/rest/v3.1/SoftLayer_Resource_Metadata/"
                 "getId.json",
                 {}, false, cfg.ibmcloud_classic.resource_attributes);
  }
  return errors::make("invalid detector key: " + std::string(name));
}

}  // namespace platform::processors::resource_detection
