// The resource_detection processor through the service's transform road: the environment and
// host detectors, override on and off, a local daemon and a metadata service stood in for by
// loopback servers, and the outcomes of detectors whose source is missing.
#include <absl/time/clock.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "api/roadtest/cases.h"
#include "api/roadtest/http_road.h"
#include "platform/httpx/httpxtest/test_support.h"
#include "platform/processors/resource_detection/factory.h"
#include "platform/testenv/scoped_env.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::resource_detection::NewFactory>;
using platform::httpx::Request;
using platform::httpx::Response;
using platform::httpx::testing::RunningServer;

std::string chain(const std::string& params, const std::string& type = "resource_detection") {
  return R"([{"type":")" + type + R"(","params":)" + params + "}]";
}

using Env = platform::testenv::ScopedEnv;

const std::string kInput =
    R"({"resourceLogs":[{"resource":{"attributes":[{"key":"existing","value":{"stringValue":"x"}}]},)"
    R"("scopeLogs":[{"logRecords":[{"body":{"stringValue":"hello"}}]}]}]})";

std::string withAttributes(const std::string& attrs, const std::string& schema = "") {
  return R"({"resourceLogs":[{"resource":{"attributes":[)" + attrs + "]}," +
         (schema.empty() ? "" : R"("schemaUrl":")" + schema + R"(",)") +
         R"("scopeLogs":[{"logRecords":[{"body":{"stringValue":"hello"}}]}]}]})";
}

std::string str(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"stringValue":")" + v + R"("}})";
}

const std::string kExisting = str("existing", "x");

TEST(ResourceDetectionRoad, EnvironmentVariable) {
  struct EnvCase {
    const char* name;
    const char* attrs;
    const char* deprecated;
    std::string expected;
  };
  const std::vector<EnvCase> cases = {
      {"one attribute", "single=key", nullptr,
       withAttributes(kExisting + "," + str("single", "key"))},
      {"spaces trimmed, values percent-decoded",
       R"( example.org/test-1 =  test $ %3A \" ,  Abc=Def  )", nullptr,
       withAttributes(kExisting + "," + str("example.org/test-1", R"(test $ : \\\")") + "," +
                      str("Abc", "Def"))},
      {"empty variable adds nothing", "", nullptr, withAttributes(kExisting)},
      {"the older variable when the current one is empty", "", "key=value",
       withAttributes(kExisting + "," + str("key", "value"))},
  };
  for (const auto& c : cases) {
    Env env({{"OTEL_RESOURCE_ATTRIBUTES", c.attrs}, {"OTEL_RESOURCE", c.deprecated}});
    expectCase<logsAPI>(road(), {c.name, chain(R"({"detectors":["env"]})"), kInput, c.expected});
  }
  // The default detector list is the environment alone.
  Env env({{"OTEL_RESOURCE_ATTRIBUTES", "existing=y,new=z"}});
  expectCases<logsAPI>(
      road(), {
                  {"override replaces", chain("{}"), kInput,
                   withAttributes(str("existing", "y") + "," + str("new", "z"))},
                  {"override off keeps", chain(R"({"override":false})"), kInput,
                   withAttributes(kExisting + "," + str("new", "z"))},
                  {"older type name", chain(R"({"override":false})", "resourcedetection"), kInput,
                   withAttributes(kExisting + "," + str("new", "z"))},
                  {"allow-list", chain(R"({"attributes":["new"]})"), kInput,
                   withAttributes(kExisting + "," + str("new", "z"))},
              });
  Env bad({{"OTEL_RESOURCE_ATTRIBUTES", "a=b,oops"}});
  expectCase<logsAPI>(road(), {"malformed variable fails the start", chain("{}"), kInput, 400,
                               R"(invalid resource format, invalid text: "oops")"});
  Env badEscape({{"OTEL_RESOURCE_ATTRIBUTES", "a=%zz"}});
  expectCase<logsAPI>(
      road(), {"bad escape", chain("{}"), kInput, 400,
               R"(invalid resource format in attribute: "a=%zz", err: invalid URL escape "%zz")"});
}

