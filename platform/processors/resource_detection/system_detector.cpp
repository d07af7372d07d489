// The system detector: the host's name, id, interfaces and addresses, its operating system and
// its CPU.
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_split.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <map>
#include <set>

#include "platform/processors/resource_detection/detector_kit.h"

namespace platform::processors::resource_detection {

namespace {

Result<std::string> osHostname() {
  char buf[256] = {0};
  if (::gethostname(buf, sizeof(buf) - 1) != 0) {
    return errors::make("failed getting OS hostname: gethostname failed");
  }
  return std::string(buf);
}

// The canonical name of the host name: the hosts file and the resolver's canonical name.
Result<std::string> fqdn() {
  auto host = osHostname();
  if (!host.ok()) return errors::wrap("getFQDN failed getting FQDN", host.error());
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host->c_str(), nullptr, &hints, &res); rc != 0 || res == nullptr) {
    return errors::make("getFQDN failed getting FQDN: lookup " + *host + ": " +
                        (rc != 0 ? gai_strerror(rc) : "no such host"));
  }
  std::string name = res->ai_canonname ? res->ai_canonname : *host;
  ::freeaddrinfo(res);
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

Result<std::string> cname() {
  auto name = fqdn();
  if (!name.ok()) return errors::make("lookupCNAME failed to get CNAME: " + name.error().text());
  return *name;
}

// A reverse lookup of the host's first address.
Result<std::string> reverseLookup() {
  auto host = osHostname();
  if (!host.ok()) return host.error();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host->c_str(), nullptr, &hints, &res); rc != 0 || res == nullptr) {
    return errors::make("reverseLookupHost failed to lookup host: lookup " + *host + ": " +
                        (rc != 0 ? gai_strerror(rc) : "no such host"));
  }
  char name[NI_MAXHOST] = {0};
  const int rc =
      ::getnameinfo(res->ai_addr, res->ai_addrlen, name, sizeof(name), nullptr, 0, NI_NAMEREQD);
  ::freeaddrinfo(res);
  if (rc != 0) {
    return errors::make(std::string("reverseLookupHost failed to lookup host: ") +
                        gai_strerror(rc));
  }
  std::string out = name;
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// The machine id of the host, as the system's init writes it.
Result<std::string> hostID() {
  for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (auto s = readFile(p)) {
      std::string id(absl::StripAsciiWhitespace(*s));
      if (!id.empty()) return id;
    }
  }
  return errors::make(
      "failed getting host ID: host id not found in /etc/machine-id or "
      "/var/lib/dbus/machine-id");
}

// Architecture names as the conventions spell them.
std::string hostArch(const std::string& machine) {
  static const std::map<std::string, std::string> names = {
      {"x86_64", "amd64"}, {"aarch64", "arm64"}, {"armv7l", "arm32"}, {"i386", "x86"},
      {"i686", "x86"},     {"ppc64le", "ppc64"}, {"ppc64", "ppc64"},  {"s390x", "s390x"}};
  auto it = names.find(machine);
  return it != names.end() ? it->second : machine;
}

