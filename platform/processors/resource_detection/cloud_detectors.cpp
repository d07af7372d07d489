// Detectors that ask a cloud's metadata service.
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_split.h>

#include "platform/json/parser_pool.h"
#include "platform/processors/resource_detection/detector_kit.h"

namespace platform::processors::resource_detection {

namespace {

class CloudDetector : public Detector {
 public:
  CloudDetector(std::string name, CloudProbe probe, bool failOnMissing,
                const ResourceAttributes& toggles, log::Logger logger)
      : name_(std::move(name)),
        probe_(std::move(probe)),
        failOnMissing_(failOnMissing),
        toggles_(toggles),
        logger_(std::move(logger)) {}

  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::cloudProbe(), toggles_);
    if (probe_.gateVar != nullptr && env(probe_.gateVar).empty()) {
      logger_.debug("not running on " + name_ + ", no attributes detected");
      return b.emit();
    }
    httpclient::Request req;
    req.method = probe_.method;
    req.url = probe_.url;
    req.headers = probe_.headers;
    auto r = fetch(ctx, req);
    Error failed;
    if (!r.ok()) {
      failed = r.error();
    } else if (r->status < 200 || r->status > 299) {
      failed = errors::make(probe_.method + " \"" + probe_.url + "\": status " +
                            std::to_string(r->status));
    }
    if (failed) {
      if (failOnMissing_) return errors::wrap(name_ + " metadata unavailable", failed);
      logger_.warn(name_ + " metadata unavailable", {log::err(failed)});
      return b.emit();
    }
    b.str("cloud.provider", probe_.provider);
    if (!probe_.platform.empty()) b.str("cloud.platform", probe_.platform);
    return b.emit();
  }

 protected:
  std::string name_;
  CloudProbe probe_;
  bool failOnMissing_;
  ResourceAttributes toggles_;
  log::Logger logger_;
};

// The instance metadata service of EC2 (IMDSv2, falling back to v1 when no token is given).
class EC2Detector_ : public Detector {
 public:
  EC2Detector_(const EC2Detector& cfg, log::Logger logger)
      : cfg_(cfg), logger_(std::move(logger)) {}

  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::ec2(), cfg_.resource_attributes);
    std::string base = env("AWS_EC2_METADATA_SERVICE_ENDPOINT");
    if (base.empty()) base = "http://169.254.169.254";
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<std::pair<std::string, std::string>> headers;
    httpclient::Request tokenReq;
    tokenReq.method = "PUT";
    tokenReq.url = base + "/latest/api/token";
    tokenReq.headers = {{"X-aws-ec2-metadata-token-ttl-seconds", "60"}};
    if (auto t = fetch(ctx, tokenReq); t.ok() && t->status == 200) {
      headers.emplace_back("X-aws-ec2-metadata-token", t->body);
    }
    httpclient::Request doc;
    doc.url = base + "/latest/dynamic/instance-identity/document";
    doc.headers = headers;
    auto r = fetch(ctx, doc);
    Error failed;
    if (!r.ok()) {
      failed = r.error();
    } else if (r->status != 200) {
      failed = errors::make("EC2MetadataError: status " + std::to_string(r->status));
    }
    if (failed) {
      if (cfg_.fail_on_missing_metadata) {
        return errors::wrap("failed to get EC2 instance metadata", failed);
      }
      logger_.warn("EC2 metadata endpoint unavailable", {log::err(failed)});
      return b.emit();
    }
    auto parser = json::acquireParser();
    simdjson::dom::element d;
    if (parser->parse(r->body).get(d)) {
      return errors::make("failed getting identity document: invalid JSON");
    }
    httpclient::Request host;
    host.url = base + "/latest/meta-data/hostname";
    host.headers = headers;
    auto h = fetch(ctx, host);
    if (!h.ok() || h->status != 200) {
      return errors::make("failed getting hostname: " +
                          (h.ok() ? "status " + std::to_string(h->status) : h.error().text()));
    }
    b.str("cloud.provider", "aws");
    b.str("cloud.platform", "aws_ec2");
    b.str("cloud.region", member(d, "region"));
    b.str("cloud.account.id", member(d, "accountId"));
    b.str("cloud.availability_zone", member(d, "availabilityZone"));
    b.str("host.id", member(d, "instanceId"));
    b.str("host.image.id", member(d, "imageId"));
    b.str("host.type", member(d, "instanceType"));
    b.str("host.name", h->body);
    return b.emit(kSchemaURL);
  }

 private:
  EC2Detector cfg_;
  log::Logger logger_;
};

