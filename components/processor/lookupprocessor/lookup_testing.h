// Helpers shared by this package's tests: a clock the test moves, a logger that keeps its lines,
// and a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/processor/lookupprocessor/source.h"
#include "platform/clock/clocktest/fake_clock.h"
#include "platform/log/log.h"

namespace morvex::components::lookupprocessor::testing {

// The shared clock that tests move by hand.
using platform::clock::clocktest::FakeClock;

// A debug-level logger whose lines stay in memory.
struct Logs {
  std::shared_ptr<platform::log::MemorySink> sink = std::make_shared<platform::log::MemorySink>();
  platform::log::Logger logger = platform::log::Logger::create(platform::log::Level::Debug, sink);

  // The lines holding `needle`.
  std::vector<std::string> with(const std::string& needle) const {
    std::vector<std::string> out;
    for (const auto& l : sink->lines())
      if (l.find(needle) != std::string::npos) out.push_back(l);
    return out;
  }
  std::string all() const {
    std::string out;
    for (const auto& l : sink->lines()) out += l;
    return out;
  }
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "/lookupXXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Writes `contents` to the file `name` in the folder; its path.
  std::string write(const std::string& name, const std::string& contents) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << contents;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The fields as "name=value" texts in name order.
inline std::vector<std::string> fieldTexts(const FieldMap& m) {
  std::vector<std::string> out;
  for (const auto& [n, v] : m) out.push_back(n + "=" + v);
  std::sort(out.begin(), out.end());
  return out;
}

// What `src` answers for `key`: its fields as "name=value" in name order, blank-separated, or the
// error's text.
inline std::string lookupText(LookupSource& src, const std::string& key,
                              const RequestContext& ctx = RequestContext::background()) {
  auto r = src.Lookup(ctx, key);
  if (!r.ok()) return r.error().text();
  std::string out;
  for (const auto& t : fieldTexts(**r)) {
    if (!out.empty()) out.push_back(' ');
    out += t;
  }
  return out;
}

}  // namespace morvex::components::lookupprocessor::testing
