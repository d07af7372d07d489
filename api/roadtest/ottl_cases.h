// Builders of the JSON that the road tests of the OTTL processors (transform, filter) send and
// expect: statement lists, attribute lists and small batches.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morvex::api::roadtest {

// A JSON string literal (quotes, backslashes and line feeds escaped).
inline std::string q(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A JSON list of the texts, each quoted.
inline std::string texts(std::initializer_list<std::string_view> items) {
  std::string out = "[";
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it != items.begin()) out.push_back(',');
    out += q(*it);
  }
  return out + "]";
}

// A JSON list of elements already written as JSON.
inline std::string list(std::initializer_list<std::string> items) {
  std::string out = "[";
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it != items.begin()) out.push_back(',');
    out += *it;
  }
  return out + "]";
}

inline std::string str(std::string_view s) { return "{\"stringValue\":" + q(s) + "}"; }
inline std::string num(int64_t i) { return "{\"intValue\":\"" + std::to_string(i) + "\"}"; }
inline std::string kv(std::string_view k, const std::string& v) {
  return "{\"key\":" + q(k) + ",\"value\":" + v + "}";
}

// A one-processor chain.
inline std::string chain(std::string_view type, const std::string& params) {
  return "[{\"type\":" + q(type) + ",\"params\":" + params + "}]";
}

// One resource (its attributes) with one scope (its name) holding the log records.
inline std::string logs(const std::string& resourceAttrs, std::string_view scope,
                        const std::string& records) {
  return "{\"resourceLogs\":[{\"resource\":{\"attributes\":" + resourceAttrs +
         "},\"scopeLogs\":[{\"scope\":{\"name\":" + q(scope) + "},\"logRecords\":" + records +
         "}]}]}";
}
inline std::string spans(const std::string& resourceAttrs, std::string_view scope,
                         const std::string& items) {
  return "{\"resourceSpans\":[{\"resource\":{\"attributes\":" + resourceAttrs +
         "},\"scopeSpans\":[{\"scope\":{\"name\":" + q(scope) + "},\"spans\":" + items + "}]}]}";
}
inline std::string metrics(const std::string& resourceAttrs, std::string_view scope,
                           const std::string& items) {
  return "{\"resourceMetrics\":[{\"resource\":{\"attributes\":" + resourceAttrs +
         "},\"scopeMetrics\":[{\"scope\":{\"name\":" + q(scope) + "},\"metrics\":" + items +
         "}]}]}";
}

}  // namespace morvex::api::roadtest
