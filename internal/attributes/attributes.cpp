#include "internal/attributes/attributes.h"

#include <absl/strings/ascii.h>
#include <absl/strings/str_split.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "version/version.h"

namespace morvex::internal::attributes {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

struct K8sVariable {
  const char* variable;
  const char* attribute;
};

constexpr K8sVariable kK8sVariables[] = {
    {"KUBERNETES_NAMESPACE_NAME", "k8s.namespace.name"},
    {"KUBERNETES_POD_NAME", "k8s.pod.name"},
    {"KUBERNETES_CONTAINER_NAME", "k8s.container.name"},
};

// The processor architecture in OpenTelemetry's naming.
constexpr const char* hostArch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm32";
#elif defined(__powerpc64__)
  return "ppc64";
#elif defined(__s390x__)
  return "s390x";
#else
  return "";
#endif
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `s`; false when an escape is malformed.
bool percentDecode(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return false;
    const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

void setAttribute(Attributes& attrs, std::string key, std::string value) {
  for (Attribute& a : attrs) {
    if (a.key == key) {
      a.value = std::move(value);
      return;
    }
  }
  attrs.push_back({std::move(key), std::move(value)});
}

}  // namespace

bool isK8s() {
  for (const K8sVariable& k : kK8sVariables) {
    if (env(k.variable).empty()) return false;
  }
  return true;
}

Attributes hostAttributes() {
  char host[256] = {};
  std::string name;
  if (gethostname(host, sizeof(host) - 1) == 0) name = host;
  return {{"host.name", name}};
}

Attributes k8sAttributes(std::string_view pType) {
  Attributes out;
  if (pType == kPrometheus) return out;
  for (const K8sVariable& k : kK8sVariables) {
    std::string v = env(k.variable);
    if (!v.empty()) out.push_back({k.attribute, std::move(v)});
  }
  return out;
}

Resource DefaultResource(std::string_view pType) {
  Resource r;
  r.schemaURL = std::string(kSchemaURL);
  r.attributes = {
      {"service.name", std::string("morvex")},
      {"service.version", version::GetVersionString()},
      {"host.arch", std::string(hostArch())},
  };
  const Attributes extra = isK8s() ? k8sAttributes(pType) : hostAttributes();
  r.attributes.insert(r.attributes.end(), extra.begin(), extra.end());
  return r;
}

Attributes environmentAttributes() {
  Attributes out;
  const std::string raw = env("OTEL_RESOURCE_ATTRIBUTES");
  for (absl::string_view member : absl::StrSplit(raw, ',')) {
    member = absl::StripAsciiWhitespace(member);
    if (member.empty()) continue;
    const size_t eq = member.find('=');
    if (eq == absl::string_view::npos) continue;
    const std::string key(absl::StripAsciiWhitespace(member.substr(0, eq)));
    std::string value;
    const absl::string_view rawValue = absl::StripAsciiWhitespace(member.substr(eq + 1));
    if (key.empty() || !percentDecode(std::string_view(rawValue.data(), rawValue.size()), value)) {
      continue;
    }
    setAttribute(out, key, std::move(value));
  }
  const std::string serviceName = env("OTEL_SERVICE_NAME");
  if (!serviceName.empty()) setAttribute(out, "service.name", serviceName);
  return out;
}

Resource mergeUnder(Resource base, const Attributes& under) {
  std::set<std::string, std::less<>> keys;
  for (const Attribute& a : base.attributes) keys.insert(a.key);
  for (const Attribute& a : under) {
    if (keys.insert(a.key).second) base.attributes.push_back(a);
  }
  return base;
}

Resource providerResource(std::string_view pType) {
  return mergeUnder(DefaultResource(pType), environmentAttributes());
}

}  // namespace morvex::internal::attributes