TEST(ResourceDetectionRoad, SystemAndDetectorOrder) {
  char host[256] = {0};
  ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
  Env env({{"OTEL_RESOURCE_ATTRIBUTES", "host.name=from-env"}});
  const std::string system = R"("system":{"hostname_sources":["os"]})";
  const std::string schema = "https://opentelemetry.io/schemas/1.6.1";
  expectCases<logsAPI>(
      road(),
      {
          {"host name and OS type", chain(R"({"detectors":["system"],)" + system + "}"), kInput,
           withAttributes(kExisting + "," + str("host.name", host) + "," + str("os.type", "linux"),
                          schema)},
          {"the first detector wins", chain(R"({"detectors":["env","system"],)" + system + "}"),
           kInput,
           withAttributes(
               kExisting + "," + str("host.name", "from-env") + "," + str("os.type", "linux"),
               schema)},
          {"switched off",
           chain(R"({"detectors":["system"],"system":{"hostname_sources":["os"],)"
                 R"("resource_attributes":{"host.name":{"enabled":false}}}})"),
           kInput, withAttributes(kExisting + "," + str("os.type", "linux"), schema)},
          {"a record without enabled keeps the attribute's default",
           chain(R"({"detectors":["system"],"system":{"hostname_sources":["os"],)"
                 R"("resource_attributes":{"os.type":{},"host.arch":{"metrics_include":[]}}}})"),
           kInput,
           withAttributes(kExisting + "," + str("host.name", host) + "," + str("os.type", "linux"),
                          schema)},
          {"an attribute the detector does not have",
           chain(
               R"({"detectors":["system"],"system":{"resource_attributes":{"host.nme":{"enabled":true}}}})"),
           kInput, 400, "'system.resource_attributes' has invalid keys: host.nme"},
          {"unknown detector", chain(R"({"detectors":["env"," nosuch "]})"), kInput, 400,
           "invalid detector key: nosuch"},
          {"unknown hostname source",
           chain(R"({"detectors":["system"],"system":{"hostname_sources":["bogus"]}})"), kInput,
           400, "hostname_sources contains invalid value: \"bogus\""},
          {"an unknown key", chain(R"({"detectors":["system"],"system":{"tags":[]}})"), kInput, 400,
           "has invalid keys: tags"},
      });
  // Host id, architecture and CPU when switched on.
  std::ifstream machineId("/etc/machine-id");
  std::string id;
  if (machineId >> id) {
    apitest::Answer a = road().transform<logsAPI>(
        kInput,
        chain(R"({"detectors":["system"],"system":{"hostname_sources":["os"],)"
              R"("resource_attributes":{"host.id":{"enabled":true},"host.arch":{"enabled":true},)"
              R"("os.description":{"enabled":true},"host.cpu.vendor.id":{"enabled":true}}}})"));
    ASSERT_EQ(a.status, 200) << a.message;
    EXPECT_NE(a.payload.find(str("host.id", id)), std::string::npos) << a.payload;
    EXPECT_NE(a.payload.find(R"("key":"host.arch")"), std::string::npos) << a.payload;
    EXPECT_NE(a.payload.find(R"("key":"os.description")"), std::string::npos) << a.payload;
  }
}

// Over real HTTP: an attribute's record that gives no `enabled` keeps the attribute on, as the
// system detector adds it by default.
TEST(ResourceDetectionRoad, RecordWithoutEnabledOverHTTP) {
  HttpRoad http({platform::processors::resource_detection::NewFactory()});
  const std::vector<std::string> answers = http.hammer(
      "/logs",
      requestBody(
          kInput,
          chain(R"({"detectors":["system"],)"
                R"("system":{"hostname_sources":["os"],"resource_attributes":{"os.type":{}}}})")),
      1, 1);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].starts_with("200 ")) << answers[0];
  EXPECT_NE(answers[0].find(R"(\"key\":\"os.type\",\"value\":{\"stringValue\":\"linux\"})"),
            std::string::npos)
      << answers[0];
  EXPECT_NE(answers[0].find(R"(\"key\":\"host.name\")"), std::string::npos) << answers[0];
}