// Google Compute Engine: the metadata server answers only there; elsewhere nothing is found.
class GCPDetector : public Detector {
 public:
  GCPDetector(const LabelsDetector& cfg, log::Logger logger)
      : cfg_(cfg), logger_(std::move(logger)) {}

  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::gcp(), cfg_.resource_attributes);
    std::string host = env("GCE_METADATA_HOST");
    if (host.empty()) host = "metadata.google.internal";
    const std::string base = "http://" + host + "/computeMetadata/v1/";
    auto get = [&](const std::string& path) -> Result<std::string> {
      httpclient::Request req;
      req.url = base + path;
      req.headers = {{"Metadata-Flavor", "Google"}};
      auto r = fetch(ctx, req);
      if (!r.ok()) return r.error();
      if (r->status != 200) return errors::make("metadata: status " + std::to_string(r->status));
      return r->body;
    };
    auto id = get("instance/id");
    if (!id.ok()) {
      logger_.debug("not running on GCP", {log::err(id.error())});
      return b.emit();
    }
    auto project = get("project/project-id");
    auto zone = get("instance/zone");
    auto name = get("instance/name");
    auto type = get("instance/machine-type");
    if (!project.ok()) return project.error();
    if (!zone.ok()) return zone.error();
    const std::string z = zone->substr(zone->rfind('/') + 1);
    b.str("cloud.provider", "gcp");
    b.str("cloud.platform", "gcp_compute_engine");
    b.str("cloud.account.id", *project);
    b.str("cloud.availability_zone", z);
    b.str("cloud.region", z.substr(0, z.rfind('-')));
    b.str("host.id", *id);
    if (name.ok()) b.str("host.name", *name);
    if (type.ok()) b.str("host.type", type->substr(type->rfind('/') + 1));
    return b.emit(kSchemaURL);
  }

 private:
  LabelsDetector cfg_;
  log::Logger logger_;
};

// Amazon ECS: the task metadata endpoint named by the container's environment.
class ECSDetector : public Detector {
 public:
  ECSDetector(const BasicDetector& cfg, log::Logger logger)
      : cfg_(cfg), logger_(std::move(logger)) {}

  Result<Detected> detect(const RequestContext& ctx) override {
    Builder b(attributes::ecs(), cfg_.resource_attributes);
    std::string uri = env("ECS_CONTAINER_METADATA_URI_V4");
    if (uri.empty()) uri = env("ECS_CONTAINER_METADATA_URI");
    if (uri.empty()) {
      logger_.debug("ECS metadata endpoint not found, no attributes detected");
      return b.emit();
    }
    httpclient::Request req;
    req.url = uri + "/task";
    auto r = fetch(ctx, req);
    if (!r.ok()) return errors::wrap("failed to fetch task metadata", r.error());
    auto parser = json::acquireParser();
    simdjson::dom::element task;
    if (r->status != 200 || parser->parse(r->body).get(task)) {
      return errors::make("failed to fetch task metadata: status " + std::to_string(r->status));
    }
    const std::string arn = member(task, "TaskARN");
    std::vector<std::string> parts = absl::StrSplit(arn, ':');
    b.str("cloud.provider", "aws");
    b.str("cloud.platform", "aws_ecs");
    b.str("aws.ecs.task.arn", arn);
    b.str("aws.ecs.task.family", member(task, "Family"));
    b.str("aws.ecs.task.revision", member(task, "Revision"));
    std::string cluster = member(task, "Cluster");
    if (cluster.rfind("arn:", 0) != 0 && parts.size() > 4) {
      cluster = "arn:aws:ecs:" + parts[3] + ":" + parts[4] + ":cluster/" + cluster;
    }
    b.str("aws.ecs.cluster.arn", cluster);
    if (parts.size() > 4) {
      b.str("cloud.region", parts[3]);
      b.str("cloud.account.id", parts[4]);
    }
    if (auto az = member(task, "AvailabilityZone"); !az.empty()) {
      b.str("cloud.availability_zone", az);
    }
    if (auto lt = member(task, "LaunchType"); !lt.empty()) {
      b.str("aws.ecs.launchtype", absl::AsciiStrToLower(lt));
    }
    return b.emit();
  }

 private:
  BasicDetector cfg_;
  log::Logger logger_;
};

}  // namespace

Result<std::unique_ptr<Detector>> newEC2Detector(const EC2Detector& cfg,
                                                 const log::Logger& logger) {
  return checked("ec2", attributes::ec2(), cfg.resource_attributes,
                 std::make_unique<EC2Detector_>(cfg, logger));
}

std::unique_ptr<Detector> newGCPDetector(const LabelsDetector& cfg, const log::Logger& logger) {
  return std::make_unique<GCPDetector>(cfg, logger);
}

std::unique_ptr<Detector> newECSDetector(const BasicDetector& cfg, const log::Logger& logger) {
  return std::make_unique<ECSDetector>(cfg, logger);
}

std::unique_ptr<Detector> newCloudDetector(std::string name, CloudProbe probe, bool failOnMissing,
                                           const ResourceAttributes& toggles,
                                           const log::Logger& logger) {
  return std::make_unique<CloudDetector>(std::move(name), std::move(probe), failOnMissing, toggles,
                                         logger);
}

}  // namespace platform::processors::resource_detection
