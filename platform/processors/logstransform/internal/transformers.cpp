// The general-purpose transformers: add, copy, move, remove, retain, flatten, assign_keys,
// regex_replace, unquote, sanitize_utf8, strip_ansi_escape_codes and noop.
#include <absl/strings/str_cat.h>
#include <re2/re2.h>

#include "platform/processors/logstransform/internal/registry.h"
#include "platform/strings/escapes.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"
#include "platform/strings/utf8.h"

namespace platform::processors::logstransform::internal {

namespace {

// Reads a required field.
Field requiredField(OpReader& r, std::string_view key,
                    std::optional<Field> fallback = std::nullopt) {
  std::optional<Field> f;
  r.field(key, f);
  if (!f && !fallback && !r.has(key)) r.error(cat("missing required field '", key, "'"));
  if (!f) return fallback.value_or(Field());
  return *f;
}

class Add : public Transformer {
 public:
  Field field;
  ExprValue value;

 protected:
  Error transform(Entry& e) override {
    auto v = value.eval(e);
    if (!v.ok()) return errors::wrap("evaluate value_expr", v.error());
    return field.set(e, std::move(*v));
  }
};

class Copy : public Transformer {
 public:
  Field from, to;

 protected:
  Error transform(Entry& e) override {
    const DynamicValue* v = from.get(e);
    if (v == nullptr) return errors::make(cat("copy: from field does not exist: ", from.text()));
    return to.set(e, DynamicValue(*v));
  }
};

class Move : public Transformer {
 public:
  Field from, to;

 protected:
  Error transform(Entry& e) override {
    if (std::optional<bool> moved = Field::moveAttribute(e, from, to)) {
      if (!*moved) return errors::make(cat("move: field does not exist: ", from.text()));
      return {};
    }
    auto v = from.remove(e);
    if (!v) return errors::make(cat("move: field does not exist: ", from.text()));
    // Moving a map onto a map-valued body merges it into the body.
    if (to.root() == Field::Root::Body && to.isRoot() && v->isMap() && e.body.value().isMap()) {
      DynamicMap& body = e.body.mutableValue().mutableMap();
      for (const auto& [k, item] : v->asMap()) body[k] = item;
      return {};
    }
    return to.set(e, std::move(*v));
  }
};

class Remove : public Transformer {
 public:
  Field field;

 protected:
  Error transform(Entry& e) override {
    if (!field.isRoot() || field.root() == Field::Root::Body) {
      if (!field.erase(e)) return errors::make(cat("remove: field does not exist: ", field.text()));
      return {};
    }
    (void)field.remove(e);
    return {};
  }
};

class Retain : public Transformer {
 public:
  std::vector<Field> fields;

 protected:
  Error transform(Entry& e) override {
    Entry kept;
    bool body = false, attrs = false, res = false;
    for (const auto& f : fields) {
      body = body || f.root() == Field::Root::Body;
      attrs = attrs || f.root() == Field::Root::Attributes;
      res = res || f.root() == Field::Root::Resource;
      if (const DynamicValue* v = f.get(e)) errors::discard(f.set(kept, DynamicValue(*v)));
    }
    if (body) e.body = std::move(kept.body);
    if (attrs) e.attributes = std::move(kept.attributes);
    if (res) e.resource = std::move(kept.resource);
    return {};
  }
};

class Flatten : public Transformer {
 public:
  Field field;

 protected:
  Error transform(Entry& e) override {
    auto v = field.remove(e);
    if (!v)
      return errors::make(cat("apply flatten: field ", field.text(), " does not exist on body"));
    if (!v->isMap()) {
      errors::discard(field.set(e, std::move(*v)));
      return errors::make(cat("apply flatten: field ", field.text(), " is not a map"));
    }
    std::vector<std::string> parent(field.keys().begin(), field.keys().end() - 1);
    for (const auto& [k, item] : v->asMap()) {
      std::vector<std::string> keys = parent;
      keys.push_back(k);
      errors::discard(Field(Field::Root::Body, std::move(keys)).set(e, item));
    }
    return {};
  }
};

class AssignKeys : public Transformer {
 public:
  Field field;
  std::vector<std::string> keys;

 protected:
  Error transform(Entry& e) override {
    const DynamicValue* v = field.get(e);
    if (v == nullptr)
      return errors::make(cat("apply assign_keys: field ", field.text(), " does not exist"));
    if (!v->isList()) {
      return errors::make(cat("apply assign_keys: field ", field.text(), " is of type ",
                              v->typeName(), ", expected a list"));
    }
    const DynamicList& items = v->asList();
    if (items.size() != keys.size()) {
      return errors::make(cat("apply assign_keys: field ", field.text(), " holds ", items.size(),
                              " values but ", keys.size(), " keys are configured"));
    }
    DynamicMap m;
    for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = items[i];
    return field.set(e, DynamicValue::ofMap(std::move(m)));
  }
};

// Applies `fn` to the text at a field; anything but a text is an error.
template <class F>
Error editText(Entry& e, const Field& field, std::string_view op, F fn) {
  const DynamicValue* v = field.get(e);
  if (v == nullptr) return {};
  if (!v->isString()) {
    return errors::make(
        cat(op, ": field ", field.text(), " is of type ", v->typeName(), ", expected a string"));
  }
  auto out = fn(v->asString());
  if (!out.ok()) return out.error();
  return field.set(e, DynamicValue::ofString(std::move(*out)));
}

constexpr std::string_view kAnsiCsi = "\\x1B\\[[\\x30-\\x3F]*[\\x20-\\x2F]*[\\x40-\\x7E]";

class RegexReplace : public Transformer {
 public:
  Field field;
  std::shared_ptr<const RE2> re;
  std::string replaceWith;

