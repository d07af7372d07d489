// Detectors that ask the Kubernetes API.
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_split.h>

#include "platform/json/parser_pool.h"
#include "platform/kube/kube.h"
#include "platform/processors/resource_detection/detector_kit.h"

namespace platform::processors::resource_detection {

namespace {

kube::APIConfig apiConfig(const KubeDetector& cfg) {
  kube::APIConfig a;
  a.auth_type = cfg.auth_type;
  a.context = cfg.context;
  a.kube_config_path = cfg.kube_config_path;
  return a;
}

class NodeDetector : public Detector {
 public:
  NodeDetector(const KubeDetector& cfg, kube::Client client)
      : cfg_(cfg), client_(std::move(client)) {}
  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::node(), cfg_.resource_attributes);
    const std::string node = env(cfg_.node_from_env_var.c_str());
    if (node.empty()) {
      return errors::make(
          "node name can't be found. Check the readme on how to set the required env variable");
    }
    auto body = client_.get(ctx, "/api/v1/nodes/" + kube::queryEscape(node));
    if (!body.ok()) return errors::wrap("failed getting k8s node UID", body.error());
    auto parser = json::acquireParser();
    simdjson::dom::element doc, meta;
    if (parser->parse(*body).get(doc) || doc["metadata"].get(meta)) {
      return errors::make("failed getting k8s node UID: unexpected answer");
    }
    b.str("k8s.node.name", node);
    b.str("k8s.node.uid", member(meta, "uid"));
    return b.emit();
  }

 private:
  KubeDetector cfg_;
  kube::Client client_;
};

class KubeadmDetector : public Detector {
 public:
  KubeadmDetector(const KubeDetector& cfg, kube::Client client)
      : cfg_(cfg), client_(std::move(client)) {}
  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::kubeadm(), cfg_.resource_attributes);
    auto parser = json::acquireParser();
    if (b.enabled("k8s.cluster.name")) {
      auto body = client_.get(ctx, "/api/v1/namespaces/kube-system/configmaps/kubeadm-config");
      if (!body.ok()) return errors::wrap("failed getting cluster name", body.error());
      simdjson::dom::element doc, data;
      std::string_view conf;
      if (parser->parse(*body).get(doc) || doc["data"].get(data) ||
          data["ClusterConfiguration"].get(conf)) {
        return errors::make("failed getting cluster name: no ClusterConfiguration");
      }
      const std::string confText(conf);
      for (absl::string_view line : absl::StrSplit(confText, '\n')) {
        line = absl::StripAsciiWhitespace(line);
        if (absl::StartsWith(line, "clusterName:")) {
          b.str("k8s.cluster.name", std::string(absl::StripAsciiWhitespace(line.substr(12))));
        }
      }
    }
    if (b.enabled("k8s.cluster.uid")) {
      auto body = client_.get(ctx, "/api/v1/namespaces/kube-system");
      if (!body.ok()) return errors::wrap("failed getting cluster UID", body.error());
      simdjson::dom::element doc, meta;
      if (parser->parse(*body).get(doc) || doc["metadata"].get(meta)) {
        return errors::make("failed getting cluster UID: unexpected answer");
      }
      b.str("k8s.cluster.uid", member(meta, "uid"));
    }
    return b.emit();
  }

 private:
  KubeDetector cfg_;
  kube::Client client_;
};

class OpenShiftDetector_ : public Detector {
 public:
  explicit OpenShiftDetector_(const OpenShiftDetector& cfg) : cfg_(cfg) {}
  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::openShift(), cfg_.resource_attributes);
    kube::Connection conn;
    conn.server = cfg_.address;
    if (conn.server.empty()) {
      const std::string host = env("KUBERNETES_SERVICE_HOST"),
                        port = env("KUBERNETES_SERVICE_PORT");
      if (!host.empty() && !port.empty()) conn.server = "https://" + host + ":" + port;
    }
    conn.bearerToken = cfg_.token;
    if (conn.bearerToken.empty()) {
      if (auto t = readFile(std::string(kube::kServiceAccountDir) + "/token")) {
        conn.bearerToken = std::string(absl::StripAsciiWhitespace(*t));
      }
    }
    conn.tls = std::make_shared<httpclient::TLSSettings>();
    if (auto ca = readFile(std::string(kube::kServiceAccountDir) + "/ca.crt"))
      conn.tls->caPem = *ca;
    if (conn.server.empty()) {
      return errors::make("failed to fetch OpenShift infrastructure: no API address");
    }
    kube::Client client(std::move(conn));
    auto body = client.get(ctx, "/apis/config.openshift.io/v1/infrastructures/cluster");
    if (!body.ok()) return errors::wrap("failed to fetch OpenShift infrastructure", body.error());
    auto parser = json::acquireParser();
    simdjson::dom::element doc, status, ps;
    if (parser->parse(*body).get(doc) || doc["status"].get(status)) {
      return errors::make("failed to fetch OpenShift infrastructure: unexpected answer");
    }
    b.str("k8s.cluster.name", member(status, "infrastructureName"));
    if (!status["platformStatus"].get(ps)) {
      const std::string type = member(ps, "type");
      std::string provider = absl::AsciiStrToLower(type);
      if (type == "IBMCloud") provider = "ibm_cloud";
      if (!provider.empty()) {
        b.str("cloud.provider", provider);
        b.str("cloud.platform", provider + "_openshift");
      }
      simdjson::dom::element platform;
      if (!ps[absl::AsciiStrToLower(type)].get(platform)) {
        if (auto region = member(platform, "region"); !region.empty()) {
          b.str("cloud.region", region);
        }
      }
    }
    return b.emit();
  }

 private:
  OpenShiftDetector cfg_;
};

Result<kube::Client> kubeClient(const KubeDetector& k, absl::Duration timeout) {
  auto conn = kube::connect(apiConfig(k));
  if (!conn.ok()) return conn.error();
  return kube::Client(std::move(*conn), timeout);
}

}  // namespace

Result<std::unique_ptr<Detector>> newOpenShiftDetector(const OpenShiftDetector& cfg) {
  return checked("openshift", attributes::openShift(), cfg.resource_attributes,
                 std::make_unique<OpenShiftDetector_>(cfg));
}

Result<std::unique_ptr<Detector>> newNodeDetector(std::string_view name, const KubeDetector& cfg,
                                                  absl::Duration timeout) {
  if (Error e = checkToggles(name, attributes::node(), cfg.resource_attributes)) return e;
  auto client = kubeClient(cfg, timeout);
  if (!client.ok()) return client.error();
  return std::unique_ptr<Detector>(std::make_unique<NodeDetector>(cfg, std::move(*client)));
}

Result<std::unique_ptr<Detector>> newKubeadmDetector(const KubeDetector& cfg,
                                                     absl::Duration timeout) {
  if (Error e = checkToggles("kubeadm", attributes::kubeadm(), cfg.resource_attributes)) return e;
  auto client = kubeClient(cfg, timeout);
  if (!client.ok()) return client.error();
  return std::unique_ptr<Detector>(std::make_unique<KubeadmDetector>(cfg, std::move(*client)));
}

}  // namespace platform::processors::resource_detection