TEST(ResourceDetectionRoad, LocalFilesAndEnvironmentOfPlatforms) {
  Env env({{"HEROKU_DYNO_ID", "dyno-1"},
           {"HEROKU_APP_NAME", "shop"},
           {"HEROKU_APP_ID", nullptr},
           {"HEROKU_RELEASE_VERSION", "v42"},
           {"HEROKU_RELEASE_CREATED_AT", nullptr},
           {"HEROKU_SLUG_COMMIT", nullptr},
           {"AWS_LAMBDA_FUNCTION_NAME", nullptr},
           {"ECS_CONTAINER_METADATA_URI_V4", nullptr},
           {"ECS_CONTAINER_METADATA_URI", nullptr},
           {"KUBERNETES_SERVICE_HOST", nullptr},
           {"CONTAINER_APP_NAME", nullptr}});
  expectCases<logsAPI>(
      road(),
      {
          {"heroku dyno metadata", chain(R"({"detectors":["heroku"]})"), kInput,
           withAttributes(kExisting + "," + str("cloud.provider", "heroku") + "," +
                          str("service.instance.id", "dyno-1") + "," +
                          str("heroku.dyno.id", "dyno-1") + "," + str("service.name", "shop") +
                          "," + str("service.version", "v42"))},
          // Not on these platforms: nothing is found and nothing fails.
          {"not on lambda, ecs, eks, aks or beanstalk",
           chain(
               R"({"detectors":["lambda","ecs","eks","aks","azurecontainerapps","elastic_beanstalk"]})"),
           kInput, withAttributes(kExisting)},
      });
}

TEST(ResourceDetectionRoad, KubernetesDetectorsNeedACluster) {
  Env env({{"KUBERNETES_SERVICE_HOST", nullptr}, {"KUBERNETES_SERVICE_PORT", nullptr}});
  for (const char* d : {"k8snode", "k8s_api", "kubeadm"}) {
    expectCase<logsAPI>(road(),
                        {d, chain(std::string(R"({"detectors":[")") + d + R"("]})"), kInput, 400,
                         std::string("failed creating detector type \"") + d +
                             "\": unable to load k8s config, KUBERNETES_SERVICE_HOST and "
                             "KUBERNETES_SERVICE_PORT must be defined"});
  }
}

TEST(ResourceDetectionRoad, DockerDaemonMissing) {
  Env env({{"DOCKER_HOST", "unix:///nonexistent/docker.sock"}});
  expectCase<logsAPI>(
      road(), {"no daemon fails the start", chain(R"({"detectors":["docker"]})"), kInput, 400,
               "failed getting OS type: Cannot connect to the Docker daemon at "
               "unix:///nonexistent/docker.sock. Is the docker daemon running?"});
}

TEST(ResourceDetectionRoad, ConsulAgent) {
  RunningServer consul([](Request& req, Response& res) {
    if (req.path != "/v1/agent/self" || req.header("X-Consul-Token") != "secret") {
      res.status = 403;
      return;
    }
    res.setHeader("Content-Type", "application/json");
    res.body = R"({"Config":{"Datacenter":"dc1","NodeName":"node-a","NodeID":"0000-1111"},)"
               R"("Meta":{"rack":"r1","owner":"ops"}})";
  });
  const std::string addr = "127.0.0.1:" + std::to_string(consul.port());
  expectCases<logsAPI>(
      road(), {
                  {"node attributes and allowed metadata",
                   chain(R"({"detectors":["consul"],"consul":{"address":")" + addr +
                         R"(","token":"secret","meta":{"rack":""}}})"),
                   kInput,
                   withAttributes(kExisting + "," + str("host.name", "node-a") + "," +
                                  str("host.id", "0000-1111") + "," + str("cloud.region", "dc1") +
                                  "," + str("rack", "r1"))},
                  {"a refusal fails the start",
                   chain(R"({"detectors":["consul"],"consul":{"address":")" + addr + R"("}})"),
                   kInput, 400, "failed to get consul metadata: Unexpected response code: 403"},
              });
}

