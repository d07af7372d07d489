#include "platform/processors/k8s_attributes/processor.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_replace.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/pdata/scratch.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::processors::k8s_attributes {

namespace {

// "<name>-<suffix>" -> "<name>", when there is a suffix.
std::string trimSuffix(const std::string& name) {
  const size_t dash = name.rfind('-');
  return dash == std::string::npos ? "" : name.substr(0, dash);
}

std::string key(const std::string& ns, const std::string& name) { return ns + "/" + name; }

const Owner* ownerOf(const Object& o, std::string_view kind) {
  for (const auto& w : o.owners) {
    if (w.kind == kind) return &w;
  }
  return nullptr;
}

std::string selectorOf(const std::vector<FieldFilterConfig>& filters, bool labels) {
  std::string out;
  for (const auto& f : filters) {
    if (!out.empty()) out += ",";
    if (f.op == "not-equals") {
      out += f.key + "!=" + f.value;
    } else if (labels && f.op == "exists") {
      out += f.key;
    } else if (labels && f.op == "does-not-exist") {
      out += "!" + f.key;
    } else {
      out += f.key + "=" + f.value;
    }
  }
  return out;
}

}  // namespace

Result<std::shared_ptr<k8sAttributesProcessor>> k8sAttributesProcessor::create(const Config& cfg,
                                                                               log::Logger logger) {
  auto p = std::make_shared<k8sAttributesProcessor>();
  p->cfg_ = cfg;
  p->logger_ = std::move(logger);
  // Config::Validate refuses names outside supportedMetadata().
  for (const auto& m : cfg.extract.metadata) {
    if (supportedMetadata().count(m)) p->metadata_.push_back(m);
  }
  auto rules = [&](const std::vector<FieldExtractConfig>& in, bool labels,
                   std::vector<FieldRule>& out) -> Error {
    for (const auto& r : in) {
      FieldRule f{r.tag_name, r.key, nullptr, r.from.empty() ? "pod" : r.from};
      if (!r.key_regex.empty()) {
        auto re = strings::compileGoRegexp("^(?:" + r.key_regex + ")$");
        if (!re.ok()) return errors::make("error parsing regexp: " + re.error().text());
        f.keyRegex = std::move(*re);
      }
      // Without a tag name a key-regex rule names each attribute after the key it matched.
      if (f.tagName.empty()) {
        f.tagName =
            "k8s." + f.from + (labels ? ".labels." : ".annotations.") + (f.keyRegex ? "$0" : f.key);
      }
      out.push_back(std::move(f));
    }
    return {};
  };
  if (Error e = rules(cfg.extract.labels, true, p->labels_)) return e;
  if (Error e = rules(cfg.extract.annotations, false, p->annotations_)) return e;
  std::vector<ExcludePodConfig> excludes = cfg.exclude.pods;
  if (excludes.empty()) excludes = ExcludeConfig().pods;
  for (const auto& x : excludes) {
    auto re = strings::compileGoRegexp(x.name);
    if (!re.ok()) return errors::make("error parsing regexp: " + re.error().text());
    p->exclude_.push_back(std::move(*re));
  }
  // A pod identifier holds at most four values.
  for (const auto& a : cfg.pod_association) {
    if (a.sources.size() > 4) {
      return errors::make("too many association sources. limit is 4");
    }
  }
  p->node_ = cfg.filter.node;
  if (!cfg.filter.node_from_env_var.empty()) {
    const char* v = std::getenv(cfg.filter.node_from_env_var.c_str());
    p->node_ = v ? v : "";
  }
  const std::string& auth = cfg.auth_type;
  if (auth != "none" && auth != "serviceAccount" && auth != "kubeConfig" && auth != "tls") {
    return errors::make("invalid authType for kubernetes: " + auth);
  }
  if (cfg.kube_api_qps < 0) return errors::make("kube_api_qps must be greater than 0");
  if (cfg.kube_api_burst < 0) return errors::make("kube_api_burst must be greater than 0");
  if (!cfg.passthrough) {
    kube::APIConfig api;
    api.auth_type = cfg.auth_type;
    api.context = cfg.context;
    api.kube_config_path = cfg.kube_config_path;
    auto conn = kube::connect(api);
    if (!conn.ok()) return conn.error();
    p->client_.emplace(std::move(*conn), absl::Seconds(30));
  }
  return p;
}

k8sAttributesProcessor::~k8sAttributesProcessor() {
  if (thread_.joinable()) {
    listing_.cancel();
    cv_.notify_all();
    thread_.join();
  }
}

