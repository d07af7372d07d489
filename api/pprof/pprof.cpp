#include "api/pprof/pprof.h"

#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>
#include <absl/time/clock.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <gperftools/profiler.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/json/writer.h"

#ifdef MORVEX_HAVE_TCMALLOC
#include <gperftools/malloc_extension.h>
#endif

namespace morvex::api::pprof {

namespace httpx = platform::httpx;

namespace {

constexpr std::string_view kPrefix = "/debug/pprof/";
constexpr int64_t kDefaultProfileSeconds = 30;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> commandLine() {
  std::vector<std::string> args;
  const std::string raw = readFile("/proc/self/cmdline");
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void text(httpx::Response& res, int status, std::string body) {
  res.status = status;
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.body = std::move(body);
}

// The value of `key` in the request's query ("" when absent).
std::string queryValue(const httpx::Request& req, std::string_view key) {
  const size_t q = req.target.find('?');
  if (q == std::string::npos) return "";
  for (absl::string_view pair : absl::StrSplit(req.target.substr(q + 1), '&')) {
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == absl::string_view(key.data(), key.size())) {
      return eq == absl::string_view::npos ? "" : std::string(pair.substr(eq + 1));
    }
  }
  return "";
}

std::string rawQuery(const httpx::Request& req) {
  const size_t q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
}

void index(httpx::Request&, httpx::Response& res) {
  std::string body =
      "<html><head><title>/debug/pprof/</title></head><body>\n"
      "/debug/pprof/<br>\n<br>\nProfiles:<br>\n<ul>\n"
      "<li><a href=\"cmdline\">cmdline</a>: the command line of this process</li>\n"
      "<li><a href=\"profile?seconds=30\">profile</a>: a CPU profile over ?seconds (default "
      "30)</li>\n"
      "<li><a href=\"symbol\">symbol</a>: program counters to symbol names</li>\n";
  if (heapProfileOffered()) {
    body += "<li><a href=\"heap\">heap</a>: a sample of the live heap</li>\n";
  }
  body += "<li><a href=\"/debug/vars\">/debug/vars</a>: exported variables</li>\n";
  body += "</ul>\n</body></html>\n";
  res.status = 200;
  res.setHeader("Content-Type", "text/html; charset=utf-8");
  res.body = std::move(body);
}

void cmdline(httpx::Request&, httpx::Response& res) {
  std::string body;
  for (const std::string& arg : commandLine()) absl::StrAppend(&body, arg, "\n");
  text(res, 200, std::move(body));
}

// One CPU profile at a time.
std::mutex profileMu;

void profile(httpx::Request& req, httpx::Response& res) {
  int64_t seconds = 0;
  if (!absl::SimpleAtoi(queryValue(req, "seconds"), &seconds) || seconds <= 0) {
    seconds = kDefaultProfileSeconds;
  }
  std::unique_lock lock(profileMu, std::try_to_lock);
  ProfilerState state{};
  ProfilerGetCurrentState(&state);
  if (!lock.owns_lock() || state.enabled) {
    text(res, 500, "Could not enable CPU profiling: cpu profiling already in use\n");
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string path = absl::StrCat(tmp && *tmp ? tmp : "/tmp", "/kvj-cpu-XXXXXX");
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    text(res, 500, "Could not enable CPU profiling: cannot create a temporary file\n");
    return;
  }
  ::close(fd);
  if (!ProfilerStart(path.c_str())) {
    ::unlink(path.c_str());
    text(res, 500, "Could not enable CPU profiling: the profiler did not start\n");
    return;
  }
  req.ctx.waitUntil(absl::Now() + absl::Seconds(seconds));
  ProfilerStop();
  std::string data = readFile(path);
  ::unlink(path.c_str());
  res.status = 200;
  res.setHeader("Content-Type", "application/octet-stream");
  res.setHeader("Content-Disposition", "attachment; filename=\"profile\"");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.body = std::move(data);
}

std::string symbolName(uint64_t pc) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(static_cast<uintptr_t>(pc)), &info) == 0 ||
      info.dli_sname == nullptr) {
    return "";
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : info.dli_sname;
  std::free(demangled);
  return name;
}

