#include "internal/attributes/attributes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "version/version.h"

namespace morvex::internal::attributes {
namespace {

constexpr const char* kVariables[] = {"KUBERNETES_NAMESPACE_NAME", "KUBERNETES_POD_NAME",
                                      "KUBERNETES_CONTAINER_NAME", "OTEL_RESOURCE_ATTRIBUTES",
                                      "OTEL_SERVICE_NAME"};

// Sets the given variables and clears the others of kVariables for the test's duration.
class Environment {
 public:
  explicit Environment(const std::map<std::string, std::string>& vars) {
    for (const char* name : kVariables) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    for (const auto& [k, v] : vars) setenv(k.c_str(), v.c_str(), 1);
  }
  ~Environment() {
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

std::map<std::string, std::string> asMap(const Attributes& attrs) {
  std::map<std::string, std::string> out;
  for (const Attribute& a : attrs) {
    EXPECT_TRUE(out.emplace(a.key, std::get<std::string>(a.value)).second) << "twice: " << a.key;
  }
  return out;
}

std::string hostName() {
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  return host;
}

const std::map<std::string, std::string> kTrio = {{"KUBERNETES_NAMESPACE_NAME", "ns"},
                                                  {"KUBERNETES_POD_NAME", "pod"},
                                                  {"KUBERNETES_CONTAINER_NAME", "c"}};

TEST(DefaultResource, OutsideKubernetes) {
  Environment env({{"KUBERNETES_POD_NAME", "pod"}, {"KUBERNETES_CONTAINER_NAME", "c"}});
  EXPECT_FALSE(isK8s());
  for (std::string_view pType : {kPrometheus, kOTLP}) {
    Resource r = DefaultResource(pType);
    EXPECT_EQ(r.schemaURL, "https://opentelemetry.io/schemas/1.4.0");
    EXPECT_EQ(asMap(r.attributes),
              (std::map<std::string, std::string>{{"service.name", "morvex"},
                                                  {"service.version", version::GetVersionString()},
                                                  {"host.arch", "amd64"},
                                                  {"host.name", hostName()}}))
        << pType;
  }
}

TEST(DefaultResource, InsideKubernetes) {
  Environment env(kTrio);
  EXPECT_TRUE(isK8s());
  auto otlp = asMap(DefaultResource(kOTLP).attributes);
  EXPECT_EQ(otlp["k8s.namespace.name"], "ns");
  EXPECT_EQ(otlp["k8s.pod.name"], "pod");
  EXPECT_EQ(otlp["k8s.container.name"], "c");
  EXPECT_EQ(otlp.count("host.name"), 0u);
  // The metrics resource holds neither the Kubernetes attributes nor the host name.
  EXPECT_EQ(asMap(DefaultResource(kPrometheus).attributes),
            (std::map<std::string, std::string>{{"service.name", "morvex"},
                                                {"service.version", version::GetVersionString()},
                                                {"host.arch", "amd64"}}));
}

TEST(DefaultResource, EmptyKubernetesVariableMeansOutside) {
  auto vars = kTrio;
  vars["KUBERNETES_POD_NAME"] = "";
  Environment env(vars);
  EXPECT_FALSE(isK8s());
  EXPECT_EQ(asMap(DefaultResource(kOTLP).attributes).count("host.name"), 1u);
}

TEST(ProviderResource, EnvironmentMergedUnder) {
  struct Case {
    std::string resourceAttributes;
    std::string serviceName;
    std::map<std::string, std::string> added;  // besides the service's own
  };
  const Case cases[] = {
      {"service.name=x,team=blue", "", {{"team", "blue"}}},
      {" team = blue , zone=eu%2Dwest%201 ", "", {{"team", "blue"}, {"zone", "eu-west 1"}}},
      {"broken,=novalue,bad=%zz,ok=1", "", {{"ok", "1"}}},
      {"host.arch=arm64,a=1,a=2", "other", {{"a", "2"}}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    Environment env(
        {{"OTEL_RESOURCE_ATTRIBUTES", c.resourceAttributes}, {"OTEL_SERVICE_NAME", c.serviceName}});
    auto got = asMap(providerResource(kOTLP).attributes);
    auto want = asMap(DefaultResource(kOTLP).attributes);
    want.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(got, want) << c.resourceAttributes;
    EXPECT_EQ(got["service.name"], "morvex");
  }
}

TEST(MergeUnder, KeepsBaseOrderAndAppendsNewKeys) {
  Resource base{{{"a", std::string("1")}, {"b", std::string("2")}}, "url"};
  Resource r = mergeUnder(base, {{"b", std::string("x")}, {"c", std::string("3")}});
  ASSERT_EQ(r.attributes.size(), 3u);
  EXPECT_EQ(r.attributes[1].value, platform::telemetry::AttributeValue(std::string("2")));
  EXPECT_EQ(r.attributes[2].key, "c");
  EXPECT_EQ(r.schemaURL, "url");
}

}  // namespace
}  // namespace morvex::internal::attributes