Error k8sAttributesProcessor::listAll(const RequestContext& ctx, Cluster& out) const {
  const std::string& ns = cfg_.filter.namespace_;
  std::vector<FieldFilterConfig> fieldFilters = cfg_.filter.fields;
  if (!node_.empty()) fieldFilters.insert(fieldFilters.begin(), {"spec.nodeName", node_, "equals"});
  auto body =
      client_->get(ctx, kube::listPath("/api/v1", "pods", ns, selectorOf(fieldFilters, false),
                                       selectorOf(cfg_.filter.labels, true)));
  if (!body.ok()) return body.error();
  auto pods = kube::parseList(*body);
  if (!pods.ok()) return pods.error();
  for (auto& p : *pods) {
    bool excluded = false;
    for (const auto& re : exclude_) excluded = excluded || strings::partialMatch(p.name, *re);
    if (!excluded) out.pods.push_back(std::move(p));
  }
  auto needs = [&](std::string_view field, std::string_view from) {
    if (std::find(metadata_.begin(), metadata_.end(), field) != metadata_.end()) return true;
    for (const auto* rules : {&labels_, &annotations_}) {
      for (const auto& r : *rules) {
        if (r.from == from) return true;
      }
    }
    return false;
  };
  auto listInto = [&](const std::string& path, std::map<std::string, Object>& into,
                      bool namespaced) -> Error {
    auto b = client_->get(ctx, path);
    if (!b.ok()) return b.error();
    auto items = kube::parseList(*b);
    if (!items.ok()) return items.error();
    for (auto& o : *items) {
      into[namespaced ? key(o.ns, o.name) : o.name] = static_cast<Object>(o);
    }
    return {};
  };
  if (needs("k8s.cluster.uid", "namespace")) {
    if (Error e = listInto("/api/v1/namespaces", out.namespaces, false)) return e;
  }
  if (needs("k8s.node.uid", "node")) {
    if (Error e = listInto("/api/v1/nodes", out.nodes, false)) return e;
  }
  const bool deployment = needs("k8s.deployment.name", "deployment") ||
                          needs("k8s.deployment.uid", "") || needs("k8s.replicaset.uid", "") ||
                          needs("k8s.replicaset.name", "") || needs("service.name", "");
  if (deployment && !cfg_.extract.deployment_name_from_replicaset) {
    if (Error e = listInto(kube::listPath("/apis/apps/v1", "replicasets", ns, "", ""),
                           out.replicaSets, true)) {
      return e;
    }
  }
  if (needs("", "statefulset")) {
    if (Error e = listInto(kube::listPath("/apis/apps/v1", "statefulsets", ns, "", ""),
                           out.statefulSets, true)) {
      return e;
    }
  }
  if (needs("", "daemonset")) {
    if (Error e = listInto(kube::listPath("/apis/apps/v1", "daemonsets", ns, "", ""),
                           out.daemonSets, true)) {
      return e;
    }
  }
  if (needs("k8s.cronjob.uid", "job")) {
    if (Error e = listInto(kube::listPath("/apis/batch/v1", "jobs", ns, "", ""), out.jobs, true))
      return e;
  }
  if (needs("k8s.deployment.uid", "deployment")) {
    if (Error e = listInto(kube::listPath("/apis/apps/v1", "deployments", ns, "", ""),
                           out.deployments, true)) {
      return e;
    }
  }
  return {};
}

void k8sAttributesProcessor::run() {
  // Listing is tried again until it succeeds or the processor shuts down, as a watch would.
  while (!listing_.err()) {
    Cluster c;
    Error e = listAll(listing_, c);
    if (!e) {
      std::lock_guard lock(mu_);
      cluster_ = std::move(c);
      synced_ = true;
      cv_.notify_all();
      return;
    }
    logger_.error("failed to list Kubernetes objects", {log::err(e)});
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(500));
  }
}

Error k8sAttributesProcessor::start(const RequestContext&, component::ComponentHost&) {
  if (!client_) return {};
  listing_ = RequestContext::background().withCancel();
  thread_ = std::thread([this] { run(); });
  if (cfg_.wait_for_metadata) {
    std::unique_lock lock(mu_);
    const auto deadline = std::chrono::steady_clock::now() +
                          absl::ToChronoNanoseconds(cfg_.wait_for_metadata_timeout);
    if (!cv_.wait_until(lock, deadline, [&] { return synced_; })) {
      return errors::make("failed to wait for caches to sync");
    }
  }
  return {};
}

