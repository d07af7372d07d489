#include "platform/semver/semver.h"

#include <charconv>

namespace platform::semver {
namespace {

std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Dot-separated identifiers of letters, digits and hyphens, none empty.
bool validIdentifiers(std::string_view s, bool numbersWithoutLeadingZero) {
  for (std::string_view id : splitDots(s)) {
    if (id.empty()) return false;
    for (char c : id) {
      bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (numbersWithoutLeadingZero && allDigits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

int compareIdentifier(std::string_view a, std::string_view b) {
  bool an = allDigits(a);
  bool bn = allDigits(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (an != bn) return an ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int comparePrerelease(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // a release sorts above its pre-releases
  if (b.empty()) return -1;
  std::vector<std::string_view> as = splitDots(a);
  std::vector<std::string_view> bs = splitDots(b);
  for (size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    if (int c = compareIdentifier(as[i], bs[i]); c != 0) return c;
  }
  if (as.size() == bs.size()) return 0;
  return as.size() < bs.size() ? -1 : 1;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  Version v;
  v.original_ = std::string(text);
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    v.metadata_ = std::string(rest.substr(plus + 1));
    if (!validIdentifiers(v.metadata_, false)) return errInvalidVersion;
    rest = rest.substr(0, plus);
  }
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    v.prerelease_ = std::string(rest.substr(dash + 1));
    if (!validIdentifiers(v.prerelease_, true)) return errInvalidVersion;
    rest = rest.substr(0, dash);
  }
  std::vector<std::string_view> numbers = splitDots(rest);
  v.numbers_.resize(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    std::string_view n = numbers[i];
    if (!allDigits(n)) return errInvalidVersion;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v.numbers_[i]);
    if (ec != std::errc() || end != n.data() + n.size()) return errInvalidVersion;
  }
  return v;
}

int Version::compare(const Version& o) const {
  // Number by number; the shorter list's missing numbers count as 0.
  for (size_t i = 0; i < numbers_.size() || i < o.numbers_.size(); ++i) {
    const uint64_t a = number(i);
    const uint64_t b = o.number(i);
    if (a != b) return a < b ? -1 : 1;
  }
  return comparePrerelease(prerelease_, o.prerelease_);
}

}  // namespace platform::semver
