#include "platform/processors/redaction/url_sanitizer.h"

#include <array>

#include "platform/pdata/attributes.h"

namespace platform::processors::redaction {

namespace {

constexpr char kSeparator = '/';
constexpr char kReplacement = '*';
constexpr int kMaxSegments = 10;
// A run of this many consonants in a row does not occur in words used for routes.
constexpr size_t kConsonantRun = 6;

constexpr std::array<bool, 256> validChars() {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (char c : {'-', '_', '.', ' '}) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kValid = validChars();

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isVowel(char c) {
  switch (c | 0x20) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
    case 'y':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool looksRandom(std::string_view segment) {
  size_t run = 0;
  for (char c : segment) {
    run = isLetter(c) && !isVowel(c) ? run + 1 : 0;
    if (run >= kConsonantRun) return true;
  }
  return false;
}

// One pass over the bytes: a segment is copied while its characters are valid; a segment with an
// invalid character (other than a single one in second place, as in "v1") or one that reads as
// random is written as a single "*".
std::string clusterUrl(std::string_view url) {
  std::string p(url);
  size_t kept = 0;     // end of the finished output
  size_t pending = 0;  // end of the segment being copied
  bool replace = false;
  bool grace = true;
  int segments = 0;
  auto finishSegment = [&] {
    if (replace) {
      p[kept++] = kReplacement;
    } else if (pending > kept) {
      if (looksRandom(std::string_view(p).substr(kept, pending - kept))) {
        p[kept++] = kReplacement;
      } else {
        kept = pending;
      }
    }
  };
  for (char c : url) {
    if (c == '?' || c == '#') break;
    if (c == kSeparator) {
      ++segments;
      finishSegment();
      if (segments >= kMaxSegments) {
        replace = false;
        pending = kept;
        break;
      }
      p[kept++] = c;
      pending = kept;
      replace = false;
      grace = true;
    } else if (!replace) {
      p[pending++] = c;
      if (!kValid[static_cast<unsigned char>(c)]) {
        if (grace && pending - kept == 2) {
          grace = false;
          continue;
        }
        replace = true;
      }
    }
  }
  finishSegment();
  p.resize(kept);
  return p;
}

std::string UrlClusterer::sanitizeAttribute(const std::string& value,
                                            const std::string& key) const {
  if (value.empty() || attributes_.find(key) == attributes_.end()) return value;
  return clusterUrl(value);
}

namespace {

// Every segment replaced: the name would say nothing any more.
bool fullyReplaced(std::string_view s) {
  bool star = false;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(kSeparator, start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view seg = s.substr(start, end - start);
    if (seg == "*") {
      star = true;
    } else if (!seg.empty()) {
      return false;
    }
    start = end + 1;
  }
  return star;
}

constexpr std::string_view kHttpKeys[] = {"http.route",
                                          "http.request.method",
                                          "http.request.method_original",
                                          "http.response.status_code",
                                          "url.full",
                                          "http.scheme",
                                          "http.target",
                                          "http.method",
                                          "http.url"};

}  // namespace

bool UrlClusterer::sanitizeSpanName(const pdata::Span& span, std::string* out) const {
  if (span.kind() != pdata::Span::SPAN_KIND_CLIENT &&
      span.kind() != pdata::Span::SPAN_KIND_SERVER) {
    return false;
  }
  const std::string name(span.name());
  if (name.find(kSeparator) == std::string::npos) {
    bool http = false;
    for (const auto& kv : span.attributes()) {
      for (std::string_view k : kHttpKeys) http = http || kv.key() == k;
    }
    if (!http) return false;
  }
  std::string clustered = clusterUrl(name);
  if (clustered == name || fullyReplaced(clustered)) return false;
  *out = std::move(clustered);
  return true;
}

}  // namespace platform::processors::redaction