Error k8sAttributesProcessor::shutdown(const RequestContext&) {
  listing_.cancel();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  return {};
}

PodIdentifier k8sAttributesProcessor::identify(const pdata::AttributeMap& attrs) const {
  auto str = [&](std::string_view k) -> std::string {
    const pdata::AnyValue* v = attrs.get(k);
    return v && v->value_case() == pdata::AnyValue::kStringValue ? std::string(v->string_value())
                                                                 : std::string();
  };
  if (cfg_.pod_association.empty()) {
    // Without rules: the pod IP attribute, an "ip" attribute, the connection, an IP host name.
    for (const char* k : {"k8s.pod.ip", "ip"}) {
      if (auto v = str(k); !v.empty()) return {{"connection", v}};
    }
    const std::string host = str("host.name");
    in6_addr a6;
    in_addr a4;
    if (!host.empty() && (inet_pton(AF_INET, host.c_str(), &a4) == 1 ||
                          inet_pton(AF_INET6, host.c_str(), &a6) == 1)) {
      return {{"connection", host}};
    }
    return {};
  }
  for (const auto& rule : cfg_.pod_association) {
    PodIdentifier id;
    for (const auto& s : rule.sources) {
      // No client address reaches this service, so a connection source never has a value.
      const std::string v = s.from == "connection" ? "" : str(s.name);
      if (v.empty()) {
        id.clear();
        break;
      }
      id.emplace_back(s.from == "connection" ? "connection" : s.name, v);
    }
    if (!id.empty()) return id;
  }
  return {};
}

const Pod* k8sAttributesProcessor::findPod(const PodIdentifier& id) const {
  if (id.empty()) return nullptr;
  auto valueOf = [this](const Pod& p, const std::string& source, const std::string& want) {
    // The pod's address is not indexed for pods on the host's network.
    if (source == "connection" || source == "k8s.pod.ip" || source == "host.name") {
      return !p.hostNetwork && p.ip == want;
    }
    if (source == "k8s.pod.name") return p.name == want;
    if (source == "k8s.namespace.name") return p.ns == want;
    if (source == "k8s.pod.uid") return p.uid == want;
    if (source == "container.id") {
      for (const auto& c : p.containers) {
        for (const auto& [restarts, run] : c.runs) {
          if (run.id == want) return true;
        }
      }
      return false;
    }
    // Any other name: an attribute the extraction rules give the pod.
    pdata::Scratch<pdata::Resource> extracted;
    pdata::AttributeMap attrs(extracted->mutable_attributes());
    addPodAttributes(p, attrs);
    const pdata::AnyValue* v = attrs.get(source);
    return v != nullptr && v->value_case() == pdata::AnyValue::kStringValue &&
           v->string_value() == want;
  };
  const Pod* found = nullptr;
  for (const auto& p : cluster_.pods) {
    bool all = true;
    for (const auto& [source, v] : id) all = all && valueOf(p, source, v);
    // The pod listed last wins, as the newest object does in a watch.
    if (all) found = &p;
  }
  return found;
}

void k8sAttributesProcessor::addFieldRules(const std::vector<FieldRule>& rules, bool labels,
                                           const std::string& from, const Object& obj,
                                           pdata::AttributeMap& attrs) const {
  const auto& values = labels ? obj.labels : obj.annotations;
  for (const auto& r : rules) {
    if (r.from != from) continue;
    if (!r.keyRegex) {
      auto it = values.find(r.key);
      if (it != values.end() && !attrs.get(r.tagName)) attrs.putStr(r.tagName, it->second);
      continue;
    }
    for (const auto& [k, v] : values) {
      std::string tag;
      re2::StringPiece groups[4];
      const int n = std::min(4, r.keyRegex->NumberOfCapturingGroups() + 1);
      if (!strings::match(*r.keyRegex, k, 0, k.size(), re2::RE2::ANCHOR_BOTH, groups, n)) continue;
      tag.clear();
      r.keyRegex->Rewrite(
          &tag,
          absl::StrReplaceAll(r.tagName,
                              {{"$0", "\\0"}, {"$1", "\\1"}, {"$2", "\\2"}, {"$3", "\\3"}}),
          groups, n);
      if (!attrs.get(tag)) attrs.putStr(tag, v);
    }
  }
}

