// The resource_attributes switches of each detector family: a block starts with each attribute
// at its own default, a record that leaves out `enabled` keeps it, `enabled: false` drops that
// attribute alone, and names outside a detector's table are refused or ignored as the detector
// does. Sources are stood in for by the environment and loopback servers.
#include "platform/processors/resource_detection/detectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/component/componenttest/componenttest.h"
#include "platform/httpx/httpxtest/test_support.h"
#include "platform/processors/resource_detection/detector_kit.h"
#include "platform/testenv/scoped_env.h"

namespace platform::processors::resource_detection {
namespace {

using httpx::Request;
using httpx::Response;
using httpx::testing::RunningServer;
using Env = testenv::ScopedEnv;
using Keys = std::vector<std::string>;

// The configuration written as JSON (which the YAML reader takes).
Config configOf(const std::string& json) {
  Config cfg;
  const Error e = component::componenttest::unmarshalYaml(cfg, json);
  EXPECT_FALSE(e) << e.text();
  return cfg;
}

Keys sorted(Keys k) {
  std::sort(k.begin(), k.end());
  return k;
}

// The attribute keys a detector finds, sorted.
Keys keysOf(Detector& d) {
  auto found = d.detect(RequestContext::background().withTimeout(absl::Seconds(10)));
  EXPECT_TRUE(found.ok()) << found.error().text();
  if (!found.ok()) return {};
  Keys keys;
  for (const auto& kv : found->resource->attributes()) keys.emplace_back(kv.key());
  return sorted(keys);
}

// The keys `detector` finds with `json` as the processor's settings.
Keys detected(const std::string& detector, const std::string& json) {
  auto d = makeDetector(detector, configOf(json), log::Logger());
  EXPECT_TRUE(d.ok()) << detector << ": " << d.error().text();
  if (!d.ok()) return {};
  return keysOf(**d);
}

// Every key of `all` but `drop`.
Keys without(Keys all, const std::string& drop) {
  std::erase(all, drop);
  return sorted(all);
}

// One detector's block: its settings besides resource_attributes, and what it finds by default.
struct Family {
  std::string detector;  // the name in `detectors`
  std::string block;     // the key of its block
  std::string settings;  // its other keys, as a map's entries
  Keys defaults;
  std::string keep;  // an attribute on by default that an empty record keeps
};

// The shared cases of a detector: defaults, an empty record, a null record and a record with
// other keys keep; `enabled: false` drops one; `enabled: true` on an attribute off by default
// adds it (`extra`, when the detector has one).
void expectSwitches(const Family& f, const std::string& extra = "") {
  const std::string open = R"({")" + f.block + R"(":{)" + f.settings;
  auto with = [&](const std::string& records) {
    return open + (f.settings.empty() ? "" : ",") + R"("resource_attributes":{)" + records + "}}}";
  };
  SCOPED_TRACE(f.detector);
  EXPECT_EQ(detected(f.detector, open + "}}"), sorted(f.defaults));
  EXPECT_EQ(detected(f.detector, with("")), sorted(f.defaults));
  EXPECT_EQ(detected(f.detector, with(R"(")" + f.keep + R"(":{})")), sorted(f.defaults));
  EXPECT_EQ(detected(f.detector, with(R"(")" + f.keep + R"(":null)")), sorted(f.defaults));
  EXPECT_EQ(detected(f.detector, with(R"(")" + f.keep + R"(":{"metrics_include":[]})")),
            sorted(f.defaults));
  EXPECT_EQ(detected(f.detector, with(R"(")" + f.keep + R"(":{"enabled":false})")),
            without(f.defaults, f.keep));
  EXPECT_EQ(detected(f.detector, with(R"(")" + f.keep + R"(":{"enabled":true})")),
            sorted(f.defaults));
  if (!extra.empty()) {
    Keys more = f.defaults;
    more.push_back(extra);
    EXPECT_EQ(detected(f.detector, with(R"(")" + extra + R"(":{"enabled":true})")), sorted(more));
    EXPECT_EQ(detected(f.detector, with(R"(")" + extra + R"(":{})")), sorted(f.defaults));
  }
}

// The creation error of a detector whose block names an attribute it does not have.
std::string refusal(const std::string& detector, const std::string& block) {
  auto d = makeDetector(
      detector,
      configOf(R"({")" + block + R"(":{"resource_attributes":{"no.such":{"enabled":true}}}})"),
      log::Logger());
  return d.ok() ? "" : d.error().text();
}

// The detectors with a fixed table refuse other names when they are made (and only then);
// gcp, ecs and the cloud probes take any name, and one outside their table changes nothing.
TEST(ResourceAttributes, NamesOutsideTheTable) {
  const std::pair<const char*, const char*> refusing[] = {
      {"system", "system"},       {"heroku", "heroku"},
      {"lambda", "lambda"},       {"elastic_beanstalk", "elasticbeanstalk"},
      {"dynatrace", "dynatrace"}, {"docker", "docker"},
      {"consul", "consul"},       {"ec2", "ec2"},
      {"openshift", "openshift"}, {"k8snode", "k8snode"},
      {"k8s_api", "k8s_api"},     {"kubeadm", "kubeadm"},
  };
  for (const auto& [detector, block] : refusing) {
    EXPECT_EQ(refusal(detector, block), std::string("decoding failed due to the following "
                                                    "error(s):\n\n'") +
                                            block +
                                            ".resource_attributes' has invalid keys: no.such")
        << detector;
  }
  for (const char* taking : {"gcp", "ecs", "azure", "aks", "eks", "azurecontainerapps", "vultr",
                             "nova", "upcloud", "alibaba_ecs", "ibmcloud_vpc", "tencent_cvm"}) {
    EXPECT_EQ(refusal(taking, taking), "") << taking;
  }
  // A block of a detector that does not run is not looked at.
  EXPECT_TRUE(makeDetector("env", configOf(R"({"system":{"resource_attributes":{"no.such":{}}}})"),
                           log::Logger())
                  .ok());
}

TEST(ResourceAttributes, DefaultsListEveryAttributeOfTheTable) {
  const Config cfg;
  ASSERT_EQ(cfg.system.resource_attributes.size(), attributes::system().size());
  for (const auto& a : attributes::system()) {
    EXPECT_EQ(cfg.system.resource_attributes.at(std::string(a.name)).enabled, a.enabled) << a.name;
  }
  EXPECT_TRUE(cfg.system.resource_attributes.at("os.type").enabled);
  EXPECT_FALSE(cfg.system.resource_attributes.at("host.id").enabled);
  EXPECT_EQ(cfg.azure.resource_attributes.size(), 2u);
  EXPECT_TRUE(cfg.kubeadm.resource_attributes.at("k8s.cluster.uid").enabled);
}

TEST(ResourceAttributes, System) {
  expectSwitches(
      {"system", "system", R"("hostname_sources":["os"])", {"host.name", "os.type"}, "os.type"},
      "host.arch");
  expectSwitches(
      {"system", "system", R"("hostname_sources":["os"])", {"host.name", "os.type"}, "host.name"});
  // Several records at once: each keeps or changes only its own attribute.
  EXPECT_EQ(detected("system",
                     R"({"system":{"hostname_sources":["os"],"resource_attributes":{)"
                     R"("os.type":{},"host.name":{"enabled":false},"os.version":{"enabled":true},)"
                     R"("host.arch":{}}}})"),
            (Keys{"os.type", "os.version"}));
}

TEST(ResourceAttributes, EnvironmentOfPlatforms) {
  Env env({{"HEROKU_DYNO_ID", "dyno-1"},
           {"HEROKU_APP_NAME", "shop"},
           {"HEROKU_APP_ID", "app-1"},
           {"HEROKU_RELEASE_VERSION", "v42"},
           {"HEROKU_RELEASE_CREATED_AT", "2026-12-01"},
           {"HEROKU_SLUG_COMMIT", "abc"},
           {"AWS_LAMBDA_FUNCTION_NAME", "fn"},
           {"AWS_REGION", "eu-west-1"},
           {"AWS_LAMBDA_FUNCTION_VERSION", "3"},
           {"AWS_LAMBDA_LOG_STREAM_NAME", "stream"},
           {"AWS_LAMBDA_FUNCTION_MEMORY_SIZE", "128"},
           {"AWS_LAMBDA_LOG_GROUP_NAME", "group"}});
  expectSwitches({"heroku",
                  "heroku",
                  "",
                  {"cloud.provider", "heroku.app.id", "heroku.dyno.id", "heroku.release.commit",
                   "heroku.release.creation_timestamp", "service.instance.id", "service.name",
                   "service.version"},
                  "service.name"});
  expectSwitches(
      {"lambda",
       "lambda",
       "",
       {"aws.log.group.names", "aws.log.stream.names", "cloud.platform", "cloud.provider",
        "cloud.region", "faas.instance", "faas.max_memory", "faas.name", "faas.version"},
       "faas.name"});
}

TEST(ResourceAttributes, LocalDaemons) {
  RunningServer consul([](Request& req, Response& res) {
    res.setHeader("Content-Type", "application/json");
    res.body = R"({"Config":{"Datacenter":"dc1","NodeName":"node-a","NodeID":"0000-1111"}})";
  });
  const std::string settings = R"("address":"127.0.0.1:)" + std::to_string(consul.port()) + R"(")";
  expectSwitches(
      {"consul", "consul", settings, {"cloud.region", "host.id", "host.name"}, "host.name"});
}

TEST(ResourceAttributes, CloudMetadataServices) {
  RunningServer service([](Request& req, Response& res) {
    res.setHeader("Content-Type", "application/json");
    if (req.path == "/latest/api/token") {
      res.status = 404;  // IMDSv1: no token
    } else if (req.path == "/latest/dynamic/instance-identity/document") {
      res.body = R"({"accountId":"123","availabilityZone":"us-west-2b","region":"us-west-2",)"
                 R"("instanceId":"i-1","imageId":"ami-1","instanceType":"m5.large"})";
    } else if (req.path == "/latest/meta-data/hostname") {
      res.body = "ip-10-0-0-1.internal";
    } else if (req.path.starts_with("/computeMetadata/v1/")) {
      const std::string what = req.path.substr(20);
      if (what == "instance/zone") {
        res.body = "projects/1/zones/us-central1-a";
      } else if (what == "instance/machine-type") {
        res.body = "projects/1/machineTypes/e2-small";
      } else {
        res.body = "v-" + what;
      }
    } else if (req.path == "/ecs/task") {
      res.body = R"({"TaskARN":"arn:aws:ecs:us-east-1:123:task/c/1","Family":"f","Revision":"2",)"
                 R"("Cluster":"c","AvailabilityZone":"us-east-1a","LaunchType":"FARGATE"})";
    } else if (req.path == "/probe") {
      res.body = "{}";
    } else {
      res.status = 404;
    }
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
  const std::string host = "127.0.0.1:" + std::to_string(service.port());
  const std::string ecs = base + "/ecs";
  Env env({{"AWS_EC2_METADATA_SERVICE_ENDPOINT", base.c_str()},
           {"GCE_METADATA_HOST", host.c_str()},
           {"ECS_CONTAINER_METADATA_URI_V4", ecs.c_str()}});
  expectSwitches(
      {"ec2",
       "ec2",
       "",
       {"cloud.account.id", "cloud.availability_zone", "cloud.platform", "cloud.provider",
        "cloud.region", "host.id", "host.image.id", "host.name", "host.type"},
       "host.name"});
  expectSwitches({"gcp",
                  "gcp",
                  "",
                  {"cloud.account.id", "cloud.availability_zone", "cloud.platform",
                   "cloud.provider", "cloud.region", "host.id", "host.name", "host.type"},
                  "cloud.region"});
  expectSwitches({"ecs",
                  "ecs",
                  "",
                  {"aws.ecs.cluster.arn", "aws.ecs.launchtype", "aws.ecs.task.arn",
                   "aws.ecs.task.family", "aws.ecs.task.revision", "cloud.account.id",
                   "cloud.availability_zone", "cloud.platform", "cloud.provider", "cloud.region"},
                  "aws.ecs.task.arn"});

  // A cloud probe with the switches of a block of that kind (azure's here).
  struct ProbeCase {
    std::string records;
    Keys want;
  };
  const ProbeCase probes[] = {
      {"", {"cloud.platform", "cloud.provider"}},
      {R"("cloud.provider":{})", {"cloud.platform", "cloud.provider"}},
      {R"("cloud.provider":{"enabled":false})", {"cloud.platform"}},
      {R"("azure.vm.name":{"enabled":true})", {"cloud.platform", "cloud.provider"}},
  };
  for (const auto& c : probes) {
    const Config cfg = configOf(R"({"azure":{"resource_attributes":{)" + c.records + "}}}");
    CloudProbe p;
    p.provider = "azure";
    p.platform = "azure_vm";
    p.url = base + "/probe";
    auto d = newCloudDetector("azure", p, false, cfg.azure.resource_attributes, log::Logger());
    EXPECT_EQ(keysOf(*d), c.want) << c.records;
  }
}

TEST(ResourceAttributes, KubernetesAPI) {
  RunningServer api([](Request& req, Response& res) {
    res.setHeader("Content-Type", "application/json");
    if (req.path == "/api/v1/nodes/node-1") {
      res.body = R"({"metadata":{"name":"node-1","uid":"node-uid"}})";
    } else if (req.path == "/api/v1/namespaces/kube-system/configmaps/kubeadm-config") {
      res.body =
          R"({"data":{"ClusterConfiguration":"kind: ClusterConfiguration\nclusterName: c1\n"}})";
    } else if (req.path == "/api/v1/namespaces/kube-system") {
      res.body = R"({"metadata":{"uid":"cluster-uid"}})";
    } else if (req.path == "/apis/config.openshift.io/v1/infrastructures/cluster") {
      res.body = R"({"status":{"infrastructureName":"os-1","platformStatus":{"type":"AWS",)"
                 R"("aws":{"region":"us-east-2"}}}})";
    } else {
      res.status = 404;
    }
  });
  const std::string server = "http://127.0.0.1:" + std::to_string(api.port());
  httpx::testing::TempDir dir;
  std::ofstream(dir.file("kubeconfig"))
      << "apiVersion: v1\nkind: Config\ncurrent-context: t\n"
      << "clusters:\n- name: c\n  cluster:\n    server: " << server << "\n"
      << "users:\n- name: u\n  user:\n    token: tok\n"
      << "contexts:\n- name: t\n  context:\n    cluster: c\n    user: u\n";
  Env env({{"K8S_NODE_NAME", "node-1"}});
  const std::string kube =
      R"("auth_type":"kubeConfig","kube_config_path":")" + dir.file("kubeconfig") + R"(")";
  expectSwitches({"k8snode", "k8snode", kube, {"k8s.node.name", "k8s.node.uid"}, "k8s.node.uid"});
  expectSwitches({"k8s_api", "k8s_api", kube, {"k8s.node.name", "k8s.node.uid"}, "k8s.node.name"});
  expectSwitches(
      {"kubeadm", "kubeadm", kube, {"k8s.cluster.name", "k8s.cluster.uid"}, "k8s.cluster.uid"});
  expectSwitches({"openshift",
                  "openshift",
                  R"("address":")" + server + R"(","token":"tok")",
                  {"cloud.platform", "cloud.provider", "cloud.region", "k8s.cluster.name"},
                  "cloud.region"});
}

}  // namespace
}  // namespace platform::processors::resource_detection