void symbol(httpx::Request& req, httpx::Response& res) {
  std::string body = "num_symbols: 1\n";
  const std::string words = req.method == "POST" ? req.body : rawQuery(req);
  for (absl::string_view word : absl::StrSplit(words, '+')) {
    uint64_t pc = 0;
    const std::string w(word);
    char* end = nullptr;
    errno = 0;
    pc = std::strtoull(w.c_str(), &end, 0);
    if (w.empty() || errno != 0 || end != w.c_str() + w.size() || pc == 0) continue;
    const std::string name = symbolName(pc);
    if (name.empty()) continue;
    absl::StrAppend(&body, "0x", absl::Hex(pc), "\t", name, "\n");
  }
  text(res, 200, std::move(body));
}

void heap(httpx::Request&, httpx::Response& res) {
#ifdef MORVEX_HAVE_TCMALLOC
  std::string sample;
  MallocExtension::instance()->GetHeapSample(&sample);
  res.status = 200;
  res.setHeader("Content-Type", "application/octet-stream");
  res.setHeader("Content-Disposition", "attachment; filename=\"heap\"");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.body = std::move(sample);
#else
  text(res, 404, "Unknown profile\n");
#endif
}

// Allocator figures in bytes.
void memstats(platform::json::Writer& w) {
  w.beginObject();
#ifdef MORVEX_HAVE_TCMALLOC
  const char* properties[][2] = {
      {"allocated_bytes", "generic.current_allocated_bytes"},
      {"heap_bytes", "generic.heap_size"},
      {"free_bytes", "tcmalloc.pageheap_free_bytes"},
      {"unmapped_bytes", "tcmalloc.pageheap_unmapped_bytes"},
  };
  for (const auto& [key, property] : properties) {
    size_t v = 0;
    MallocExtension::instance()->GetNumericProperty(property, &v);
    w.key(key);
    w.number(static_cast<uint64_t>(v));
  }
#else
  const struct mallinfo2 mi = mallinfo2();
  w.key("allocated_bytes");
  w.number(static_cast<uint64_t>(mi.uordblks + mi.hblkhd));
  w.key("heap_bytes");
  w.number(static_cast<uint64_t>(mi.arena + mi.hblkhd));
  w.key("free_bytes");
  w.number(static_cast<uint64_t>(mi.fordblks));
  w.key("mmap_bytes");
  w.number(static_cast<uint64_t>(mi.hblkhd));
#endif
  w.endObject();
}

void vars(httpx::Request&, httpx::Response& res) {
  std::string body;
  platform::json::Writer w(body);
  w.beginObject();
  w.key("cmdline");
  w.beginArray();
  for (const std::string& arg : commandLine()) w.string(arg);
  w.endArray();
  w.key("memstats");
  memstats(w);
  w.endObject();
  body.push_back('\n');
  res.status = 200;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.body = std::move(body);
}

}  // namespace

bool heapProfileOffered() {
#ifdef MORVEX_HAVE_TCMALLOC
  static const bool offered = [] {
    const char* v = std::getenv("TCMALLOC_SAMPLE_PARAMETER");
    int64_t n = 0;
    return v && absl::SimpleAtoi(v, &n) && n > 0;
  }();
  return offered;
#else
  return false;
#endif
}

httpx::Handler defaultHandler() {
  return [](httpx::Request& req, httpx::Response& res) {
    const std::string& path = req.path;
    if (path == "/debug/vars") return vars(req, res);
    if (path.rfind(kPrefix, 0) != 0) return text(res, 404, "404 page not found\n");
    const std::string name = path.substr(kPrefix.size());
    if (name.empty()) return index(req, res);
    if (name == "cmdline") return cmdline(req, res);
    if (name == "profile") return profile(req, res);
    if (name == "symbol") return symbol(req, res);
    if (name == "heap" && heapProfileOffered()) return heap(req, res);
    text(res, 404, "Unknown profile\n");
  };
}

}  // namespace morvex::api::pprof