void k8sAttributesProcessor::addPodAttributes(const Pod& pod, pdata::AttributeMap& attrs) const {
  auto put = [&](const std::string& k, const std::string& v) {
    if (!v.empty() && wants(k) && !attrs.get(k)) attrs.putStr(k, v);
  };
  put("k8s.pod.name", pod.name);
  put("k8s.pod.uid", pod.uid);
  put("k8s.pod.start_time", pod.creationTimestamp);
  put("k8s.pod.hostname", pod.hostname);
  put("k8s.pod.ip", pod.ip);
  put("k8s.namespace.name", pod.ns);
  put("k8s.node.name", pod.nodeName);
  std::string deploymentName;
  if (const Owner* rs = ownerOf(pod, "ReplicaSet")) {
    put("k8s.replicaset.name", rs->name);
    put("k8s.replicaset.uid", rs->uid);
    std::string deployment;
    std::string deploymentUID;
    if (cfg_.extract.deployment_name_from_replicaset) {
      deployment = trimSuffix(rs->name);
    } else if (auto it = cluster_.replicaSets.find(key(pod.ns, rs->name));
               it != cluster_.replicaSets.end()) {
      if (const Owner* d = ownerOf(it->second, "Deployment")) {
        deployment = d->name;
        deploymentUID = d->uid;
      }
    }
    deploymentName = deployment;
    put("k8s.deployment.name", deployment);
    put("k8s.deployment.uid", deploymentUID);
    if (auto it = cluster_.deployments.find(key(pod.ns, deployment));
        it != cluster_.deployments.end()) {
      addFieldRules(labels_, true, "deployment", it->second, attrs);
      addFieldRules(annotations_, false, "deployment", it->second, attrs);
    }
  }
  // The labels and annotations of the workload that owns the pod.
  auto workloadRules = [&](const Owner* o, const std::map<std::string, Object>& listed,
                           const std::string& from) {
    if (auto it = listed.find(key(pod.ns, o->name)); it != listed.end()) {
      addFieldRules(labels_, true, from, it->second, attrs);
      addFieldRules(annotations_, false, from, it->second, attrs);
    }
  };
  std::string cronJob;
  if (const Owner* o = ownerOf(pod, "StatefulSet")) {
    put("k8s.statefulset.name", o->name);
    put("k8s.statefulset.uid", o->uid);
    workloadRules(o, cluster_.statefulSets, "statefulset");
  }
  if (const Owner* o = ownerOf(pod, "DaemonSet")) {
    put("k8s.daemonset.name", o->name);
    put("k8s.daemonset.uid", o->uid);
    workloadRules(o, cluster_.daemonSets, "daemonset");
  }
  if (const Owner* o = ownerOf(pod, "Job")) {
    put("k8s.job.name", o->name);
    put("k8s.job.uid", o->uid);
    workloadRules(o, cluster_.jobs, "job");
    // A job a cron job made is named after it with a numeric suffix.
    const std::string cron = trimSuffix(o->name);
    const std::string suffix = o->name.substr(cron.size() + (cron.empty() ? 0 : 1));
    if (!cron.empty() && !suffix.empty() && std::all_of(suffix.begin(), suffix.end(), ::isdigit)) {
      cronJob = cron;
      put("k8s.cronjob.name", cron);
    }
    if (auto it = cluster_.jobs.find(key(pod.ns, o->name)); it != cluster_.jobs.end()) {
      if (const Owner* c = ownerOf(it->second, "CronJob")) put("k8s.cronjob.uid", c->uid);
    }
  }
  if (auto it = cluster_.nodes.find(pod.nodeName); it != cluster_.nodes.end()) {
    put("k8s.node.uid", it->second.uid);
    addFieldRules(labels_, true, "node", it->second, attrs);
    addFieldRules(annotations_, false, "node", it->second, attrs);
  }
  if (auto it = cluster_.namespaces.find("kube-system"); it != cluster_.namespaces.end()) {
    put("k8s.cluster.uid", it->second.uid);
  }
  if (cfg_.extract.otel_annotations) {
    // resource.opentelemetry.io/<name> annotations, then the well-known app labels (the instance
    // label before the name label).
    const std::string prefix = "resource.opentelemetry.io/";
    for (const auto& [k, v] : pod.annotations) {
      if (absl::StartsWith(k, prefix) && k.size() > prefix.size()) {
        const std::string name = k.substr(prefix.size());
        if (!attrs.get(name)) attrs.putStr(name, v);
      }
    }
    for (const auto& [label, attr] :
         {std::pair<const char*, const char*>{"app.kubernetes.io/instance", "service.name"},
          {"app.kubernetes.io/name", "service.name"},
          {"app.kubernetes.io/version", "service.version"}}) {
      auto it = pod.labels.find(label);
      if (it != pod.labels.end() && !attrs.get(attr)) attrs.putStr(attr, it->second);
    }
  }
  put("service.namespace", pod.ns);
  if (wants("service.name")) {
    // The name of the nearest workload, else the pod's.
    std::string name = pod.name;
    const Owner* rs = ownerOf(pod, "ReplicaSet");
    for (const std::string& n :
         {deploymentName, rs ? rs->name : std::string(),
          ownerOf(pod, "StatefulSet") ? ownerOf(pod, "StatefulSet")->name : std::string(),
          ownerOf(pod, "DaemonSet") ? ownerOf(pod, "DaemonSet")->name : std::string(), cronJob,
          ownerOf(pod, "Job") ? ownerOf(pod, "Job")->name : std::string()}) {
      if (!n.empty()) {
        name = n;
        break;
      }
    }
    put("service.name", name);
  }
  addFieldRules(labels_, true, "pod", pod, attrs);
  addFieldRules(annotations_, false, "pod", pod, attrs);
}

