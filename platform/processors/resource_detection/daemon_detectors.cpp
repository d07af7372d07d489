// Detectors that ask a local daemon.
#include <absl/strings/ascii.h>

#include "platform/json/parser_pool.h"
#include "platform/kube/kube.h"
#include "platform/processors/resource_detection/detector_kit.h"

namespace platform::processors::resource_detection {

namespace {

class DockerDetector : public Detector {
 public:
  explicit DockerDetector(const BasicDetector& cfg) : cfg_(cfg) {}
  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::docker(), cfg_.resource_attributes);
    std::string socket = "/var/run/docker.sock";
    if (auto h = env("DOCKER_HOST"); h.rfind("unix://", 0) == 0) socket = h.substr(7);
    httpclient::Request req;
    req.url = "http://localhost/info";
    req.unixSocket = socket;
    auto r = fetch(ctx, req);
    if (!r.ok()) {
      return errors::make("failed getting OS type: Cannot connect to the Docker daemon at unix://" +
                          socket + ". Is the docker daemon running?");
    }
    auto parser = json::acquireParser();
    simdjson::dom::element doc;
    if (r->status != 200 || parser->parse(r->body).get(doc)) {
      return errors::make("failed getting OS type: unexpected answer from the Docker daemon");
    }
    b.str("host.name", member(doc, "Name"));
    b.str("os.type", absl::AsciiStrToLower(member(doc, "OSType")));
    return b.emit(kSchemaURL);
  }

 private:
  BasicDetector cfg_;
};

class ConsulDetector_ : public Detector {
 public:
  explicit ConsulDetector_(const ConsulDetector& cfg) : cfg_(cfg) {}
  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::consul(), cfg_.resource_attributes);
    std::string address = cfg_.address;
    if (address.empty()) address = env("CONSUL_HTTP_ADDR");
    if (address.empty()) address = "127.0.0.1:8500";
    if (address.find("://") == std::string::npos) address = "http://" + address;
    std::string token = cfg_.token;
    if (token.empty() && !cfg_.token_file.empty()) {
      auto t = readFile(cfg_.token_file);
      if (!t) return errors::make("failed to read consul token file " + cfg_.token_file);
      token = std::string(absl::StripAsciiWhitespace(*t));
    }
    if (token.empty()) token = env("CONSUL_HTTP_TOKEN");
    httpclient::Request req;
    req.url = address + "/v1/agent/self";
    if (!token.empty()) req.headers.emplace_back("X-Consul-Token", token);
    if (!cfg_.namespace_.empty()) req.url += "?ns=" + kube::queryEscape(cfg_.namespace_);
    auto r = fetch(ctx, req);
    if (!r.ok()) return errors::wrap("failed to get consul metadata", r.error());
    if (r->status != 200) {
      return errors::make("failed to get consul metadata: Unexpected response code: " +
                          std::to_string(r->status) + " (" + r->body + ")");
    }
    auto parser = json::acquireParser();
    simdjson::dom::element doc, config, meta;
    if (parser->parse(r->body).get(doc) || doc["Config"].get(config)) {
      return errors::make("failed to get consul metadata: unexpected answer");
    }
    b.str("host.name", member(config, "NodeName"));
    b.str("host.id", member(config, "NodeID"));
    b.str("cloud.region", cfg_.datacenter.empty() ? member(config, "Datacenter") : cfg_.datacenter);
    if (!doc["Meta"].get(meta) && meta.is_object()) {
      for (auto [k, v] : meta.get_object()) {
        std::string_view s;
        if (v.get(s)) continue;
        // Without an allow-list every key is taken.
        if (cfg_.meta.empty() || cfg_.meta.count(std::string(k))) b.extra(k, s);
      }
    }
    return b.emit();
  }

 private:
  ConsulDetector cfg_;
};

}  // namespace

Result<std::unique_ptr<Detector>> newDockerDetector(const BasicDetector& cfg) {
  return checked("docker", attributes::docker(), cfg.resource_attributes,
                 std::make_unique<DockerDetector>(cfg));
}

Result<std::unique_ptr<Detector>> newConsulDetector(const ConsulDetector& cfg) {
  return checked("consul", attributes::consul(), cfg.resource_attributes,
                 std::make_unique<ConsulDetector_>(cfg));
}

}  // namespace platform::processors::resource_detection
