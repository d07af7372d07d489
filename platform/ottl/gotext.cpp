#include "platform/ottl/gotext.h"

#include <absl/strings/str_cat.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/ottl/value.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/format.h"
#include "platform/strings/number.h"
#include "platform/strings/utf8.h"

namespace platform::ottl {

namespace {

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) strings::nextRune(s, i);
  return n;
}

struct Verb {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int prec = -1;
};

void pad(std::string& out, std::string_view body, const Verb& fl, bool numeric) {
  const size_t len = runeCount(body);
  if (fl.width < 0 || static_cast<size_t>(fl.width) <= len) {
    out.append(body);
    return;
  }
  const size_t fill = static_cast<size_t>(fl.width) - len;
  if (fl.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (fl.zero && numeric) {
    size_t signLen =
        (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out.append(body.substr(0, signLen));
    out.append(fill, '0');
    out.append(body.substr(signLen));
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

std::string intText(int64_t v, char verb, const Verb& fl) {
  const bool neg = v < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  int base = 10;
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  const char* upper = "0123456789ABCDEF";
  switch (verb) {
    case 'x':
      base = 16;
      break;
    case 'X':
      base = 16, digits = upper;
      break;
    case 'o':
    case 'O':
      base = 8;
      break;
    case 'b':
      base = 2;
      break;
    default:
      break;
  }
  std::string body;
  if (u == 0) body = "0";
  while (u > 0) {
    body.insert(body.begin(), digits[u % base]);
    u /= base;
  }
  if (fl.prec >= 0 && body.size() < static_cast<size_t>(fl.prec)) {
    body.insert(0, static_cast<size_t>(fl.prec) - body.size(), '0');
  }
  if (fl.prec == 0 && v == 0) body.clear();
  if (verb == 'O') body = "0o" + body;
  if (fl.sharp) {
    if (verb == 'x') body = "0x" + body;
    if (verb == 'X') body = "0X" + body;
    if (verb == 'o' && (body.empty() || body[0] != '0')) body = "0" + body;
    if (verb == 'b') body = "0b" + body;
  }
  if (neg) return "-" + body;
  if (fl.plus) return "+" + body;
  if (fl.space) return " " + body;
  return body;
}

std::string hexOf(std::string_view s, bool upper, const Verb& fl) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (fl.space && i > 0) out.push_back(' ');
    if (fl.sharp && (fl.space || i == 0)) out += upper ? "0X" : "0x";
    const auto b = static_cast<unsigned char>(s[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string defaultText(const Value& v, int depth);

std::string anyText(AnyValue& a, int depth) { return defaultText(fromAny(a), depth); }

// "%v" of a value. Maps and slices are walked here (they refer into the record, with map keys
// in sorted order, the first of equal keys winning); scalars print as the shared value text does,
// a time in its own zone.
std::string defaultText(const Value& v, int depth) {
  if (depth > kMaxValueDepth) return "...";
  switch (v.kind()) {
    case Value::Kind::Time:
      return pdata::formatGoTime(v.asTime(), v.zone());
    case Value::Kind::Map: {
      std::map<std::string_view, AnyValue*> sorted;
      for (auto& kv : *v.asMap()) sorted.try_emplace(kv.key(), kv.mutable_value());
      std::string out = "map[";
      bool first = true;
      for (auto& [k, e] : sorted) {
        if (!first) out.push_back(' ');
        first = false;
        absl::StrAppend(&out, av(k), ":", anyText(*e, depth + 1));
      }
      return out + "]";
    }
    case Value::Kind::Slice: {
      std::string out = "[";
      bool first = true;
      for (auto& e : *v.asSlice()) {
        if (!first) out.push_back(' ');
        first = false;
        out += anyText(e, depth + 1);
      }
      return out + "]";
    }
    default:
      return pdata::formatValue(toDynamic(v));
  }
}

std::string badVerb(char verb, const Value& v) {
  if (v.isNull()) return std::string("%!") + verb + "(<nil>)";
  return std::string("%!") + verb + "(" + std::string(v.typeName()) + "=" + defaultText(v, 0) + ")";
}

std::string quoteRune(int64_t r) {
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r == '\'') return "'\\''";
  std::string s;
  strings::appendRune(s, static_cast<uint32_t>(r));
  std::string q = strings::quote(s);
  if (q == "\"\\\"\"") return "'\"'";
  return absl::StrCat("'", absl::string_view(q).substr(1, q.size() - 2), "'");
}

// One formatted argument.
std::string formatOne(char verb, const Value& v, const Verb& fl, bool& numeric) {
  numeric = false;
  switch (verb) {
    case 'v':
      if (v.isInt()) {
        numeric = true;
        return intText(v.asInt(), 'd', fl);
      }
      if (v.isDouble()) {
        numeric = true;
        std::string s = strings::formatFloat(v.asDouble(), 'g', fl.prec);
        if (fl.plus && v.asDouble() >= 0) s = "+" + s;
        return s;
      }
      return defaultText(v, 0);
    case 'd':
    case 'o':
    case 'O':
    case 'b':
    case 'x':
    case 'X':
      if (v.isInt()) {
        numeric = true;
        return intText(v.asInt(), verb, fl);
      }
      if ((verb == 'x' || verb == 'X') && (v.isString() || v.isBytes())) {
        std::string_view s = v.isString() ? std::string_view(v.asString()) : v.asBytes();
        if (fl.prec >= 0 && s.size() > static_cast<size_t>(fl.prec)) s = s.substr(0, fl.prec);
        return hexOf(s, verb == 'X', fl);
      }
      if (verb == 'b' && v.isDouble()) return badVerb(verb, v);
      return badVerb(verb, v);
    case 'c':
      if (v.isInt()) {
        std::string s;
        int64_t r = v.asInt();
        strings::appendRune(
            s, (r < 0 || r > 0x10FFFF) ? strings::kReplacementChar : static_cast<uint32_t>(r));
        return s;
      }
      return badVerb(verb, v);
    case 'U':
      if (v.isInt()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "U+%04llX", static_cast<unsigned long long>(v.asInt()));
        return buf;
      }
      return badVerb(verb, v);
    case 'q':
      if (v.isString()) return strings::quote(v.asString());
      if (v.isBytes()) return strings::quote(v.asBytes());
      if (v.isInt()) return quoteRune(v.asInt());
      return badVerb(verb, v);
    case 's':
      if (v.isString() || v.isBytes()) {
        std::string_view s = v.isString() ? std::string_view(v.asString()) : v.asBytes();
        if (fl.prec >= 0) {
          size_t i = 0;
          for (int n = 0; n < fl.prec && i < s.size(); ++n) strings::nextRune(s, i);
          s = s.substr(0, i);
        }
        return std::string(s);
      }
      if (v.isTime() || v.isDuration() || v.isMap() || v.isSlice()) return defaultText(v, 0);
      return badVerb(verb, v);
    case 't':
      if (v.isBool()) return v.asBool() ? "true" : "false";
      return badVerb(verb, v);
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (v.isDouble()) {
        numeric = true;
        const char fv = verb == 'F' ? 'f' : verb;
        int prec = fl.prec;
        if (prec < 0 && (fv == 'e' || fv == 'E' || fv == 'f')) prec = 6;
        std::string s = strings::formatFloat(v.asDouble(), fv, prec);
        if (fl.plus && v.asDouble() >= 0) s = "+" + s;
        if (!fl.plus && fl.space && v.asDouble() >= 0) s = " " + s;
        return s;
      }
      return badVerb(verb, v);
    default:
      return badVerb(verb, v);
  }
}

}  // namespace

Result<std::string> goSprintf(std::string_view format, const std::vector<Value>& args,
                              size_t maxBytes) {
  std::string out;
  size_t argi = 0;
  bool reordered = false;  // an explicit index was used: no EXTRA report
  auto tooLong = [&] { return errors::make("formatted text is too long"); };
  for (size_t i = 0; i < format.size();) {
    if (out.size() > maxBytes) return tooLong();
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Verb fl;
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '+') {
        fl.plus = true;
      } else if (f == '-') {
        fl.minus = true;
      } else if (f == '#') {
        fl.sharp = true;
      } else if (f == ' ') {
        fl.space = true;
      } else if (f == '0') {
        fl.zero = true;
      } else {
        break;
      }
    }
    bool goodIndex = true;
    // "[n]" picks argument n (from 1) for what follows; true when one was read.
    auto argNumber = [&]() -> bool {
      if (i >= format.size() || format[i] != '[') return false;
      reordered = true;
      const size_t close = format.find(']', i + 1);
      if (close == std::string_view::npos) {
        ++i;
        goodIndex = false;
        return false;
      }
      const std::string_view digits = format.substr(i + 1, close - i - 1);
      i = close + 1;
      size_t n = 0;
      bool ok = !digits.empty() && digits.size() <= 7;
      for (char d : digits) {
        ok = ok && d >= '0' && d <= '9';
        if (ok) n = n * 10 + static_cast<size_t>(d - '0');
      }
      if (!ok) {
        goodIndex = false;
        return false;
      }
      if (n >= 1 && n <= args.size()) {
        argi = n - 1;
      } else {
        goodIndex = false;
      }
      return true;
    };
    // A width or precision: digits, or '*' taking the next argument (which ends an index's
    // reach: afterIndex is cleared).
    auto readNum = [&](int& dst, bool& afterIndex) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        afterIndex = false;
        if (goodIndex && argi < args.size() && args[argi].isInt()) {
          const int64_t n = args[argi++].asInt();
          dst = static_cast<int>(std::clamp<int64_t>(n, -1000000, 1000000));
          if (dst < 0) {
            fl.minus = true;
            dst = -dst;
          }
        } else {
          out += "%!(BADWIDTH)";
          if (argi < args.size()) ++argi;
        }
        return;
      }
      int n = -1;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        n = (n < 0 ? 0 : n) * 10 + (format[i] - '0');
        if (n > 1000000) n = 1000000;
        ++i;
      }
      if (n >= 0) {
        dst = n;
        if (afterIndex) goodIndex = false;  // "%[1]2d": an index belongs before '*' only
      }
    };
    bool afterIndex = argNumber();
    readNum(fl.width, afterIndex);
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (afterIndex) goodIndex = false;
      afterIndex = argNumber();
      fl.prec = 0;
      readNum(fl.prec, afterIndex);
    }
    if (!afterIndex) afterIndex = argNumber();
    if (fl.width >= 0 && static_cast<size_t>(fl.width) > maxBytes) return tooLong();
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const uint32_t verbRune = strings::nextRune(format, i);
    if (verbRune == '%') {
      out.push_back('%');
      continue;
    }
    const char verb = verbRune > 0 && verbRune < 0x80 ? static_cast<char>(verbRune) : '?';
    if (!goodIndex) {
      out += std::string("%!") + verb + "(BADINDEX)";
      continue;
    }
    if (argi >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    if (verb == 'T') {
      const Value& v = args[argi++];
      pad(out, v.isNull() ? "<nil>" : std::string(v.typeName()), fl, false);
      continue;
    }
    bool numeric = false;
    const std::string body = formatOne(verb, args[argi++], fl, numeric);
    pad(out, body, fl, numeric);
  }
  if (!reordered && argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      if (args[k].isNull()) {
        out += "<nil>";
      } else {
        absl::StrAppend(&out, av(args[k].typeName()), "=", defaultText(args[k], 0));
      }
    }
    out += ")";
  }
  if (out.size() > maxBytes) return tooLong();
  return out;
}

}  // namespace platform::ottl
