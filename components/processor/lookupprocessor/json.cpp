#include "components/processor/lookupprocessor/json.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/json/writer.h"

namespace morvex::components::lookupprocessor::json {

namespace errors = platform::errors;

const Value* Value::member(std::string_view name) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

bool onlyBlanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

namespace {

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
  Error fail(std::string what) {
    if (pos_ >= in_.size()) return errors::make("unexpected end of JSON input");
    return errors::make(std::move(what) + " at offset " + std::to_string(pos_));
  }
  Error unexpected(std::string_view context) {
    if (pos_ >= in_.size()) return errors::make("unexpected end of JSON input");
    std::string what = "invalid character '";
    if (in_[pos_] == '\'') what.push_back('\\');
    what.push_back(in_[pos_]);
    what.append("' ");
    what.append(context);
    return fail(std::move(what));
  }
  void skipBlanks() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\r' || in_[pos_] == '\n'))
      ++pos_;
  }
  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Error value(Value& out, int depth) {
    if (pos_ >= in_.size()) return fail("");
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
        if (in_[pos_] == '-' || (in_[pos_] >= '0' && in_[pos_] <= '9')) return number(out);
        return unexpected("looking for beginning of value");
    }
  }

  Error object(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("exceeded max depth");
    out.kind = Value::Kind::Object;
    ++pos_;
    skipBlanks();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      skipBlanks();
      if (pos_ >= in_.size() || in_[pos_] != '"')
        return unexpected("looking for beginning of object key string");
      std::string name;
      if (Error e = string(name)) return e;
      skipBlanks();
      if (pos_ >= in_.size() || in_[pos_] != ':') return unexpected("after object key");
      ++pos_;
      skipBlanks();
      Value v;
      if (Error e = value(v, depth)) return e;
      out.members.emplace_back(std::move(name), std::move(v));
      skipBlanks();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == '}') {
        ++pos_;
        return {};
      }
      return unexpected("after object key:value pair");
    }
  }

  Error array(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("exceeded max depth");
    out.kind = Value::Kind::Array;
    ++pos_;
    skipBlanks();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      skipBlanks();
      Value v;
      if (Error e = value(v, depth)) return e;
      out.items.push_back(std::move(v));
      skipBlanks();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == ']') {
        ++pos_;
        return {};
      }
      return unexpected("after array element");
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  Error number(Value& out) {
    const size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    if (pos_ >= in_.size()) return fail("");
    if (in_[pos_] == '0') {
      ++pos_;
    } else if (digit(in_[pos_])) {
      while (pos_ < in_.size() && digit(in_[pos_])) ++pos_;
    } else {
      return unexpected("in numeric literal");
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (pos_ >= in_.size() || !digit(in_[pos_]))
        return unexpected("after decimal point in numeric literal");
      while (pos_ < in_.size() && digit(in_[pos_])) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (pos_ >= in_.size() || !digit(in_[pos_]))
        return unexpected("in exponent of numeric literal");
      while (pos_ < in_.size() && digit(in_[pos_])) ++pos_;
    }
    out.kind = Value::Kind::Number;
    out.text.assign(in_.substr(start, pos_ - start));
    return {};
  }

  static void appendRune(std::string& out, uint32_t r) {
    if (r < 0x80) {
      out.push_back(static_cast<char>(r));
    } else if (r < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (r >> 6)));
      out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (r >> 12)));
      out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (r >> 18)));
      out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
  }

  bool hex4(uint32_t& r) {
    if (pos_ + 4 > in_.size()) return false;
    r = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = in_[pos_ + i];
      r <<= 4;
      if (digit(c))
        r |= c - '0';
      else if (c >= 'a' && c <= 'f')
        r |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        r |= c - 'A' + 10;
      else
        return false;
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
      if (pos_ >= in_.size()) return fail("");
      const char c = in_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c != '\\') return unexpected("in string literal");
      ++pos_;
      if (pos_ >= in_.size()) return fail("");
      const char esc = in_[pos_++];
      switch (esc) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          uint32_t r = 0;
          if (!hex4(r)) return unexpected("in \\u hexadecimal character escape");
          if (r >= 0xD800 && r < 0xDC00) {
            uint32_t low = 0;
            const size_t mark = pos_;
            if (in_.substr(pos_, 2) == "\\u" && (pos_ += 2, hex4(low)) && low >= 0xDC00 &&
                low < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = mark;
              r = 0xFFFD;
            }
          } else if (r >= 0xDC00 && r < 0xE000) {
            r = 0xFFFD;
          }
          appendRune(out, r);
          break;
        }
        default:
          --pos_;
          return unexpected("in string escape code");
      }
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view in, size_t* end) { return Reader(in).document(end); }

Result<double> toDouble(const Value& number) {
  errno = 0;
  const std::string text = number.text;
  char* stop = nullptr;
  const double d = std::strtod(text.c_str(), &stop);
  if (errno == ERANGE && std::isinf(d)) {
    return errors::make("number " + text + " out of range");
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
        platform::json::appendDouble(out, d.ok() ? *d : 0);
      }
      return;
    case Value::Kind::String:
      platform::json::appendString(out, v.text);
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
        platform::json::appendString(out, name);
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

}  // namespace morvex::components::lookupprocessor::json
