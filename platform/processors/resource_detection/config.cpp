#include "platform/processors/resource_detection/config.h"

#include "platform/strings/format.h"

namespace platform::processors::resource_detection {

namespace attributes {

const AttributeTable& system() {
  static const AttributeTable t = {
      {"host.arch", false},
      {"host.cpu.cache.l2.size", false},
      {"host.cpu.family", false},
      {"host.cpu.model.id", false},
      {"host.cpu.model.name", false},
      {"host.cpu.stepping", false},
      {"host.cpu.vendor.id", false},
      {"host.id", false},
      {"host.interface", false},
      {"host.ip", false},
      {"host.mac", false},
      {"host.name", true},
      {"os.build.id", false},
      {"os.description", false},
      {"os.name", false},
      {"os.type", true},
      {"os.version", false},
  };
  return t;
}

const AttributeTable& docker() {
  static const AttributeTable t = {{"host.name", true}, {"os.type", true}};
  return t;
}

const AttributeTable& heroku() {
  static const AttributeTable t = {
      {"cloud.provider", true},
      {"heroku.app.id", true},
      {"heroku.dyno.id", true},
      {"heroku.release.commit", true},
      {"heroku.release.creation_timestamp", true},
      {"service.instance.id", true},
      {"service.name", true},
      {"service.version", true},
  };
  return t;
}

const AttributeTable& lambda() {
  static const AttributeTable t = {
      {"aws.log.group.names", true}, {"aws.log.stream.names", true},
      {"cloud.platform", true},      {"cloud.provider", true},
      {"cloud.region", true},        {"faas.instance", true},
      {"faas.max_memory", true},     {"faas.name", true},
      {"faas.version", true},
  };
  return t;
}

const AttributeTable& elasticBeanstalk() {
  static const AttributeTable t = {
      {"cloud.platform", true},      {"cloud.provider", true},  {"deployment.environment", true},
      {"service.instance.id", true}, {"service.version", true},
  };
  return t;
}

const AttributeTable& dynatrace() {
  static const AttributeTable t = {
      {"dt.entity.host", true}, {"host.name", true}, {"dt.smartscape.host", true}};
  return t;
}

const AttributeTable& consul() {
  static const AttributeTable t = {{"cloud.region", true}, {"host.id", true}, {"host.name", true}};
  return t;
}

const AttributeTable& ec2() {
  static const AttributeTable t = {
      {"cloud.account.id", true}, {"cloud.availability_zone", true},
      {"cloud.platform", true},   {"cloud.provider", true},
      {"cloud.region", true},     {"host.id", true},
      {"host.image.id", true},    {"host.name", true},
      {"host.type", true},
  };
  return t;
}

const AttributeTable& gcp() {
  static const AttributeTable t = {
      {"cloud.account.id", true}, {"cloud.availability_zone", true},
      {"cloud.platform", true},   {"cloud.provider", true},
      {"cloud.region", true},     {"host.id", true},
      {"host.name", true},        {"host.type", true},
  };
  return t;
}

const AttributeTable& ecs() {
  static const AttributeTable t = {
      {"aws.ecs.cluster.arn", true},     {"aws.ecs.launchtype", true},
      {"aws.ecs.task.arn", true},        {"aws.ecs.task.family", true},
      {"aws.ecs.task.revision", true},   {"cloud.account.id", true},
      {"cloud.availability_zone", true}, {"cloud.platform", true},
      {"cloud.provider", true},          {"cloud.region", true},
  };
  return t;
}

const AttributeTable& cloudProbe() {
  static const AttributeTable t = {{"cloud.platform", true}, {"cloud.provider", true}};
  return t;
}

const AttributeTable& openShift() {
  static const AttributeTable t = {{"cloud.platform", true},
                                   {"cloud.provider", true},
                                   {"cloud.region", true},
                                   {"k8s.cluster.name", true}};
  return t;
}

const AttributeTable& node() {
  static const AttributeTable t = {{"k8s.node.name", true}, {"k8s.node.uid", true}};
  return t;
}

const AttributeTable& kubeadm() {
  static const AttributeTable t = {{"k8s.cluster.name", true}, {"k8s.cluster.uid", true}};
  return t;
}

}  // namespace attributes

ResourceAttributes switches(const AttributeTable& table) {
  ResourceAttributes out;
  for (const auto& a : table) out[std::string(a.name)].enabled = a.enabled;
  return out;
}

Error Config::Validate() const {
  for (const auto& source : system.hostname_sources) {
    if (source != "dns" && source != "os" && source != "cname" && source != "lookup") {
      return errors::make("hostname_sources contains invalid value: " + strings::quote(source));
    }
  }
  return {};
}

}  // namespace platform::processors::resource_detection
