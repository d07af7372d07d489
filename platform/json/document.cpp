#include "platform/json/document.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "platform/json/escapes.h"
#include "platform/json/scan.h"
#include "platform/json/writer.h"
#include "platform/strings/utf8.h"

namespace platform::json {

const Value* Value::member(std::string_view name) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

bool onlyBlanks(std::string_view s) {
  return skipSpace(s.data(), s.data() + s.size()) == s.data() + s.size();
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  Result<Value> document(size_t* end) {
    Value v;
    skipBlanks();
    if (Error e = value(v, 0)) return e;
    if (end) *end = pos_;
    return v;
  }

 private:
  // The syntax errors, all of them: at the end of the text "unexpected end of JSON input",
  // elsewhere what is wrong at the byte the reader is at, and its offset.
  Error fail(std::string what) const {
    if (atEnd()) return errors::make("unexpected end of JSON input");
    return errors::make(std::move(what) + " at offset " + std::to_string(pos_));
  }
  Error unexpected(std::string_view context) const {
    if (atEnd()) return fail("");
    std::string what = "invalid character '";
    if (in_[pos_] == '\'') what.push_back('\\');
    what.push_back(in_[pos_]);
    what.append("' ");
    what.append(context);
    return fail(std::move(what));
  }

  bool atEnd() const { return pos_ >= in_.size(); }
  bool at(char c) const { return pos_ < in_.size() && in_[pos_] == c; }
  void skipBlanks() {
    pos_ = static_cast<size_t>(skipSpace(in_.data() + pos_, in_.data() + in_.size()) - in_.data());
  }
  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  void skipDigits() {
    while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
  }

  Error value(Value& out, int depth) {
    if (atEnd()) return fail("");
    switch (in_[pos_]) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"':
        out.kind = Value::Kind::String;
        return string(out.text);
      case 't':
        if (!literal("true")) return unexpected("in literal true");
        out.kind = Value::Kind::Bool;
        out.boolean = true;
        return {};
      case 'f':
        if (!literal("false")) return unexpected("in literal false");
        out.kind = Value::Kind::Bool;
        return {};
      case 'n':
        if (!literal("null")) return unexpected("in literal null");
        out.kind = Value::Kind::Null;
        return {};
      default:
        if (in_[pos_] == '-' || isDigit(in_[pos_])) return number(out);
        return unexpected("looking for beginning of value");
    }
  }

  // The members of an object or the items of an array, the opening bracket next: `element` reads
  // one and `after` names what an element is in the error for a bad byte after it.
  template <class Element>
  Error elements(char close, std::string_view after, Element&& element) {
    ++pos_;
    skipBlanks();
    if (at(close)) {
      ++pos_;
      return {};
    }
    for (;;) {
      skipBlanks();
      if (Error e = element()) return e;
      skipBlanks();
      if (at(',')) {
        ++pos_;
        continue;
      }
      if (at(close)) {
        ++pos_;
        return {};
      }
      return unexpected(after);
    }
  }

  Error object(Value& out, int depth) {
    if (depth > kMaxDocumentDepth) return fail("exceeded max depth");
    out.kind = Value::Kind::Object;
    return elements('}', "after object key:value pair", [&]() -> Error {
      if (!at('"')) return unexpected("looking for beginning of object key string");
      std::string name;
      if (Error e = string(name)) return e;
      skipBlanks();
      if (!at(':')) return unexpected("after object key");
      ++pos_;
      skipBlanks();
      Value v;
      if (Error e = value(v, depth)) return e;
      out.members.emplace_back(std::move(name), std::move(v));
      return {};
    });
  }

  Error array(Value& out, int depth) {
    if (depth > kMaxDocumentDepth) return fail("exceeded max depth");
    out.kind = Value::Kind::Array;
    return elements(']', "after array element", [&]() -> Error {
      Value v;
      if (Error e = value(v, depth)) return e;
      out.items.push_back(std::move(v));
      return {};
    });
  }

  Error number(Value& out) {
    const size_t start = pos_;
    if (at('-')) ++pos_;
    if (atEnd()) return fail("");
    if (in_[pos_] == '0') {
      ++pos_;
    } else if (isDigit(in_[pos_])) {
      skipDigits();
    } else {
      return unexpected("in numeric literal");
    }
    if (at('.')) {
      ++pos_;
      if (atEnd() || !isDigit(in_[pos_]))
        return unexpected("after decimal point in numeric literal");
      skipDigits();
    }
    if (at('e') || at('E')) {
      ++pos_;
      if (at('+') || at('-')) ++pos_;
      if (atEnd() || !isDigit(in_[pos_])) return unexpected("in exponent of numeric literal");
      skipDigits();
    }
    out.kind = Value::Kind::Number;
    out.text.assign(in_.substr(start, pos_ - start));
    return {};
  }

