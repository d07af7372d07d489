// Parsing converters: ParseJSON, ParseKeyValue, ParseCSV, ToKeyValueString, URL, UserAgent.
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>
#include <simdjson.h>

#include <algorithm>

#include "platform/ottl/funcs/families.h"
#include "platform/ottl/funcs/useragent.h"
#include "platform/ottl/function_util.h"
#include "platform/ottl/gotext.h"
#include "platform/strings/csv.h"
#include "platform/strings/format.h"
#include "platform/strings/split.h"
#include "platform/strings/utf8.h"

namespace platform::ottl::fn {

namespace {

// JSON into telemetry values; every number becomes a double, as a generic JSON decoder gives.
void jsonToAny(simdjson::dom::element el, AnyValue* out) {
  using T = simdjson::dom::element_type;
  switch (el.type()) {
    case T::OBJECT: {
      pdata::AttributeMap m(out->mutable_kvlist_value()->mutable_values());
      for (auto field : simdjson::dom::object(el)) {
        jsonToAny(field.value, m.put(std::string_view(field.key.data(), field.key.size())));
      }
      break;
    }
    case T::ARRAY: {
      auto* items = out->mutable_array_value()->mutable_values();
      for (auto e : simdjson::dom::array(el)) jsonToAny(e, items->Add());
      break;
    }
    case T::INT64:
      out->set_double_value(static_cast<double>(int64_t(el)));
      break;
    case T::UINT64:
      out->set_double_value(static_cast<double>(uint64_t(el)));
      break;
    case T::DOUBLE:
      out->set_double_value(double(el));
      break;
    case T::STRING: {
      std::string_view s = el.get_string().value_unsafe();
      out->set_string_value(std::string(s));
      break;
    }
    case T::BOOL:
      out->set_bool_value(bool(el));
      break;
    case T::NULL_VALUE:
      out->Clear();
      break;
  }
}

Result<Value> parseJson(const std::string& text) {
  thread_local simdjson::dom::parser parser;
  thread_local bool ready = false;
  if (!ready) {
    if (parser.allocate(4096, kMaxValueDepth) != simdjson::SUCCESS) {
      return errors::make("json parser unavailable");
    }
    ready = true;
  }
  simdjson::padded_string padded(text);
  simdjson::dom::element doc;
  auto err = parser.parse(padded).get(doc);
  if (err != simdjson::SUCCESS) {
    return errors::make(std::string("failed to parse JSON: ") + simdjson::error_message(err));
  }
  // Read into a value of its own, which the map or slice returned keeps alive.
  auto owned = std::make_shared<pdata::Scratch<AnyValue>>();
  AnyValue& v = **owned;
  jsonToAny(doc, &v);
  if (v.has_kvlist_value()) {
    return Value::mapRef(v.mutable_kvlist_value()->mutable_values(), std::move(owned));
  }
  if (v.has_array_value()) {
    return Value::sliceRef(v.mutable_array_value()->mutable_values(), std::move(owned));
  }
  return errors::make("could not convert parsed value of type " +
                      std::string(fromAny(v).typeName()) + " to JSON object");
}

std::string trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::string unquoteEnds(std::string s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// A row without the line breaks (\n or \r\n) at its ends: the quoting modes read a CSV line, for
// which those are empty lines before the row and the row's end, not a part of its fields.
std::string_view trimLineBreaks(std::string_view s) {
  while (!s.empty() && (s.front() == '\n' || s.substr(0, 2) == "\r\n")) {
    s.remove_prefix(s.front() == '\n' ? 1 : 2);
  }
  while (!s.empty() && s.back() == '\n') {
    s.remove_suffix(1);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  }
  return s;
}

// One CSV record. Modes: strict (RFC 4180 quoting), lazyQuotes (bare quotes allowed),
// ignoreQuotes (quotes are ordinary characters, the text split as it is). In the quoting modes a
// row of line breaks alone has no line, and a field that cannot be read ends the row: the fields
// before it are the row, its error is the answer only when there are none.
Result<std::vector<std::string>> parseCsvLine(std::string_view s, char delim,
                                              const std::string& mode) {
  if (mode == "ignoreQuotes") return strings::splitCsvRecord(s, delim, strings::CsvQuotes::Ignore);
  const std::string_view line = trimLineBreaks(s);
  if (line.empty()) return errors::make("no csv lines found");
  strings::CsvFields read = strings::readCsvRecord(
      line, delim, mode == "lazyQuotes" ? strings::CsvQuotes::Lazy : strings::CsvQuotes::Strict);
  if (read.error && read.fields.empty()) return read.error;
  return std::move(read.fields);
}

// Whether `s` is one character (an invalid byte counts as one, as it reads as U+FFFD).
bool isOneCharacter(std::string_view s) {
  size_t i = 0;
  if (s.empty()) return false;
  strings::nextRune(s, i);
  return i == s.size();
}

// The delimiters of ParseKeyValue and ToKeyValueString: neither empty, and not the same.
Error checkKeyValueDelimiters(const std::string& delim, const std::string& pairDelim) {
  if (delim.empty()) return errors::make("delimiter cannot be set to an empty string");
  if (pairDelim.empty()) return errors::make("pair delimiter cannot be set to an empty string");
  if (delim == pairDelim) {
    return errors::make("pair delimiter cannot be set to the same value as delimiter");
  }
  return {};
}

// A key or value with its double quotes escaped, and double-quoted when it holds either
// delimiter.
std::string keyValueText(std::string_view s, const std::string& d1, const std::string& d2) {
  const bool quoted = s.find(d1) != std::string_view::npos || s.find(d2) != std::string_view::npos;
  std::string out;
  out.reserve(s.size() + 2);
  if (quoted) out.push_back('"');
  for (char c : s) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  if (quoted) out.push_back('"');
  return out;
}

// Splits a URL into its parts: original, scheme, domain and path always, the others when they have
// a value.
Result<Value> parseUrl(const std::string& text) {
  if (text.empty()) return errors::make("url cannot be empty");
  Value out = Value::newMap();
  pdata::AttributeMap m(out.asMap());
  m.putStr("url.original", text);
  m.putStr("url.scheme", "");
  m.putStr("url.domain", "");
  m.putStr("url.path", "");
  std::string_view rest = text;
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (hash + 1 < rest.size()) m.putStr("url.fragment", rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    if (q + 1 < rest.size()) m.putStr("url.query", rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  const size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    std::string_view scheme = rest.substr(0, colon);
    bool valid = (scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z');
    for (char c : scheme) {
      valid = valid &&
              (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
    }
    if (valid) {
      m.putStr("url.scheme", scheme);
      rest = rest.substr(colon + 1);
    }
  } else if (colon == 0) {
    return errors::make("parse " + strings::quote(text) + ": missing protocol scheme");
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view user = authority.substr(0, at);
      authority = authority.substr(at + 1);
      if (!user.empty()) m.putStr("url.user_info", user);
      const size_t pc = user.find(':');
      if (pc != 0 && !user.empty()) m.putStr("url.username", user.substr(0, pc));
      if (pc != std::string_view::npos) m.putStr("url.password", user.substr(pc + 1));
    }
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host[0] == '[') {
      const size_t close = host.find(']');
      if (close == std::string_view::npos) {
        return errors::make("parse " + strings::quote(text) + ": missing ']' in host");
      }
      if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
      host = host.substr(1, close - 1);
    } else {
      const size_t pc = host.rfind(':');
      if (pc != std::string_view::npos) {
        port = host.substr(pc + 1);
        host = host.substr(0, pc);
      }
    }
    if (!host.empty()) m.putStr("url.domain", host);
    if (!port.empty()) {
      int64_t p = 0;
      for (char c : port) {
        if (c < '0' || c > '9') {
          return errors::make("parse " + strings::quote(text) + ": invalid port " +
                              strings::quote(port));
        }
        p = p * 10 + (c - '0');
        if (p > 65535) {
          return errors::make("parse " + strings::quote(text) + ": invalid port " +
                              strings::quote(port));
        }
      }
      m.putInt("url.port", p);
    }
  }
  if (!rest.empty()) {
    m.putStr("url.path", rest);
    const size_t lastSlash = rest.rfind('/');
    std::string_view file = lastSlash == std::string_view::npos ? rest : rest.substr(lastSlash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < file.size()) {
      m.putStr("url.extension", file.substr(dot + 1));
    }
  }
  return out;
}

}  // namespace

void addParseConverters(FunctionTable& t) {
  define(t, "ParseJSON", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, getString(g, c));
      return parseJson(s);
    });
  });

  define(
      t, "ParseKeyValue", {getter("target"), optStr("delimiter"), optStr("pair_delimiter")},
      [](const Args& a) -> Result<ExprFunc> {
        const std::string delim = a.has(1) ? a.str(1) : "=";
        const std::string pairDelim = a.has(2) ? a.str(2) : " ";
        if (Error e = checkKeyValueDelimiters(delim, pairDelim)) return e;
        return ExprFunc([g = a.getter(0), delim, pairDelim](TransformContext& c) -> Result<Value> {
          OTTL_ASSIGN(std::string s, getString(g, c));
          if (s.empty()) return errors::make("cannot parse from empty target");
          Value out = Value::newMap();
          pdata::AttributeMap m(out.asMap());
          for (const auto& raw : strings::splitOutsideQuotes(s, pairDelim)) {
            const std::string pair = trimSpaces(raw);
            if (pair.empty()) continue;
            auto parts = strings::splitOutsideQuotes(pair, delim);
            if (parts.size() < 2) {
              return errors::make("cannot split " + strings::quote(pair) + " into 2 items, got " +
                                  std::to_string(parts.size()) + " item(s)");
            }
            const size_t cut = parts[0].size();
            const std::string key = unquoteEnds(trimSpaces(parts[0]));
            const std::string value = unquoteEnds(trimSpaces(pair.substr(cut + delim.size())));
            m.putStr(key, value);
          }
          return out;
        });
      });

  define(t, "ParseCSV",
         {getter("target"), getter("header"), optStr("delimiter"), optStr("header_delimiter"),
          optStr("mode")},
         [](const Args& a) -> Result<ExprFunc> {
           const std::string delim = a.has(2) ? a.str(2) : ",";
           const std::string headerDelim = a.has(3) ? a.str(3) : delim;
           const std::string mode = a.has(4) ? a.str(4) : "strict";
           // The row is split on one byte; the header line on any one character.
           if (delim.size() != 1) {
             return errors::make("invalid arguments: delimiter must be a single character");
           }
           if (!isOneCharacter(headerDelim)) {
             return errors::make("invalid arguments: header_delimiter must be a single character");
           }
           if (mode != "strict" && mode != "lazyQuotes" && mode != "ignoreQuotes") {
             return errors::make("unknown mode: " + mode);
           }
           return ExprFunc([g = a.getter(0), hg = a.getter(1), delim, headerDelim,
                            mode](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(std::string s, getString(g, c));
             OTTL_ASSIGN(std::string h, getString(hg, c));
             if (h.empty()) return errors::make("headers must not be an empty string");
             std::vector<std::string> headers;
             for (absl::string_view part : absl::StrSplit(h, headerDelim))
               headers.emplace_back(part);
             OTTL_ASSIGN(auto fields, parseCsvLine(s, delim[0], mode));
             if (fields.size() != headers.size()) {
               return errors::make(absl::StrCat("wrong number of fields: expected ", headers.size(),
                                                ", found ", fields.size()));
             }
             Value out = Value::newMap();
             pdata::AttributeMap m(out.asMap());
             for (size_t i = 0; i < headers.size(); ++i) m.putStr(headers[i], fields[i]);
             return out;
           });
         });

  define(t, "ToKeyValueString",
         {getter("target"), optStr("delimiter"), optStr("pair_delimiter"), optBool("sort_output")},
         [](const Args& a) -> Result<ExprFunc> {
           const std::string delim = a.has(1) ? a.str(1) : "=";
           const std::string pairDelim = a.has(2) ? a.str(2) : " ";
           if (Error e = checkKeyValueDelimiters(delim, pairDelim)) return e;
           const bool sorted = a.has(3) && a.boolean(3);
           return ExprFunc([g = a.getter(0), delim, pairDelim,
                            sorted](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value m, getMap(g, c));
             // Sorted by the keys as they are, before any is quoted.
             std::vector<const pdata::KeyValue*> entries;
             for (const auto& kv : *m.asMap()) entries.push_back(&kv);
             if (sorted) {
               std::stable_sort(entries.begin(), entries.end(),
                                [](const auto* x, const auto* y) { return x->key() < y->key(); });
             }
             std::string out;
             for (size_t i = 0; i < entries.size(); ++i) {
               if (i > 0) out += pairDelim;
               out += keyValueText(entries[i]->key(), delim, pairDelim);
               out += delim;
               out += keyValueText(pdata::asText(entries[i]->value()), delim, pairDelim);
               if (Error e = checkSize(out.size())) return e;
             }
             return Value::ofString(std::move(out));
           });
         });

  define(t, "UserAgent", {getter("value")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, getString(g, c));
      const UserAgentInfo ua = UserAgentParser::builtin().parse(s);
      Value out = Value::newMap();
      pdata::AttributeMap m(out.asMap());
      m.putStr("user_agent.name", ua.family);
      m.putStr("user_agent.version", ua.version());
      m.putStr("user_agent.original", s);
      if (!ua.osFamily.empty()) m.putStr("os.name", ua.osFamily);
      if (const std::string v = ua.osVersion(); !v.empty()) m.putStr("os.version", v);
      return out;
    });
  });

  define(t, "URL", {getter("url")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, getString(g, c));
      return parseUrl(s);
    });
  });
}

}  // namespace platform::ottl::fn
