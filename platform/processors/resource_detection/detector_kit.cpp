#include "platform/processors/resource_detection/detector_kit.h"

#include <absl/strings/str_join.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::processors::resource_detection {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Error checkToggles(std::string_view block, const AttributeTable& table,
                   const ResourceAttributes& toggles) {
  std::vector<std::string> unknown;
  for (const auto& [name, t] : toggles) {
    bool known = false;
    for (const auto& a : table) known = known || a.name == name;
    if (!known) unknown.push_back(name);
  }
  if (unknown.empty()) return {};
  return errors::make("decoding failed due to the following error(s):\n\n'" + std::string(block) +
                      ".resource_attributes' has invalid keys: " + absl::StrJoin(unknown, ", "));
}

std::string member(simdjson::dom::element doc, std::string_view key) {
  simdjson::dom::element v;
  if (doc[key].get(v)) return "";
  std::string_view s;
  if (!v.get(s)) return std::string(s);
  int64_t i;
  if (!v.get(i)) return std::to_string(i);
  uint64_t u;
  if (!v.get(u)) return std::to_string(u);
  return "";
}

Result<httpclient::Response> fetch(const RequestContext& ctx, httpclient::Request req) {
  req.maxBody = size_t{4} << 20;
  auto r = httpclient::send(ctx, req);
  if (!r.ok()) return r.error();
  if (r->truncated) return errors::make("the answer of " + req.url + " is too large");
  return r;
}

}  // namespace platform::processors::resource_detection
