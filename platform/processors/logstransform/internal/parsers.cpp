// The parsers: json, json_array, headerless_jarray, regex, csv, key_value and uri, and the simple
// parsers time, severity, trace and scope_name.
#include <absl/strings/ascii.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>
#include <re2/re2.h>
#include <simdjson.h>

#include "platform/pdata/nesting.h"
#include "platform/processors/logstransform/internal/parser.h"
#include "platform/processors/logstransform/internal/registry.h"
#include "platform/strings/csv.h"
#include "platform/strings/format.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"
#include "platform/strings/split.h"
#include "platform/strings/url.h"

namespace platform::processors::logstransform::internal {

namespace {

// ---- JSON

DynamicValue fromJson(simdjson::dom::element el, bool useNumber) {
  using T = simdjson::dom::element_type;
  switch (el.type()) {
    case T::OBJECT: {
      DynamicMap m;
      for (auto field : simdjson::dom::object(el)) {
        m[std::string(field.key)] = fromJson(field.value, useNumber);
      }
      return DynamicValue::ofMap(std::move(m));
    }
    case T::ARRAY: {
      DynamicList l;
      for (auto item : simdjson::dom::array(el)) l.push_back(fromJson(item, useNumber));
      return DynamicValue::ofList(std::move(l));
    }
    case T::INT64:
      return useNumber ? DynamicValue::ofInt64(int64_t(el))
                       : DynamicValue::ofDouble(static_cast<double>(int64_t(el)));
    case T::UINT64:
      return DynamicValue::ofDouble(static_cast<double>(uint64_t(el)));
    case T::DOUBLE:
      return DynamicValue::ofDouble(double(el));
    case T::STRING:
      return DynamicValue::ofString(std::string(el.get_string().value_unsafe()));
    case T::BOOL:
      return DynamicValue::ofBool(bool(el));
    case T::NULL_VALUE:
      return DynamicValue();
  }
  return DynamicValue();
}

Result<DynamicValue> parseJsonText(std::string_view text, bool useNumber) {
  thread_local simdjson::dom::parser parser;
  thread_local bool ready = false;
  if (!ready) {
    if (parser.allocate(4096, pdata::kMaxValueDepth) != simdjson::SUCCESS) {
      return errors::make("json parser unavailable");
    }
    ready = true;
  }
  simdjson::padded_string padded(text);
  simdjson::dom::element doc;
  auto err = parser.parse(padded).get(doc);
  if (err != simdjson::SUCCESS) {
    return errors::make(cat("failed to parse JSON: ", simdjson::error_message(err)));
  }
  return fromJson(doc, useNumber);
}

const std::string* textOf(const DynamicValue& v) {
  if (v.isString()) return &v.asString();
  if (v.isBytes()) return &v.asBytes();
  return nullptr;
}

class JsonParser : public Parser {
 public:
  bool useNumber = false;