TEST(ResourceDetectionRoad, InstanceMetadataService) {
  RunningServer imds([](Request& req, Response& res) {
    if (req.method == "PUT" && req.path == "/latest/api/token") {
      res.body = "tok";
      return;
    }
    if (req.header("X-aws-ec2-metadata-token") != "tok") {
      res.status = 401;
      return;
    }
    if (req.path == "/latest/dynamic/instance-identity/document") {
      res.body = R"({"accountId":"123","availabilityZone":"us-west-2b","region":"us-west-2",)"
                 R"("instanceId":"i-1","imageId":"ami-1","instanceType":"m5.large"})";
    } else if (req.path == "/latest/meta-data/hostname") {
      res.body = "ip-10-0-0-1.internal";
    } else {
      res.status = 404;
    }
  });
  const std::string schema = "https://opentelemetry.io/schemas/1.6.1";
  {
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(imds.port());
    Env env({{"AWS_EC2_METADATA_SERVICE_ENDPOINT", endpoint.c_str()}});
    expectCase<logsAPI>(
        road(),
        {"instance identity", chain(R"({"detectors":["ec2"]})"), kInput,
         withAttributes(
             kExisting + "," + str("cloud.provider", "aws") + "," +
                 str("cloud.platform", "aws_ec2") + "," + str("cloud.region", "us-west-2") + "," +
                 str("cloud.account.id", "123") + "," +
                 str("cloud.availability_zone", "us-west-2b") + "," + str("host.id", "i-1") + "," +
                 str("host.image.id", "ami-1") + "," + str("host.type", "m5.large") + "," +
                 str("host.name", "ip-10-0-0-1.internal"),
             schema)});
  }
  // A service that does not answer: skipped, or a failed start when asked to fail.
  auto closed = platform::httpx::Listener::listen("127.0.0.1:0");
  ASSERT_TRUE(closed.ok());
  const std::string gone = "http://127.0.0.1:" + std::to_string((*closed)->port());
  ASSERT_FALSE((*closed)->close());
  Env env({{"AWS_EC2_METADATA_SERVICE_ENDPOINT", gone.c_str()}});
  expectCases<logsAPI>(
      road(), {
                  {"unreachable: skipped", chain(R"({"detectors":["ec2"],"timeout":"2s"})"), kInput,
                   withAttributes(kExisting)},
                  {"unreachable: fails when asked to",
                   chain(R"({"detectors":["ec2"],"ec2":{"fail_on_missing_metadata":true}})"),
                   kInput, 400, "failed to get EC2 instance metadata"},
              });
}

TEST(ResourceDetectionRoad, TimeoutBoundsADetector) {
  RunningServer slow([](Request&, Response& res) {
    ::usleep(3 * 1000 * 1000);
    res.body = "late";
  });
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(slow.port());
  Env env({{"AWS_EC2_METADATA_SERVICE_ENDPOINT", endpoint.c_str()}});
  const auto started = absl::Now();
  expectCase<logsAPI>(road(), {"slow service skipped after the timeout",
                               chain(R"({"detectors":["ec2"],"timeout":"200ms"})"), kInput,
                               withAttributes(kExisting)});
  EXPECT_LT(absl::Now() - started, absl::Seconds(2));
}

TEST(ResourceDetectionRoad, AllSignals) {
  Env env({{"OTEL_RESOURCE_ATTRIBUTES", "k=v"}});
  expectCase<traceAPI>(
      road(),
      {"spans", chain("{}"), R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":"s"}]}]}]})",
       R"({"resourceSpans":[{"resource":{"attributes":[{"key":"k","value":{"stringValue":"v"}}]},)"
       R"("scopeSpans":[{"spans":[{"name":"s"}]}]}]})"});
  expectCase<metricsAPI>(
      road(),
      {"metrics", chain("{}"),
       R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","gauge":{"dataPoints":[{"asInt":"1"}]}}]}]}]})",
       R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"k","value":{"stringValue":"v"}}]},)"
       R"("scopeMetrics":[{"metrics":[{"name":"m","gauge":{"dataPoints":[{"asInt":"1"}]}}]}]}]})"});
}

}  // namespace
}  // namespace morvex::api::roadtest
