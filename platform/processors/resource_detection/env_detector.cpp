// The env detector: the attributes OTEL_RESOURCE_ATTRIBUTES (or OTEL_RESOURCE) names.
#include <absl/strings/ascii.h>
#include <re2/re2.h>

#include "platform/processors/resource_detection/detector_kit.h"
#include "platform/strings/patterns.h"

namespace platform::processors::resource_detection {

namespace {

// Go's url.QueryUnescape.
Result<std::string> queryUnescape(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) {
        std::string_view bad = s.substr(i, std::min<size_t>(3, s.size() - i));
        return errors::make("invalid URL escape \"" + std::string(bad) + "\"");
      }
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

class EnvDetector : public Detector {
 public:
  Result<Detected> detect(const RequestContext&) override {
    Detected d;
    std::string labels(absl::StripAsciiWhitespace(env("OTEL_RESOURCE_ATTRIBUTES")));
    if (labels.empty()) labels = std::string(absl::StripAsciiWhitespace(env("OTEL_RESOURCE")));
    if (labels.empty()) return d;
    if (Error e = parseResourceAttributes(labels, *d.resource)) return e;
    return d;
  }
};

}  // namespace

Error parseResourceAttributes(std::string_view s, pdata::Resource& out) {
  static const re2::RE2 label(R"(\s*([[:ascii:]]{1,256}?)\s*=\s*([[:ascii:]]{0,256}?)\s*(?:,|$))");
  pdata::AttributeMap attrs(out.mutable_attributes());
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece m[3];
  size_t pos = 0;
  bool any = false;
  while (pos <= s.size() &&
         strings::match(label, input, pos, s.size(), re2::RE2::UNANCHORED, m, 3)) {
    const size_t start = static_cast<size_t>(m[0].data() - s.data());
    const size_t end = start + m[0].size();
    if (start != pos) {
      out.clear_attributes();
      return errors::make("invalid resource format, invalid text: \"" +
                          std::string(s.substr(pos, start - pos)) + "\"");
    }
    auto value = queryUnescape(std::string_view(m[2].data(), m[2].size()));
    if (!value.ok()) {
      out.clear_attributes();
      return errors::make("invalid resource format in attribute: \"" +
                          std::string(s.substr(start, end - start)) +
                          "\", err: " + value.error().text());
    }
    attrs.putStr(std::string_view(m[1].data(), m[1].size()), *value);
    any = true;
    if (end == pos && end == s.size()) break;
    pos = end;
    if (pos == s.size()) break;
  }
  if (!any) return errors::make("invalid resource format: \"" + std::string(s) + "\"");
  if (pos != s.size()) {
    out.clear_attributes();
    return errors::make("invalid resource format, invalid text: \"" + std::string(s.substr(pos)) +
                        "\"");
  }
  return {};
}

std::unique_ptr<Detector> newEnvDetector() { return std::make_unique<EnvDetector>(); }

}  // namespace platform::processors::resource_detection
