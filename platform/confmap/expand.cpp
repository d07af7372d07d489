#include "platform/confmap/expand.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/confmap/text_format.h"
#include "platform/confmap/yaml_provider.h"
#include "platform/pdata/value_text.h"

namespace platform::confmap {

namespace {

using pdata::DynamicValue;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool validScheme(std::string_view s) {
  if (s.size() < 2 || !isAlpha(s[0])) return false;
  for (char c : s.substr(1)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '.' && c != '-') return false;
  }
  return true;
}

// "$$" -> "$".
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '$') ++i;
  }
  return out;
}

// "$" -> "$$", so that text put in by a reference stays as it is.
std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out.push_back(c);
    if (c == '$') out.push_back('$');
  }
  return out;
}

// The value of one reference "scheme:opaque".
Result<DynamicValue> resolve(std::string_view uri) {
  const size_t colon = uri.find(':');
  const std::string_view scheme = uri.substr(0, colon);
  const std::string_view opaque = uri.substr(colon + 1);
  if (!validScheme(scheme)) return errors::make(concat("invalid uri: ", quote(uri)));
  if (opaque.find('$') != std::string_view::npos) {
    return errors::make(
        concat("the uri ", quote(uri), " is invalid: its opaque part must not contain \"$\""));
  }
  if (scheme != "yaml") {
    return errors::make(concat("scheme ", quote(scheme), " is not supported for uri ", quote(uri),
                               " (only \"yaml\" is available)"));
  }
  auto value = parseYaml(opaque);
  if (!value.ok()) return errors::wrap(concat("retrieving ", quote(uri)), value.error());
  return value;
}

// The text of a value put into a longer text.
Result<std::string> embeddedText(std::string_view uri, const DynamicValue& v) {
  if (v.isString()) return v.asString();
  if (v.isBool() || v.isNumber() || v.isUint64()) {
    std::string out;
    pdata::appendValue(out, v);
    return out;
  }
  return errors::make(concat("expanding ", quote(uri),
                             ": a reference inside a text must give a string, integer, "
                             "float or bool, got ",
                             v.typeName()));
}

// The expanded value of a text, or nullopt when nothing changes.
Result<std::optional<DynamicValue>> expandString(const std::string& text) {
  if (text.find('$') == std::string::npos) return std::optional<DynamicValue>();
  std::string s = text;
  size_t from = 0;  // texts before this have been searched and hold no reference to expand
  int rounds = 0;
  for (;;) {
    size_t open = std::string::npos;
    size_t close = std::string::npos;
    for (size_t i = from; i < s.size(); ++i) {
      if (s[i] == '$' && i + 1 < s.size()) {
        if (s[i + 1] == '$') {
          ++i;  // an escaped "$"
        } else if (s[i + 1] == '{') {
          open = i;
          ++i;
        }
      } else if (s[i] == '}' && open != std::string::npos) {
        close = i;
        break;
      }
    }
    if (close == std::string::npos) break;

    const std::string_view uri = std::string_view(s).substr(open + 2, close - open - 2);
    if (uri.find(':') == std::string_view::npos) {
      from = close + 1;  // no scheme: left as it is
      continue;
    }
    if (++rounds > kMaxExpansions) return errors::make("too many recursive expansions");
    auto value = resolve(uri);
    if (!value.ok()) return value.error();
    if (open == 0 && close + 1 == s.size()) return std::optional<DynamicValue>(std::move(*value));
    auto inserted = embeddedText(uri, *value);
    if (!inserted.ok()) return inserted.error();
    s.replace(open, close - open + 1, escape(*inserted));
  }
  return std::optional<DynamicValue>(DynamicValue::ofString(unescape(s)));
}

Result<std::optional<DynamicValue>> expandValue(const DynamicValue& v) {
  if (v.isString()) return expandString(v.asString());
  if (v.isList()) {
    std::optional<DynamicValue> changed;
    const auto& items = v.asList();
    for (size_t i = 0; i < items.size(); ++i) {
      auto r = expandValue(items[i]);
      if (!r.ok()) return r.error();
      if (!r->has_value()) continue;
      if (!changed) changed = v;
      changed->mutableList()[i] = std::move(**r);
    }
    return changed;
  }
  if (v.isMap()) {
    std::optional<DynamicValue> changed;
    for (const auto& [key, item] : v.asMap()) {
      auto r = expandValue(item);
      if (!r.ok()) return r.error();
      if (!r->has_value()) continue;
      if (!changed) changed = v;
      changed->mutableMap().find(key)->second = std::move(**r);
    }
    return changed;
  }
  return std::optional<DynamicValue>();
}

}  // namespace

Result<DynamicValue> expand(const DynamicValue& doc) {
  auto r = expandValue(doc);
  if (!r.ok()) return r.error();
  if (!r->has_value()) return doc;
  return std::move(**r);
}

Result<DynamicValue> expandText(std::string_view text) {
  auto r = expandString(std::string(text));
  if (!r.ok()) return r.error();
  if (!r->has_value()) return DynamicValue::ofString(std::string(text));
  return std::move(**r);
}

}  // namespace platform::confmap