 protected:
  Result<DynamicValue> parse(const DynamicValue& v, const Entry&) const override {
    const std::string* s = textOf(v);
    if (s == nullptr) {
      return errors::make(cat("type ", v.typeName(), " cannot be parsed as JSON"));
    }
    auto out = parseJsonText(*s, useNumber);
    if (!out.ok()) return out.error();
    if (!out->isMap()) {
      return errors::make(cat("json: cannot unmarshal ", out->isList() ? "array" : "value",
                              " into Go value of type map[string]interface {}"));
    }
    return out;
  }
};

void readJsoniter(OpReader& r, bool& useNumber) {
  for (const char* key : {"jsoniter_config", "jsontier_config"}) {
    r.section(key, [&useNumber](OpReader& s) {
      int64_t i = 0;
      std::string t;
      bool b = false;
      s.integer("indention_step", i);
      s.boolean("marshal_float_with_6_digits", b);
      s.boolean("escape_html", b);
      s.boolean("sort_map_keys", b);
      s.boolean("use_number", useNumber);
      s.boolean("disallow_unknown_fields", b);
      s.str("tag_key", t);
      s.boolean("only_tagged_field", b);
      s.boolean("validate_json_raw_message", b);
      s.boolean("object_field_must_be_simple_string", b);
      s.boolean("case_sensitive", b);
    });
  }
}

// The top-level elements of a JSON array text, each as it is written; nullopt when the text is
// not an array.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view s) {
  s = trimBlanks(s);
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return std::nullopt;
  std::vector<std::string_view> out;
  const std::string_view inner = s.substr(1, s.size() - 2);
  if (trimBlanks(inner).empty()) return out;
  int depth = 0;
  bool inString = false;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth < 0) return std::nullopt;
    } else if (c == ',' && depth == 0) {
      out.push_back(trimBlanks(inner.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (inString || depth != 0) return std::nullopt;
  out.push_back(trimBlanks(inner.substr(start)));
  return out;
}

// A JSON array text as a list: scalars as values, nested objects and arrays as their text.
Result<DynamicValue> parseJsonArray(std::string_view text) {
  auto items = arrayElements(text);
  if (!items) return errors::make("value is not a json array");
  DynamicList out;
  for (std::string_view item : *items) {
    if (item.empty()) return errors::make("value is not a json array");
    if (item.front() == '{' || item.front() == '[') {
      auto nested = parseJsonText(item, false);
      if (!nested.ok()) return nested.error();
      out.push_back(DynamicValue::ofString(std::string(item)));
      continue;
    }
    auto v = parseJsonText(item, false);
    if (!v.ok()) return v.error();
    out.push_back(std::move(*v));
  }
  return DynamicValue::ofList(std::move(out));
}

class JsonArrayParser : public Parser {
 public:
  std::vector<std::string> header;
  std::string headerAttribute;

 protected:
  Result<DynamicValue> parse(const DynamicValue& v, const Entry& e) const override {
    const std::string* s = textOf(v);
    if (s == nullptr) {
      return errors::make(cat("type '", v.typeName(), "' cannot be parsed as json array"));
    }
    auto out = parseJsonArray(*s);
    if (!out.ok()) return out.error();
    std::vector<std::string> keys = header;
    if (!headerAttribute.empty()) {
      const DynamicValue* h = e.attributes.find(headerAttribute);
      if (h == nullptr || !h->isString()) {
        return errors::make(cat("failed to read dynamic header attribute ", headerAttribute));
      }
      keys.clear();
      for (auto part : splitOn(h->asString(), ',')) keys.emplace_back(part);
    }
    if (keys.empty()) return out;
    const DynamicList& items = out->asList();
    if (items.size() != keys.size()) {
      return errors::make(
          cat("wrong number of fields: expected ", keys.size(), ", found ", items.size()));
    }
    DynamicMap m;
    for (size_t i = 0; i < items.size(); ++i) m[keys[i]] = items[i];
    return DynamicValue::ofMap(std::move(m));
  }
};

// ---- regex

class RegexParser : public Parser {
 public:
  std::shared_ptr<const RE2> re;
  std::vector<std::pair<int, std::string>> groups;  // capture index -> name

 protected:
  Result<DynamicValue> parse(const DynamicValue& v, const Entry&) const override {
    const std::string* s = textOf(v);
    if (s == nullptr) {
      return errors::make(cat("type '", v.typeName(), "' cannot be parsed as regex"));
    }
    DynamicMap out;
    if (Error err = captures(*s, [&out](const std::string& name, std::string_view text) {
          out[name] = DynamicValue::ofString(std::string(text));
        })) {
      return err;
    }
    return DynamicValue::ofMap(std::move(out));
  }

  std::optional<Error> parseIntoAttributes(std::string_view s, Entry& e) const override {
    return captures(s, [&e](const std::string& name, std::string_view text) {
      e.attributes.at(name) = DynamicValue::ofString(std::string(text));
    });
  }

 private:
  // Hands each named group's text to put(name, text), in the order of the names; an error when
  // the pattern does not match.
  template <class Put>
  Error captures(std::string_view s, Put put) const {
    constexpr int kInline = 16;
    const int n = re->NumberOfCapturingGroups() + 1;
    re2::StringPiece inlinePieces[kInline];
    std::vector<re2::StringPiece> heapPieces;
    re2::StringPiece* m = inlinePieces;
    if (n > kInline) {
      heapPieces.resize(static_cast<size_t>(n));
      m = heapPieces.data();
    }
    if (Error refused = strings::checkSearch(request, *re, s.size())) return refused;
    if (!strings::match(*re, re2::StringPiece(s.data(), s.size()), 0, s.size(), RE2::UNANCHORED, m,
                        n)) {
      return errors::make("regex pattern does not match");
    }
    for (const auto& [i, name] : groups) {
      const re2::StringPiece& piece = m[static_cast<size_t>(i)];
      put(name, std::string_view(piece.data(), piece.size()));
    }
    return {};
  }
};

// ---- csv

class CsvParser : public Parser {
 public:
  std::vector<std::string> header;
  std::string headerAttribute;
  char delim = ',';
  char headerDelim = ',';
  bool lazy = false;
  bool ignoreQuotes = false;

 protected:
  Result<DynamicValue> parse(const DynamicValue& v, const Entry& e) const override {
    const std::string* s = textOf(v);
    if (s == nullptr) {
      return errors::make(cat("type '", v.typeName(), "' cannot be parsed as csv"));
    }
    std::vector<std::string> keys = header;
    if (!headerAttribute.empty()) {
      const DynamicValue* h = e.attributes.find(headerAttribute);
      if (h == nullptr) {
        return errors::make(cat("failed to read dynamic header attribute ", headerAttribute));
      }
      if (!h->isString()) {
        return errors::make(cat("header is expected to be a string but is ", h->typeName()));
      }
      keys.clear();
      for (auto part : splitOn(h->asString(), headerDelim)) keys.emplace_back(part);
    }
    std::string_view text = *s;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    auto fields = strings::splitCsvRecord(text, delim,
                                          ignoreQuotes ? strings::CsvQuotes::Ignore
                                          : lazy       ? strings::CsvQuotes::Lazy
                                                       : strings::CsvQuotes::Strict);
    if (!fields.ok()) return fields.error();
    if (fields->size() != keys.size()) {
      return errors::make(
          cat("wrong number of fields: expected ", keys.size(), ", found ", fields->size()));
    }
    DynamicMap out;
    for (size_t i = 0; i < keys.size(); ++i)
      out[keys[i]] = DynamicValue::ofString(std::move((*fields)[i]));
    return DynamicValue::ofMap(std::move(out));
  }
};

// ---- key_value

std::string trimQuotes(std::string_view s) {
  s = trimBlanks(s);
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return std::string(s);
}

class KeyValueParser : public Parser {
 public:
  std::string delim = "=";
  std::string pairDelim;

 protected:
  Result<DynamicValue> parse(const DynamicValue& v, const Entry&) const override {
    const std::string* s = textOf(v);
    if (s == nullptr) {
      return errors::make(cat("type '", v.typeName(), "' cannot be parsed as key value pairs"));
    }
    DynamicMap out;
    std::vector<std::string> bad;
    for (const auto& raw : strings::splitOutsideQuotes(*s, pairDelim)) {
      std::string_view pair = trimBlanks(raw);
      if (pair.empty()) continue;
      const size_t at = pair.find(delim);
      if (at == std::string_view::npos) {
        return errors::make(
            cat("expected '", pair, "' to split by '", delim, "' into two items, got 1"));
      }
      out[trimQuotes(pair.substr(0, at))] =
          DynamicValue::ofString(trimQuotes(pair.substr(at + delim.size())));
    }
    return DynamicValue::ofMap(std::move(out));
  }
};

// ---- uri

std::string unescapeUri(std::string_view s, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
      };
      const int a = hex(s[i + 1]);
      const int b = hex(s[i + 2]);
      if (a >= 0 && b >= 0) {
        out.push_back(static_cast<char>(a * 16 + b));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && s[i] == '+' ? ' ' : s[i]);
  }
  return out;
}