// The key=value lines of /etc/os-release.
std::map<std::string, std::string> osRelease() {
  std::map<std::string, std::string> out;
  auto s = readFile("/etc/os-release");
  if (!s) s = readFile("/usr/lib/os-release");
  if (!s) return out;
  for (absl::string_view line : absl::StrSplit(*s, '\n')) {
    const size_t eq = line.find('=');
    if (eq == absl::string_view::npos) continue;
    std::string v(line.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
    out[std::string(line.substr(0, eq))] = v;
  }
  return out;
}

struct CPUInfo {
  std::string vendor, family, model, modelName, stepping;
  int64_t cacheKB = -1;
};

CPUInfo firstCPU() {
  CPUInfo c;
  auto s = readFile("/proc/cpuinfo");
  if (!s) return c;
  for (absl::string_view line : absl::StrSplit(*s, '\n')) {
    if (line.empty()) break;  // the first processor only
    const size_t colon = line.find(':');
    if (colon == absl::string_view::npos) continue;
    const std::string key(absl::StripAsciiWhitespace(line.substr(0, colon)));
    const std::string v(absl::StripAsciiWhitespace(line.substr(colon + 1)));
    if (key == "vendor_id") c.vendor = v;
    if (key == "cpu family") c.family = v;
    if (key == "model") c.model = v;
    if (key == "model name") c.modelName = v;
    if (key == "stepping") c.stepping = v;
    if (key == "cache size") c.cacheKB = std::atoll(v.c_str());
  }
  return c;
}

class SystemDetector_ : public Detector {
 public:
  explicit SystemDetector_(const SystemDetector& cfg, log::Logger logger)
      : cfg_(cfg), logger_(std::move(logger)) {
    if (cfg_.hostname_sources.empty()) cfg_.hostname_sources = {"dns", "os"};
  }

  Result<Detected> detect(const RequestContext&) override {
    Builder b(attributes::system(), cfg_.resource_attributes);
    utsname u{};
    ::uname(&u);
    std::string id;
    if (b.enabled("host.id")) {
      auto h = hostID();
      if (!h.ok()) return h.error();
      id = *h;
    }
    for (const auto& source : cfg_.hostname_sources) {
      Result<std::string> name =
          errors::make("hostname_sources contains invalid value: \"" + source + "\"");
      if (source == "os") {
        name = osHostname();
      } else if (source == "dns") {
        name = fqdn();
      } else if (source == "cname") {
        name = cname();
      } else if (source == "lookup") {
        name = reverseLookup();
      }
      if (!name.ok()) {
        logger_.debug(name.error().text());
        continue;
      }
      b.str("host.name", *name);
      b.str("os.type", "linux");
      if (!id.empty()) b.str("host.id", id);
      b.str("host.arch", hostArch(u.machine));
      const auto rel = osRelease();
      auto relValue = [&](const char* k) {
        auto it = rel.find(k);
        return it == rel.end() ? std::string() : it->second;
      };
      // "<PRETTY_NAME> (<sysname> <release> <version> <machine>)", as uname prints them.
      const std::string uname =
          std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
      b.str("os.description",
            relValue("PRETTY_NAME").empty() ? uname : relValue("PRETTY_NAME") + " (" + uname + ")");
      if (!relValue("NAME").empty()) b.str("os.name", relValue("NAME"));
      b.str("os.version", u.release);
      if (!relValue("BUILD_ID").empty()) b.str("os.build.id", relValue("BUILD_ID"));
      addCPU(b);
      addNetwork(b);
      return b.emit(kSchemaURL);
    }
    return errors::make("all hostname sources failed to get hostname");
  }

 private:
  static void addCPU(Builder& b) {
    const CPUInfo c = firstCPU();
    if (!c.vendor.empty()) b.str("host.cpu.vendor.id", c.vendor);
    if (!c.family.empty()) b.str("host.cpu.family", c.family);
    if (!c.model.empty()) b.str("host.cpu.model.id", c.model);
    if (!c.modelName.empty()) b.str("host.cpu.model.name", c.modelName);
    if (!c.stepping.empty()) b.str("host.cpu.stepping", c.stepping);
    if (c.cacheKB >= 0) b.integer("host.cpu.cache.l2.size", c.cacheKB);  // in KB
  }

  // Addresses and hardware addresses of the interfaces that are up, loopback left out.
  static void addNetwork(Builder& b) {
    if (!b.enabled("host.ip") && !b.enabled("host.mac") && !b.enabled("host.interface")) return;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return;
    std::vector<std::string> ips, macs, names;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
      const std::string name = a->ifa_name;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      char buf[NI_MAXHOST] = {0};
      const int fam = a->ifa_addr->sa_family;
      if (fam == AF_INET || fam == AF_INET6) {
        const socklen_t len = fam == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (::getnameinfo(a->ifa_addr, len, buf, sizeof(buf), nullptr, 0, NI_NUMERICHOST) == 0) {
          std::string ip = buf;
          if (const size_t pct = ip.find('%'); pct != std::string::npos) ip.resize(pct);
          ips.push_back(ip);
        }
      }
    }
    ::freeifaddrs(list);
    for (const auto& n : names) {
      auto mac = readFile("/sys/class/net/" + n + "/address");
      if (!mac) continue;
      std::string m(absl::StripAsciiWhitespace(*mac));
      if (m.empty() || m == "00:00:00:00:00:00") continue;
      for (char& ch : m) ch = ch == ':' ? '-' : static_cast<char>(absl::ascii_toupper(ch));
      macs.push_back(m);
    }
    b.strings("host.ip", ips);
    b.strings("host.mac", macs);
    b.strings("host.interface", names);
  }

  SystemDetector cfg_;
  log::Logger logger_;
};

}  // namespace

Result<std::unique_ptr<Detector>> newSystemDetector(const SystemDetector& cfg,
                                                    const log::Logger& logger) {
  return checked("system", attributes::system(), cfg.resource_attributes,
                 std::make_unique<SystemDetector_>(cfg, logger));
}

}  // namespace platform::processors::resource_detection