 protected:
  Error transform(Entry& e) override {
    return editText(e, field, "regex_replace",
                    [this](const std::string& s) -> Result<std::string> { return replaceAll(s); });
  }

 private:
  // Go's ReplaceAllString: $1, ${1}, $name and ${name} expand, $$ is a dollar.
  std::string replaceAll(const std::string& s) const {
    const int n = re->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> m(static_cast<size_t>(n));
    std::string out;
    size_t pos = 0;
    size_t lastEnd = std::string::npos;
    // The searches together read the text about once: the rest of it is weighed against the
    // request's deadline before the first one and again every so many after it.
    constexpr size_t kSearchesPerCheck = 64;
    for (size_t searches = 0; pos <= s.size(); ++searches) {
      if (searches % kSearchesPerCheck == 0 &&
          !strings::checkSearch(request, *re, s.size() - pos).ok()) {
        break;
      }
      if (!strings::match(*re, s, pos, s.size(), RE2::UNANCHORED, m.data(), n)) break;
      const size_t start = static_cast<size_t>(m[0].data() - s.data());
      const size_t end = start + m[0].size();
      if (m[0].empty() && start == lastEnd) {
        // An empty match right after the previous one is skipped, as Go does.
        if (start >= s.size()) break;
        out.push_back(s[start]);
        pos = start + 1;
        continue;
      }
      out.append(s, pos, start - pos);
      expand(out, m);
      lastEnd = end;
      if (m[0].empty()) {
        if (start < s.size()) out.push_back(s[start]);
        pos = start + 1;
      } else {
        pos = end;
      }
    }
    if (pos < s.size()) out.append(s, pos, std::string::npos);
    return out;
  }

  void expand(std::string& out, const std::vector<re2::StringPiece>& m) const {
    const std::string& t = replaceWith;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] != '$' || i + 1 >= t.size()) {
        out.push_back(t[i]);
        continue;
      }
      if (t[i + 1] == '$') {
        out.push_back('$');
        ++i;
        continue;
      }
      std::string name;
      size_t j = i + 1;
      if (t[j] == '{') {
        const size_t close = t.find('}', j);
        if (close == std::string::npos) {
          out.push_back('$');
          continue;
        }
        name = t.substr(j + 1, close - j - 1);
        j = close + 1;
      } else {
        while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
        name = t.substr(i + 1, j - i - 1);
      }
      if (name.empty()) {
        out.push_back('$');
        continue;
      }
      int index = -1;
      bool digits =
          std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits && name.size() < 6) {
        index = std::stoi(name);
      } else {
        auto it = re->NamedCapturingGroups().find(name);
        if (it != re->NamedCapturingGroups().end()) index = it->second;
      }
      if (index >= 0 && static_cast<size_t>(index) < m.size() &&
          m[static_cast<size_t>(index)].data() != nullptr) {
        out.append(m[static_cast<size_t>(index)].data(), m[static_cast<size_t>(index)].size());
      }
      i = j - 1;
    }
  }
};

// Go's strconv.Unquote.
Result<std::string> unquote(const std::string& s) {
  const Error bad = errors::make("invalid syntax");
  if (s.size() < 2) return bad;
  const char q = s.front();
  if (q != s.back() || (q != '"' && q != '\'' && q != '`')) return bad;
  std::string_view in(s.data() + 1, s.size() - 2);
  if (q == '`') {
    if (in.find('`') != std::string_view::npos) return bad;
    std::string out;
    for (char c : in) {
      if (c != '\r') out.push_back(c);
    }
    return out;
  }
  if (in.find('\n') != std::string_view::npos) return bad;
  std::string out;
  size_t runes = 0;
  for (size_t i = 0; i < in.size();) {
    char c = in[i];
    ++runes;
    if (c == q) return bad;
    if (c != '\\') {
      const size_t start = i;
      ++i;
      while (i < in.size() && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) ++i;
      out.append(in.substr(start, i - start));
      continue;
    }
    if (++i >= in.size() || !strings::decodeGoEscape(in, i, std::string_view(&q, 1), out)) {
      return bad;
    }
    ++i;
  }
  if (q == '\'' && runes != 1) return bad;
  return out;
}

class Unquote : public Transformer {
 public:
  Field field;

 protected:
  Error transform(Entry& e) override {
    return editText(e, field, "unquote", [](const std::string& s) -> Result<std::string> {
      auto out = unquote(s);
      if (!out.ok()) return errors::wrap("unquote", out.error());
      return out;
    });
  }
};