class UriParser : public Parser {
 protected:
  Result<DynamicValue> parse(const DynamicValue& v, const Entry&) const override {
    const std::string* sp = textOf(v);
    if (sp == nullptr) {
      return errors::make(cat("type '", v.typeName(), "' cannot be parsed as URI"));
    }
    std::string_view s = *sp;
    DynamicMap out;
    if (s.empty()) return errors::make("parse \"\": empty url");
    // A text that starts with "/" is a request path (with a query, maybe).
    std::string_view rest = s;
    const size_t colon = s.find(':');
    const size_t slash = s.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash) &&
        colon > 0) {
      out["scheme"] = DynamicValue::ofString(asciiLower(s.substr(0, colon)));
      rest = s.substr(colon + 1);
      if (const auto a = strings::takeAuthority(rest)) {
        if (a->userinfo) {
          std::string_view user = *a->userinfo;
          out["user"] = DynamicValue::ofString(unescapeUri(user.substr(0, user.find(':')), false));
        }
        const std::string_view authority = a->host;
        std::string_view host = authority;
        std::string_view port;
        const size_t pc = authority.rfind(':');
        if (pc != std::string_view::npos && authority.find(']', pc) == std::string_view::npos) {
          host = authority.substr(0, pc);
          port = authority.substr(pc + 1);
        }
        out["host"] = DynamicValue::ofString(std::string(host));
        if (!port.empty()) out["port"] = DynamicValue::ofString(std::string(port));
      }
    } else if (s.front() != '/') {
      return errors::make(cat("parse ", strings::quote(s), ": invalid URI for request"));
    }
    const size_t hash = rest.find('#');
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    const size_t q = rest.find('?');
    std::string_view path = rest.substr(0, q);
    if (!path.empty()) out["path"] = DynamicValue::ofString(unescapeUri(path, false));
    if (q != std::string_view::npos) {
      DynamicMap query;
      for (auto part : splitOn(rest.substr(q + 1), '&')) {
        const size_t eq = part.find('=');
        std::string key = unescapeUri(part.substr(0, eq), true);
        std::string value =
            eq == std::string_view::npos ? "" : unescapeUri(part.substr(eq + 1), true);
        DynamicValue& slot = query[key];
        if (!slot.isList()) slot = DynamicValue::ofList({});
        slot.mutableList().push_back(DynamicValue::ofString(std::move(value)));
      }
      out["query"] = DynamicValue::ofMap(std::move(query));
    }
    return DynamicValue::ofMap(std::move(out));
  }
};