  // The four hex digits at the reader as a number, the reader past them; false (the reader where
  // it was) when there are not four.
  bool hex4(uint32_t& r) {
    if (pos_ + 4 > in_.size()) return false;
    r = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int d = strings::hexValue(in_[pos_ + i]);
      if (d < 0) return false;
      r = r << 4 | static_cast<uint32_t>(d);
    }
    pos_ += 4;
    return true;
  }

  Error string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      const size_t run = pos_;
      while (pos_ < in_.size() && in_[pos_] != '"' && in_[pos_] != '\\' &&
             static_cast<unsigned char>(in_[pos_]) >= 0x20)
        ++pos_;
      out.append(in_.substr(run, pos_ - run));
      if (atEnd()) return fail("");
      if (in_[pos_] == '"') {
        ++pos_;
        return {};
      }
      if (in_[pos_] != '\\') return unexpected("in string literal");
      ++pos_;
      if (atEnd()) return fail("");
      if (const char c = shortEscape(in_[pos_])) {
        out.push_back(c);
        ++pos_;
        continue;
      }
      if (in_[pos_] != 'u') return unexpected("in string escape code");
      ++pos_;
      uint32_t r = 0;
      if (!hex4(r)) return unexpected("in \\u hexadecimal character escape");
      if (r >= 0xD800 && r < 0xDC00) {
        // Joined with an escaped low surrogate right after it; alone it is written as U+FFFD (as
        // a lone low surrogate is), and what follows is read on its own.
        const size_t mark = pos_;
        uint32_t low = 0;
        if (in_.substr(pos_, 2) == "\\u" && (pos_ += 2, hex4(low)) && low >= 0xDC00 &&
            low < 0xE000) {
          r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
        } else {
          pos_ = mark;
        }
      }
      strings::appendRune(out, r);
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
};

}  // namespace

Result<Value> parseDocument(std::string_view in, size_t* end) { return Reader(in).document(end); }

Result<Value> parseWholeDocument(std::string_view in) {
  size_t end = 0;
  auto doc = parseDocument(in, &end);
  if (doc.ok() && !onlyBlanks(in.substr(end))) {
    return errors::make("invalid character after top-level value");
  }
  return doc;
}

Result<double> toDouble(const Value& number) {
  errno = 0;
  const double d = std::strtod(number.text.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(d)) {
    return errors::make("number " + number.text + " out of range");
  }
  return d;
}

void appendCompact(std::string& out, const Value& v, Numbers numbers, Members members) {
  switch (v.kind) {
    case Value::Kind::Null:
      out.append("null");
      return;
    case Value::Kind::Bool:
      out.append(v.boolean ? "true" : "false");
      return;
    case Value::Kind::Number:
      if (numbers == Numbers::Literal) {
        out.append(v.text);
      } else {
        auto d = toDouble(v);
        appendDouble(out, d.ok() ? *d : 0);
      }
      return;
    case Value::Kind::String:
      appendString(out, v.text);
      return;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.items) {
        if (!first) out.push_back(',');
        first = false;
        appendCompact(out, item, numbers, members);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::Object: {
      std::vector<std::pair<std::string_view, const Value*>> list;
      if (members == Members::Sorted) {
        std::map<std::string_view, const Value*> sorted;
        for (const auto& [name, member] : v.members) sorted[name] = &member;
        list.assign(sorted.begin(), sorted.end());
      } else {
        for (const auto& [name, member] : v.members) list.emplace_back(name, &member);
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : list) {
        if (!first) out.push_back(',');
        first = false;
        appendString(out, name);
        out.push_back(':');
        appendCompact(out, *member, numbers, members);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string compact(const Value& v, Numbers numbers, Members members) {
  std::string out;
  appendCompact(out, v, numbers, members);
  return out;
}

Error checkDoubles(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Number: {
      auto d = toDouble(v);
      return d.ok() ? Error{} : d.error();
    }
    case Value::Kind::Array:
      for (const Value& item : v.items) {
        if (Error e = checkDoubles(item)) return e;
      }
      return {};
    case Value::Kind::Object:
      for (const auto& [name, member] : v.members) {
        if (Error e = checkDoubles(member)) return e;
      }
      return {};
    default:
      return {};
  }
}

}  // namespace platform::json
