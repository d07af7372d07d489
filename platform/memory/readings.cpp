#include "platform/memory/readings.h"

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of what is allocated.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/memory/tcmalloc_weak.h"

namespace platform::memory {

size_t allocatedBytes() {
  size_t bytes = 0;
  if (MallocExtension_GetNumericProperty != nullptr) {
    return MallocExtension_GetNumericProperty("generic.current_allocated_bytes", &bytes) != 0
               ? bytes
               : 0;
  }
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

size_t residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  if (got != 2) return 0;
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

namespace {

// The first line of a file; none when it cannot be read.
std::optional<std::string> firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

// A limit file's value: a number of bytes; none for "max", anything else or no file.
std::optional<size_t> limitIn(const std::string& path) {
  const auto line = firstLine(path);
  if (!line || line->empty() || line->find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  try {
    return static_cast<size_t>(std::stoull(*line));
  } catch (...) {
    return std::nullopt;  // beyond 64 bits: no limit
  }
}

// The smallest `file` of the groups from `mount + path` up to `mount`.
std::optional<size_t> smallestUp(const std::string& mount, std::string path,
                                 const std::string& file) {
  std::optional<size_t> smallest;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string dir = path == "/" ? mount : mount + path;
    if (const auto limit = limitIn(dir + "/" + file); limit && (!smallest || *limit < *smallest)) {
      smallest = limit;
    }
    if (path == "/" || path.empty()) return smallest;
    const size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
}

size_t machineMemory(const std::string& proc) {
  std::ifstream in(proc + "/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    unsigned long long kib = 0;
    if (fields >> key >> kib && key == "MemTotal:") return static_cast<size_t>(kib) * 1024;
  }
  return 0;
}

}  // namespace

size_t availableMemory(std::string_view proc, std::string_view sys) {
  const std::string procRoot(proc);
  const std::string cgroups = std::string(sys) + "/fs/cgroup";
  std::optional<size_t> smallest;
  const auto take = [&](std::optional<size_t> limit) {
    if (limit && (!smallest || *limit < *smallest)) smallest = limit;
  };
  std::ifstream groups(procRoot + "/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // hierarchy-ID:controller-list:path
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path.front() != '/') continue;
    if (id == "0" && controllers.empty()) {
      take(smallestUp(cgroups, path, "memory.max"));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory") take(smallestUp(cgroups + "/memory", path, "memory.limit_in_bytes"));
    }
  }
  const size_t machine = machineMemory(procRoot);
  if (!smallest || (machine != 0 && machine < *smallest)) return machine;
  return *smallest;
}

}  // namespace platform::memory