// ---- simple parsers

class TimeParserOp : public Transformer {
 public:
  TimeParser parser;

 protected:
  Error transform(Entry& e) override { return parser.apply(e); }
};

class SeverityParserOp : public Transformer {
 public:
  SeverityParser parser;

 protected:
  Error transform(Entry& e) override { return parser.apply(e); }
};

class TraceParserOp : public Transformer {
 public:
  TraceParser parser;

 protected:
  Error transform(Entry& e) override { return parser.apply(e); }
};

class ScopeNameParserOp : public Transformer {
 public:
  ScopeNameParser parser;

 protected:
  Error transform(Entry& e) override { return parser.apply(e); }
};

}  // namespace

Result<DynamicValue> parseJsonValue(std::string_view text, bool useNumber) {
  return parseJsonText(text, useNumber);
}

std::unique_ptr<Operator> makeJsonParser(OpReader& r) {
  auto op = std::make_unique<JsonParser>();
  op->readParser(r);
  readJsoniter(r, op->useNumber);
  return op;
}

std::unique_ptr<Operator> makeJsonArrayParser(OpReader& r) {
  auto op = std::make_unique<JsonArrayParser>();
  op->readParser(r);
  std::string header;
  r.str("header", header);
  if (!header.empty()) {
    for (auto part : splitOn(header, ',')) op->header.emplace_back(part);
  }
  // A list cannot merge into the attributes or the resource.
  if (op->header.empty() && r.has("parse_to") == false) {
    r.error(
        "json_array_parser without a header needs parse_to: the body or a field below the root");
  } else if (op->header.empty() && op->parseTo().isRoot() &&
             op->parseTo().root() != Field::Root::Body) {
    r.error(cat("json_array_parser without a header cannot parse to ", op->parseTo().text()));
  }
  return op;
}

std::unique_ptr<Operator> makeHeaderlessJarrayParser(OpReader& r) {
  auto op = std::make_unique<JsonArrayParser>();
  op->readParser(r);
  std::string header;
  r.str("header", header);
  r.str("header_attribute", op->headerAttribute);
  if (header.empty() && op->headerAttribute.empty()) {
    r.error("missing required field 'header' or 'header_attribute'");
  }
  if (!header.empty() && !op->headerAttribute.empty()) {
    r.error("only one header parameter can be set: 'header' or 'header_attribute'");
  }
  if (!header.empty()) {
    for (auto part : splitOn(header, ',')) op->header.emplace_back(part);
  }
  return op;
}