class SanitizeUtf8 : public Transformer {
 public:
  Field field{Field::Root::Body, {}};

 protected:
  Error transform(Entry& e) override {
    return editText(e, field, "sanitize_utf8", [](const std::string& s) -> Result<std::string> {
      return strings::toValidUtf8(s);
    });
  }
};

class Noop : public Operator {
 public:
  void process(Entry&& e, Sink& sink) override { sink.send(*this, std::move(e)); }
};

std::shared_ptr<const RE2> compileRegex(OpReader& r, std::string_view pattern) {
  auto re = strings::compileGoRegexp(pattern);
  if (!re.ok()) {
    r.error(cat("compiling regex: ", re.error().text()));
    return nullptr;
  }
  return std::move(*re);
}

}  // namespace

std::unique_ptr<Operator> makeAdd(OpReader& r) {
  auto op = std::make_unique<Add>();
  op->readCommon(r);
  op->field = requiredField(r, "field");
  const DynamicValue* v = r.raw("value");
  if (v == nullptr || v->isNull()) {
    r.error("missing required field 'value'");
    return op;
  }
  if (r.compiling()) {
    auto value = ExprValue::make(*v);
    if (!value.ok()) {
      r.error(value.error().text());
    } else {
      op->value = std::move(*value);
    }
  }
  return op;
}

std::unique_ptr<Operator> makeCopy(OpReader& r) {
  auto op = std::make_unique<Copy>();
  op->readCommon(r);
  op->from = requiredField(r, "from");
  op->to = requiredField(r, "to");
  return op;
}

std::unique_ptr<Operator> makeMove(OpReader& r) {
  auto op = std::make_unique<Move>();
  op->readCommon(r);
  op->from = requiredField(r, "from");
  op->to = requiredField(r, "to");
  return op;
}

std::unique_ptr<Operator> makeRemove(OpReader& r) {
  auto op = std::make_unique<Remove>();
  op->readCommon(r);
  op->field = requiredField(r, "field");
  return op;
}

std::unique_ptr<Operator> makeRetain(OpReader& r) {
  auto op = std::make_unique<Retain>();
  op->readCommon(r);
  std::vector<std::string> texts;
  r.strings("fields", texts);
  if (texts.empty()) r.error("missing required field 'fields'");
  for (const auto& t : texts) {
    auto f = Field::parse(t);
    if (!f.ok()) {
      r.fail("fields", f.error().text());
    } else {
      op->fields.push_back(std::move(*f));
    }
  }
  return op;
}

std::unique_ptr<Operator> makeFlatten(OpReader& r) {
  auto op = std::make_unique<Flatten>();
  op->readCommon(r);
  op->field = requiredField(r, "field");
  if (r.has("field") && (op->field.root() != Field::Root::Body || op->field.isRoot())) {
    r.error(cat("flatten: field ", op->field.text(), " is not a body field below the root"));
  }
  return op;
}

std::unique_ptr<Operator> makeAssignKeys(OpReader& r) {
  auto op = std::make_unique<AssignKeys>();
  op->readCommon(r);
  op->field = requiredField(r, "field");
  r.strings("keys", op->keys);
  if (op->keys.empty()) r.error("missing required field 'keys'");
  return op;
}

std::unique_ptr<Operator> makeRegexReplace(OpReader& r) {
  auto op = std::make_unique<RegexReplace>();
  op->readCommon(r);
  op->field = requiredField(r, "field");
  std::string regex, name;
  r.str("regex", regex);
  r.str("regex_name", name);
  r.str("replace_with", op->replaceWith);
  if (regex.empty() && name.empty()) {
    r.error("either regex or regex_name must be set");
  } else if (!regex.empty() && !name.empty()) {
    r.error("either regex or regex_name must be set, not both");
  } else if (!name.empty() && name != "ansi_control_sequences") {
    r.error(cat("regex_name ", name, " is unknown"));
  } else if (r.compiling()) {
    op->re = compileRegex(r, regex.empty() ? kAnsiCsi : regex);
  }
  return op;
}

std::unique_ptr<Operator> makeStripAnsi(OpReader& r) {
  auto op = std::make_unique<RegexReplace>();
  op->readCommon(r);
  op->field = requiredField(r, "field");
  if (r.compiling()) op->re = compileRegex(r, kAnsiCsi);
  return op;
}

std::unique_ptr<Operator> makeUnquote(OpReader& r) {
  auto op = std::make_unique<Unquote>();
  op->readCommon(r);
  op->field = requiredField(r, "field");
  return op;
}

std::unique_ptr<Operator> makeSanitizeUtf8(OpReader& r) {
  auto op = std::make_unique<SanitizeUtf8>();
  op->readCommon(r);
  std::optional<Field> f;
  r.field("field", f);
  if (f) op->field = *f;
  return op;
}

std::unique_ptr<Operator> makeNoop(OpReader&) { return std::make_unique<Noop>(); }

}  // namespace platform::processors::logstransform::internal
