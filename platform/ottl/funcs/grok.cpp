#include "platform/ottl/funcs/grok.h"

#include <absl/strings/str_cat.h>

#include "platform/ottl/funcs/patterns.h"
#include "platform/pdata/attributes.h"
#include "platform/strings/format.h"
#include "platform/strings/number.h"
#include "platform/strings/patterns.h"

namespace platform::ottl {

namespace embedded {
std::string_view grokPatterns();
}  // namespace embedded

namespace {

// Deepest nesting of pattern names, and the longest regex an expansion may give.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxExpanded = 1u << 20;

bool nameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!nameChar(c)) return false;
  }
  return true;
}

char typeCode(std::string_view type) {
  if (type == "int" || type == "long") return 'i';
  if (type == "float" || type == "double") return 'f';
  if (type == "bool" || type == "boolean") return 'b';
  return 's';
}

// Writes the regex of a grok text: pattern names expanded, every capture an unnamed group whose
// number is recorded.
class Expander {
 public:
  struct Capture {
    int group;
    std::string name;
    char type;
  };

  Expander(const GrokPatterns& patterns, bool namedOnly)
      : patterns_(patterns), namedOnly_(namedOnly) {}

  Error expand(std::string_view text, int depth) {
    if (depth > kMaxDepth) return errors::make("grok patterns are nested too deeply");
    for (size_t i = 0; i < text.size();) {
      if (out_.size() > kMaxExpanded) return errors::make("grok pattern expands too far");
      const char c = text[i];
      if (c == '\\') {
        out_.append(text.substr(i, 2));
        i += 2;
      } else if (c == '[') {
        i = copyClass(text, i);
      } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '{') {
        const size_t close = text.find('}', i + 2);
        if (close == std::string_view::npos) {
          out_.append(text.substr(i));
          break;
        }
        if (Error e = reference(text.substr(i + 2, close - i - 2), depth)) return e;
        i = close + 1;
      } else if (c == '(') {
        i = group(text, i);
      } else {
        out_.push_back(c);
        ++i;
      }
    }
    return {};
  }

  std::string& regex() { return out_; }
  std::vector<Capture>& captures() { return captures_; }

 private:
  // `%{SYNTAX}`, `%{SYNTAX:ID}`, `%{SYNTAX:ID:TYPE}`.
  Error reference(std::string_view inner, int depth) {
    const size_t c1 = inner.find(':');
    const std::string_view syntax = inner.substr(0, c1);
    std::string_view id, type;
    if (c1 != std::string_view::npos) {
      id = inner.substr(c1 + 1);
      const size_t c2 = id.find(':');
      if (c2 != std::string_view::npos) {
        type = id.substr(c2 + 1);
        id = id.substr(0, c2);
      }
    }
    const std::string* body = patterns_.find(syntax);
    if (body == nullptr) {
      return errors::make(absl::StrCat("grok pattern ", strings::quote(syntax), " not defined"));
    }
    const bool capture = !id.empty() || !namedOnly_;
    if (capture) {
      captures_.push_back({++groups_, std::string(id.empty() ? syntax : id), typeCode(type)});
      out_.push_back('(');
    } else {
      out_.append("(?:");
    }
    if (Error e = expand(*body, depth + 1)) return e;
    out_.push_back(')');
    return {};
  }

  // An opening parenthesis: named groups become numbered ones whose name is recorded; other
  // capturing groups are counted.
  size_t group(std::string_view text, size_t i) {
    std::string_view rest = text.substr(i);
    size_t nameAt = std::string_view::npos;
    if (rest.starts_with("(?P<")) {
      nameAt = i + 4;
    } else if (rest.starts_with("(?<") && !rest.starts_with("(?<=") && !rest.starts_with("(?<!")) {
      nameAt = i + 3;
    }
    if (nameAt != std::string_view::npos) {
      const size_t end = text.find('>', nameAt);
      if (end != std::string_view::npos) {
        captures_.push_back({++groups_, std::string(text.substr(nameAt, end - nameAt)), 's'});
        out_.push_back('(');
        return end + 1;
      }
    }
    if (!rest.starts_with("(?")) ++groups_;
    out_.push_back('(');
    return i + 1;
  }

  // A character class, copied whole (a ']' first in it is a member).
  size_t copyClass(std::string_view text, size_t i) {
    size_t j = i + 1;
    if (j < text.size() && text[j] == '^') ++j;
    if (j < text.size() && text[j] == ']') ++j;
    while (j < text.size() && text[j] != ']') j += text[j] == '\\' ? 2 : 1;
    j = std::min(j + 1, text.size());
    out_.append(text.substr(i, j - i));
    return j;
  }

  const GrokPatterns& patterns_;
  bool namedOnly_;
  std::string out_;
  std::vector<Capture> captures_;
  int groups_ = 0;
};

}  // namespace