std::unique_ptr<Operator> makeRegexParser(OpReader& r) {
  auto op = std::make_unique<RegexParser>();
  op->readParser(r);
  std::string regex;
  r.str("regex", regex);
  r.section("cache", [](OpReader& s) {
    int64_t size = 0;
    s.integer("size", size);
  });
  if (regex.empty()) {
    r.error("missing required field 'regex'");
    return op;
  }
  if (!r.compiling()) return op;
  auto re = strings::compileGoRegexp(regex);
  if (!re.ok()) {
    r.error(cat("compiling regex: ", re.error().text()));
    return op;
  }
  for (const auto& [name, index] : (*re)->NamedCapturingGroups()) {
    op->groups.emplace_back(index, name);
  }
  if (op->groups.empty()) r.error("no named capture groups in regex pattern");
  op->re = std::move(*re);
  return op;
}

std::unique_ptr<Operator> makeCsvParser(OpReader& r) {
  auto op = std::make_unique<CsvParser>();
  op->readParser(r);
  std::string header, delim = ",", headerDelim;
  r.str("header", header);
  r.str("header_attribute", op->headerAttribute);
  r.str("delimiter", delim);
  r.str("header_delimiter", headerDelim);
  r.boolean("lazy_quotes", op->lazy);
  r.boolean("ignore_quotes", op->ignoreQuotes);
  if (headerDelim.empty()) headerDelim = delim;
  if (delim.size() != 1) r.error("invalid 'delimiter': '" + delim + "'");
  if (headerDelim.size() != 1) r.error("invalid 'header_delimiter': '" + headerDelim + "'");
  if (delim == "\r" || delim == "\n") r.error("invalid 'delimiter': '" + delim + "'");
  if (op->lazy && op->ignoreQuotes) {
    r.error("only one of 'ignore_quotes' or 'lazy_quotes' can be true");
  }
  if (header.empty() && op->headerAttribute.empty()) {
    r.error("missing required field 'header' or 'header_attribute'");
  }
  if (!header.empty() && !op->headerAttribute.empty()) {
    r.error("only one header parameter can be set: 'header' or 'header_attribute'");
  }
  if (delim.size() == 1) op->delim = delim[0];
  if (headerDelim.size() == 1) op->headerDelim = headerDelim[0];
  if (!header.empty()) {
    for (auto part : splitOn(header, op->headerDelim)) op->header.emplace_back(part);
  }
  return op;
}

std::unique_ptr<Operator> makeKeyValueParser(OpReader& r) {
  auto op = std::make_unique<KeyValueParser>();
  op->readParser(r);
  r.str("delimiter", op->delim);
  r.str("pair_delimiter", op->pairDelim);
  if (op->delim.empty()) r.error("delimiter is a required parameter");
  if (op->delim == op->pairDelim) r.error("delimiter and pair_delimiter cannot be the same value");
  return op;
}

std::unique_ptr<Operator> makeUriParser(OpReader& r) {
  auto op = std::make_unique<UriParser>();
  op->readParser(r);
  return op;
}

std::unique_ptr<Operator> makeTimeParser(OpReader& r) {
  auto op = std::make_unique<TimeParserOp>();
  op->readCommon(r);
  op->parser.read(r);
  return op;
}

std::unique_ptr<Operator> makeSeverityParser(OpReader& r) {
  auto op = std::make_unique<SeverityParserOp>();
  op->readCommon(r);
  op->parser.read(r);
  return op;
}

std::unique_ptr<Operator> makeTraceParser(OpReader& r) {
  auto op = std::make_unique<TraceParserOp>();
  op->readCommon(r);
  op->parser.read(r);
  return op;
}

std::unique_ptr<Operator> makeScopeNameParser(OpReader& r) {
  auto op = std::make_unique<ScopeNameParserOp>();
  op->readCommon(r);
  op->parser.read(r);
  return op;
}

}  // namespace platform::processors::logstransform::internal
