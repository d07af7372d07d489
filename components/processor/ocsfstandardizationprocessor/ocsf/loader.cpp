// The tokens and numbers of a release data file's lines, and the run of the loader over the file.
#include "components/processor/ocsfstandardizationprocessor/ocsf/loader.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "components/processor/ocsfstandardizationprocessor/ocsf/loader_internal.h"
#include "platform/strings/format.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

using platform::strings::quote;

// Splits a line into tokens; a token that starts with a double quote runs to the closing quote,
// with \" and \\ as escapes.
Result<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    if (isBlank(s[i])) {
      ++i;
      continue;
    }
    Token t;
    if (s[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i >= s.size() || (s[i] != '"' && s[i] != '\\')) {
            return errors::make("bad escape in quoted text (only \\\" and \\\\ are allowed)");
          }
          c = s[i++];
        }
        t.text.push_back(c);
      }
      if (!closed) return errors::make("quoted text is not closed");
      if (i < s.size() && !isBlank(s[i])) return errors::make("blank expected after quoted text");
    } else {
      while (i < s.size() && !isBlank(s[i])) t.text.push_back(s[i++]);
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<int64_t> parseNumber(std::string_view s) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// "0-6,99" into ranges.
Result<std::vector<std::pair<int64_t, int64_t>>> parseRanges(std::string_view s) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const auto bad = [&] { return errors::make("bad number list " + quote(s)); };
  if (s.empty()) return bad();
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string_view item =
        s.substr(start, comma == std::string_view::npos ? s.npos : comma - start);
    size_t dash = item.find('-');
    std::optional<int64_t> lo = parseNumber(item.substr(0, dash));
    std::optional<int64_t> hi =
        dash == std::string_view::npos ? lo : parseNumber(item.substr(dash + 1));
    if (!lo || !hi || *hi < *lo) return bad();
    out.emplace_back(*lo, *hi);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

constexpr size_t kMaxUids = 100000;

Result<std::vector<int64_t>> parseUids(std::string_view s) {
  auto ranges = parseRanges(s);
  if (!ranges.ok()) return ranges.error();
  std::vector<int64_t> out;
  for (auto [lo, hi] : *ranges) {
    if (static_cast<uint64_t>(hi - lo) >= kMaxUids || out.size() + (hi - lo) >= kMaxUids) {
      return errors::make("uid list " + quote(s) + " is too long");
    }
    for (int64_t u = lo; u <= hi; ++u) out.push_back(u);
  }
  std::sort(out.begin(), out.end());
  if (std::adjacent_find(out.begin(), out.end()) != out.end()) {
    return errors::make("uid list " + quote(s) + " names a uid twice");
  }
  return out;
}

bool isBaseType(std::string_view t) {
  return t == "string" || t == "integer" || t == "long" || t == "float" || t == "boolean" ||
         t == "timestamp" || t == "datetime";
}

Qualifier qualifierOf(ExpectKey key) {
  switch (key) {
    case kClassTypes:
    case kObjectTypes:
      return Qualifier::BaseType;
    case kClassProfiles:
    case kProfileClassReqs:
    case kProfileObjectReqs:
    case kProfileObjectTypes:
      return Qualifier::Profile;
    case kClassGroups:
    case kObjectGroups:
      return Qualifier::Group;
    case kClassesWith:
    case kObjectsWith:
      return Qualifier::Part;
    default:
      return Qualifier::None;
  }
}

ExpectKey expectKey(std::string_view name) {
  static constexpr std::pair<std::string_view, ExpectKey> kKeys[] = {
      {"patterns", kPatterns},
      {"profiles", kProfiles},
      {"classprofiles", kClassProfiles},
      {"classreqs", kClassReqs},
      {"objectreqs", kObjectReqs},
      {"profileclassreqs", kProfileClassReqs},
      {"profileobjectreqs", kProfileObjectReqs},
      {"classvalidators", kClassValidators},
      {"objectvalidators", kObjectValidators},
      {"profilevalidators", kProfileValidators},
      {"classtypes", kClassTypes},
      {"objecttypes", kObjectTypes},
      {"objectrequired", kObjectRequired},
      {"objectfields", kObjectFields},
      {"objectgroups", kObjectGroups},
      {"classrequired", kClassRequired},
      {"classfields", kClassFields},
      {"classgroups", kClassGroups},
      {"classeswith", kClassesWith},
      {"objectswith", kObjectsWith},
      {"profileobjecttypes", kProfileObjectTypes}};
  for (const auto& [n, k] : kKeys) {
    if (n == name) return k;
  }
  return kNoKey;
}

Result<std::unique_ptr<Schema>> loadSchema(std::string_view text, std::string_view source,
                                           std::string_view expectedVersion) {
  Loader loader(source, expectedVersion);
  return loader.run(text);
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