const GrokPatterns& GrokPatterns::builtin() {
  static const GrokPatterns set = fromText(embedded::grokPatterns());
  return set;
}

GrokPatterns GrokPatterns::fromText(std::string_view text) {
  GrokPatterns out;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t sp = line.find_first_of(" \t");
    if (sp == std::string_view::npos || !validName(line.substr(0, sp))) continue;
    std::string_view body = line.substr(sp);
    while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
    out.patterns_.emplace(std::string(line.substr(0, sp)), std::string(body));
  }
  return out;
}

Result<GrokPatterns> GrokPatterns::with(const std::vector<std::string>& definitions) const {
  GrokPatterns out = *this;
  for (const auto& d : definitions) {
    const size_t eq = d.find('=');
    const std::string_view name = std::string_view(d).substr(0, eq);
    if (eq == std::string::npos || !validName(name)) {
      return errors::make(
          absl::StrCat("invalid grok pattern definition ", strings::quote(d),
                       ": expected NAME=PATTERN with a name of letters, digits and '_'"));
    }
    out.patterns_.insert_or_assign(std::string(name), d.substr(eq + 1));
  }
  return out;
}

const std::string* GrokPatterns::find(std::string_view name) const {
  auto it = patterns_.find(name);
  return it == patterns_.end() ? nullptr : &it->second;
}

Result<Grok> Grok::compile(std::string_view pattern, const GrokPatterns& patterns,
                           bool namedCapturesOnly) {
  Expander x(patterns, namedCapturesOnly);
  if (Error e = x.expand(pattern, 0)) return e;
  auto re = compileRegex(x.regex());
  if (!re.ok()) return re.error();
  Grok g;
  g.re_ = re->shared();
  for (auto& c : x.captures()) g.captures_.push_back({c.group, std::move(c.name), c.type});
  return g;
}

Result<Value> Grok::extract(const RequestContext* request, std::string_view text) const {
  Value out = Value::newMap();
  const int n = 1 + re_->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> groups(n);
  if (Error e = strings::checkSearch(request, *re_, text.size())) return e;
  if (!strings::match(*re_, text, 0, text.size(), re2::RE2::UNANCHORED, groups.data(), n))
    return out;
  pdata::AttributeMap m(out.asMap());
  for (const Capture& c : captures_) {
    if (c.group >= n || groups[c.group].data() == nullptr) continue;
    const std::string_view s(groups[c.group].data(), groups[c.group].size());
    if (c.type == 'i') {
      if (auto v = strings::parseInt(s)) {
        m.putInt(c.name, *v);
        continue;
      }
    } else if (c.type == 'f') {
      if (auto v = strings::parseFloat(s)) {
        m.putDouble(c.name, *v);
        continue;
      }
    } else if (c.type == 'b') {
      if (auto v = strings::parseBool(s)) {
        m.putBool(c.name, *v);
        continue;
      }
    }
    m.putStr(c.name, s);
  }
  return out;
}

}  // namespace platform::ottl