bool k8sAttributesProcessor::wants(std::string_view field) const {
  return std::find(metadata_.begin(), metadata_.end(), field) != metadata_.end();
}

void k8sAttributesProcessor::addContainerAttributes(const Pod& pod,
                                                    pdata::AttributeMap& attrs) const {
  auto str = [&](std::string_view k) -> std::string {
    const pdata::AnyValue* v = attrs.get(k);
    return v && v->value_case() == pdata::AnyValue::kStringValue ? std::string(v->string_value())
                                                                 : std::string();
  };
  const std::string name = str("k8s.container.name");
  const std::string id = str("container.id");
  const Container* found = nullptr;
  for (const auto& c : pod.containers) {
    if (!name.empty()) {
      if (c.name == name) found = &c;
    } else if (!id.empty()) {
      for (const auto& [restarts, run] : c.runs) {
        if (run.id == id) found = &c;
      }
    }
  }
  if (found == nullptr) return;
  auto put = [&](std::string_view k, const std::string& v) {
    if (!v.empty() && wants(k) && !attrs.get(k)) attrs.putStr(k, v);
  };
  put("k8s.container.name", found->name);
  put("container.image.name", found->imageName);
  put("container.image.tag", found->imageTag);
  put("service.instance.id", pod.ns + "." + pod.name + "." + found->name);
  put("service.version", found->imageTag);
  // The run named by the restart count, else the latest one.
  const ContainerRun* run = nullptr;
  if (const pdata::AnyValue* rc = attrs.get("k8s.container.restart_count")) {
    int64_t n = -1;
    if (rc->value_case() == pdata::AnyValue::kIntValue) n = rc->int_value();
    if (rc->value_case() == pdata::AnyValue::kStringValue) {
      n = std::strtoll(std::string(rc->string_value()).c_str(), nullptr, 10);
    }
    if (auto it = found->runs.find(n); it != found->runs.end()) run = &it->second;
  } else if (!found->runs.empty()) {
    run = &found->runs.rbegin()->second;
  }
  if (run == nullptr) return;
  put("container.id", run->id);
  if (!run->repoDigest.empty() && wants("container.image.repo_digests") &&
      !attrs.get("container.image.repo_digests")) {
    attrs.put("container.image.repo_digests")
        ->mutable_array_value()
        ->add_values()
        ->set_string_value(run->repoDigest);
  }
}

void k8sAttributesProcessor::enrich(pdata::AttributeMap attrs) const {
  const PodIdentifier id = identify(attrs);
  for (const auto& [source, v] : id) {
    if (source == "connection" && !attrs.get("k8s.pod.ip")) attrs.putStr("k8s.pod.ip", v);
  }
  if (!client_ || !synced_) return;
  if (const Pod* pod = findPod(id)) {
    addPodAttributes(*pod, attrs);
    addContainerAttributes(*pod, attrs);
  }
  // The namespace's labels and annotations follow the resource's namespace, matched or not.
  const pdata::AnyValue* ns = attrs.get("k8s.namespace.name");
  if (ns == nullptr || ns->value_case() != pdata::AnyValue::kStringValue) return;
  if (auto it = cluster_.namespaces.find(std::string(ns->string_value()));
      it != cluster_.namespaces.end()) {
    addFieldRules(labels_, true, "namespace", it->second, attrs);
    addFieldRules(annotations_, false, "namespace", it->second, attrs);
  }
}

}  // namespace platform::processors::k8s_attributes
