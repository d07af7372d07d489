// String converters: Concat, Split, Substring, case conversions, Trim*, HasPrefix/HasSuffix,
// IsMatch, ExtractPatterns, ExtractGrokPatterns, Format, base64 and character-set decoding.
#include <absl/container/inlined_vector.h>
#include <absl/strings/ascii.h>
#include <absl/strings/escaping.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>
#include <iconv.h>

#include <cerrno>

#include "platform/memory/budget.h"
#include "platform/ottl/funcs/families.h"
#include "platform/ottl/funcs/grok.h"
#include "platform/ottl/funcs/patterns.h"
#include "platform/ottl/function_util.h"
#include "platform/ottl/gotext.h"
#include "platform/strings/patterns.h"
#include "platform/strings/utf8.h"

namespace platform::ottl::fn {

namespace {

bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerAscii(char c) { return c >= 'a' && c <= 'z'; }
bool isDigitAscii(char c) { return c >= '0' && c <= '9'; }

std::string trimSpace(std::string_view s) {
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// snake_case: words split at case changes, digits, spaces, '_', '-', '.'.
std::string toSnake(std::string_view in) {
  const std::string s = trimSpace(in);
  std::string n;
  for (size_t i = 0; i < s.size(); ++i) {
    char v = s[i];
    const bool vIsCap = isUpperAscii(v);
    const bool vIsLow = isLowerAscii(v);
    if (vIsCap) v = static_cast<char>(v + 32);
    if (i + 1 < s.size()) {
      const char next = s[i + 1];
      const bool vIsNum = isDigitAscii(v);
      const bool nextIsCap = isUpperAscii(next);
      const bool nextIsLow = isLowerAscii(next);
      const bool nextIsNum = isDigitAscii(next);
      if ((vIsCap && (nextIsLow || nextIsNum)) || (vIsLow && (nextIsCap || nextIsNum)) ||
          (vIsNum && (nextIsCap || nextIsLow))) {
        if (vIsCap && nextIsLow && i > 0 && isUpperAscii(s[i - 1])) n.push_back('_');
        n.push_back(v);
        if (vIsLow || vIsNum || nextIsNum) n.push_back('_');
        continue;
      }
    }
    if (v == ' ' || v == '_' || v == '-' || v == '.') {
      n.push_back('_');
    } else {
      n.push_back(v);
    }
  }
  return n;
}

// UpperCamelCase: separators dropped, the letter after one (or after a digit) upper-cased.
std::string toCamel(std::string_view in) {
  const std::string s = trimSpace(in);
  std::string n;
  bool capNext = true;
  bool prevIsCap = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char v = s[i];
    const bool vIsCap = isUpperAscii(v);
    const bool vIsLow = isLowerAscii(v);
    if (capNext) {
      if (vIsLow) v = static_cast<char>(v - 32);
    } else if (i == 0) {
      if (vIsCap) v = static_cast<char>(v + 32);
    } else if (prevIsCap && vIsCap) {
      v = static_cast<char>(v + 32);
    }
    prevIsCap = vIsCap;
    if (vIsCap || vIsLow) {
      n.push_back(v);
      capNext = false;
    } else if (isDigitAscii(v)) {
      n.push_back(v);
      capNext = true;
    } else if (static_cast<unsigned char>(v) >= 0x80) {
      n.push_back(v);
      capNext = false;
    } else {
      capNext = v == '_' || v == ' ' || v == '-' || v == '.';
    }
  }
  return n;
}

void defineStringMap(FunctionTable& t, const std::string& name,
                     std::string (*f)(std::string_view)) {
  define(t, name, {getter("target")}, [f](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0), f](TransformContext& c) -> Result<Value> {
      if (const AnyValue* text = placedText(g, c)) return Value::ofString(f(text->string_value()));
      auto v = g.get(c);
      if (!v.ok()) return v;
      if (v->isNull()) return Value();
      if (!v->isString()) return expectString(*v).error();
      return Value::ofString(f(v->asString()));
    });
  });
}

std::string lowerText(std::string_view s) { return strings::toLower(s); }
std::string upperText(std::string_view s) { return strings::toUpper(s); }

// Base64 variants: "base64", "base64-raw", "base64-url", "base64-raw-url".
std::optional<std::string> base64Encode(std::string_view data, std::string_view variant) {
  std::string out = absl::Base64Escape(av(data));
  if (variant == "base64") return out;
  if (variant == "base64-raw") {
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
  }
  if (variant == "base64-url" || variant == "base64-raw-url") {
    for (char& ch : out) {
      if (ch == '+') ch = '-';
      if (ch == '/') ch = '_';
    }
    if (variant == "base64-raw-url") {
      while (!out.empty() && out.back() == '=') out.pop_back();
    }
    return out;
  }
  return std::nullopt;
}

Result<std::string> base64Decode(std::string_view text, std::string_view variant) {
  std::string out;
  const bool url = variant == "base64-url" || variant == "base64-raw-url";
  const bool raw = variant == "base64-raw" || variant == "base64-raw-url";
  if (raw && absl::StrContains(av(text), "=")) return errors::make("illegal base64 data: padding");
  if (!raw && text.size() % 4 != 0) return errors::make("illegal base64 data: missing padding");
  const bool ok =
      url ? absl::WebSafeBase64Unescape(av(text), &out) : absl::Base64Unescape(av(text), &out);
  if (!ok) return errors::make("illegal base64 data");
  return out;
}

// Windows-1252 code points of bytes 0x80..0x9F (0 where the byte is undefined).
constexpr uint16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Any other character set the C library converts (IANA names such as "shift_jis", "koi8-r",
// "utf-16le"); a byte sequence it cannot read becomes U+FFFD, as the standard decoders write it.
Result<std::string> decodeWithIconv(std::string_view data, std::string_view encodingName) {
  // Names are IANA character-set names: letters, digits and . _ : - only, so that nothing but a
  // character-set name reaches the converter (no "//" options).
  const bool plain = !encodingName.empty() && encodingName.size() <= 64 &&
                     std::all_of(encodingName.begin(), encodingName.end(), [](char ch) {
                       return absl::ascii_isalnum(static_cast<unsigned char>(ch)) || ch == '.' ||
                              ch == '_' || ch == ':' || ch == '-';
                     });
  iconv_t cd = plain ? iconv_open("UTF-8", std::string(encodingName).c_str())
                     : reinterpret_cast<iconv_t>(-1);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return errors::make("could not get encoding for " + std::string(encodingName));
  }
  std::string out;
  std::string chunk(4096, '\0');
  char* in = const_cast<char*>(data.data());
  size_t inLeft = data.size();
  while (inLeft > 0) {
    char* dst = chunk.data();
    size_t dstLeft = chunk.size();
    const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(chunk.data(), chunk.size() - dstLeft);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ: a byte it cannot read; EINVAL: the text ends inside a sequence.
    strings::appendRune(out, strings::kReplacementChar);
    ++in;
    --inLeft;
    if (out.size() > valueRoom()) break;
  }
  iconv_close(cd);
  if (Error e = checkSize(out.size())) return e;
  return out;
}

Result<std::string> decodeCharset(std::string_view data, std::string_view encodingName) {
  const std::string enc = lowerText(encodingName);
  if (enc == "utf-8" || enc == "utf8" || enc == "us-ascii" || enc == "ascii") {
    return std::string(data);
  }
  const bool latin1 = enc == "iso-8859-1" || enc == "latin1" || enc == "iso_8859-1" || enc == "l1";
  const bool cp1252 = enc == "windows-1252" || enc == "cp1252";
  if (!latin1 && !cp1252) return decodeWithIconv(data, encodingName);
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char b : data) {
    uint32_t r = b;
    if (cp1252 && b >= 0x80 && b <= 0x9F) r = kCp1252[b - 0x80] ? kCp1252[b - 0x80] : 0xFFFD;
    strings::appendRune(out, r);
  }
  return out;
}

}  // namespace

void addStringConverters(FunctionTable& t) {
  define(t, "Concat", {getters("vals"), str("delimiter")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([vals = a.getters(0), delim = a.str(1)](TransformContext& c) -> Result<Value> {
      // The parts are gathered first (a path's text where it lies, any other part's text kept
      // here) and joined once, into a string of their whole size. The join's size is weighed
      // after each part against the room the request has left, looked at again after each part
      // whose value was made for it.
      absl::InlinedVector<std::string_view, 4> parts;
      std::vector<Value> made;
      size_t size = 0;
      size_t room = valueRoom();
      for (size_t i = 0; i < vals.size(); ++i) {
        if (i > 0) size += delim.size();
        std::string_view part;
        if (const AnyValue* text = placedText(vals[i], c)) {
          part = text->string_value();
        } else {
          auto v = vals[i].get(c);
          if (!v.ok()) return v;
          // Reserved once, so that the views of the texts made stay where they point.
          if (made.empty()) made.reserve(vals.size());
          if (v->isString()) {
            made.push_back(std::move(*v));
          } else {
            OTTL_ASSIGN(auto s, stringLike(*v));
            made.push_back(Value::ofString(s ? std::move(*s) : std::string("<nil>")));
          }
          part = made.back().asString();
          room = valueRoom();
        }
        parts.push_back(part);
        size += part.size();
        if (size > room) {
          if (Error e = checkSize(size)) return e;
        }
      }
      std::string out;
      out.reserve(size);
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += delim;
        out += parts[i];
      }
      return Value::ofString(std::move(out));
    });
  });

  define(t, "Split", {getter("target"), str("delimiter")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0), delim = a.str(1)](TransformContext& c) -> Result<Value> {
      // A missing target is an error, as for any other non-text.
      OTTL_ASSIGN(Value v, g.get(c));
      OTTL_ASSIGN(std::string s, expectString(v));
      // The list is measured before it is built: each element takes at least four bytes more than
      // its text when stored, and an entry of the list in memory.
      size_t count = 0;
      if (delim.empty()) {
        for (size_t i = 0; i < s.size(); ++count) strings::nextRune(s, i);
      } else {
        count = 1;
        for (size_t at = s.find(delim); at != std::string::npos;
             at = s.find(delim, at + delim.size())) {
          ++count;
        }
      }
      if (s.size() + 4 * count > kMaxValueBytes) return errors::make("value is too large");
      if (Error e = memory::check(s.size() + count * sizeof(AnyValue))) return e;
      Value out = Value::newSlice();
      std::vector<std::string_view> parts;
      parts.reserve(count);
      if (delim.empty()) {
        for (size_t i = 0; i < s.size();) {
          const size_t start = i;
          strings::nextRune(s, i);
          parts.push_back(std::string_view(s).substr(start, i - start));
        }
      } else {
        for (absl::string_view p : absl::StrSplit(s, delim)) parts.push_back(sv(p));
      }
      out.asSlice()->Reserve(static_cast<int>(parts.size()));
      for (auto p : parts) out.asSlice()->Add()->set_string_value(std::string(p));
      return out;
    });
  });

  define(t, "Substring",
         {getter("target"), getter("start"), getter("length"), optBool("utf8_safe")},
         [](const Args& a) -> Result<ExprFunc> {
           const bool utf8Safe = a.has(3) && a.boolean(3);
           return ExprFunc([g = a.getter(0), sg = a.getter(1), lg = a.getter(2),
                            utf8Safe](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(int64_t start, getInt(sg, c));
             OTTL_ASSIGN(int64_t length, getInt(lg, c));
             if (start < 0) {
               return errors::make(absl::StrCat("invalid start for substring function, ", start,
                                                " cannot be negative"));
             }
             if (length <= 0) {
               return errors::make(absl::StrCat("invalid length for substring function, ", length,
                                                " cannot be negative or zero"));
             }
             OTTL_ASSIGN(std::string s, getString(g, c));
             if (static_cast<uint64_t>(start) + static_cast<uint64_t>(length) > s.size()) {
               return errors::make(absl::StrCat(
                   "invalid range for substring function, ",
                   static_cast<uint64_t>(start) + static_cast<uint64_t>(length),
                   " cannot be greater than the length of target string(", s.size(), ")"));
             }
             size_t from = static_cast<size_t>(start);
             size_t to = from + static_cast<size_t>(length);
             if (utf8Safe) {
               // Whole characters only: a split start moves forward, a split end moves back.
               while (from < s.size() && !strings::isRuneStart(s, from)) ++from;
               while (to > 0 && !strings::isRuneStart(s, to)) --to;
               if (to <= from) return Value::ofString("");
             }
             return Value::ofString(s.substr(from, to - from));
           });
         });

  define(t, "ConvertCase", {getter("target"), str("to_case")},
         [](const Args& a) -> Result<ExprFunc> {
           const std::string& to = a.str(1);
           std::string (*f)(std::string_view) = nullptr;
           if (to == "lower") f = lowerText;
           if (to == "upper") f = upperText;
           if (to == "snake") f = toSnake;
           if (to == "camel") f = toCamel;
           if (f == nullptr) {
             return errors::make("invalid case: " + to +
                                 ", allowed cases are: lower, upper, snake, camel");
           }
           return ExprFunc([g = a.getter(0), f](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value v, g.get(c));
             if (v.isNull()) return Value();
             OTTL_ASSIGN(std::string s, expectString(v));
             return Value::ofString(f(s));
           });
         });
  defineStringMap(t, "ToLowerCase", lowerText);
  defineStringMap(t, "ToUpperCase", upperText);
  defineStringMap(t, "ToSnakeCase", toSnake);
  defineStringMap(t, "ToCamelCase", toCamel);

  define(t, "Trim", {getter("target"), optStr("replacement")},
         [](const Args& a) -> Result<ExprFunc> {
           const std::string cutset = a.has(1) ? a.str(1) : " ";
           return ExprFunc([g = a.getter(0), cutset](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value v, g.get(c));
             if (v.isNull()) return Value();
             OTTL_ASSIGN(std::string s, expectString(v));
             const size_t b = s.find_first_not_of(cutset);
             if (b == std::string::npos) return Value::ofString("");
             const size_t e = s.find_last_not_of(cutset);
             return Value::ofString(s.substr(b, e - b + 1));
           });
         });
  for (const bool prefix : {true, false}) {
    define(t, prefix ? "TrimPrefix" : "TrimSuffix",
           {getter("target"), getter(prefix ? "prefix" : "suffix")},
           [prefix](const Args& a) -> Result<ExprFunc> {
             return ExprFunc(
                 [g = a.getter(0), pg = a.getter(1), prefix](TransformContext& c) -> Result<Value> {
                   OTTL_ASSIGN(Value v, g.get(c));
                   if (v.isNull()) return Value();
                   OTTL_ASSIGN(std::string s, expectString(v));
                   OTTL_ASSIGN(std::string p, getString(pg, c));
                   absl::string_view rest = s;
                   if (prefix) {
                     absl::ConsumePrefix(&rest, p);
                   } else {
                     absl::ConsumeSuffix(&rest, p);
                   }
                   return Value::ofString(std::string(rest));
                 });
           });
    define(t, prefix ? "HasPrefix" : "HasSuffix",
           {getter("target"), getter(prefix ? "prefix" : "suffix")},
           [prefix](const Args& a) -> Result<ExprFunc> {
             return ExprFunc(
                 [g = a.getter(0), pg = a.getter(1), prefix](TransformContext& c) -> Result<Value> {
                   OTTL_ASSIGN(std::string s, getString(g, c));
                   OTTL_ASSIGN(std::string p, getString(pg, c));
                   return Value::ofBool(prefix ? absl::StartsWith(s, p) : absl::EndsWith(s, p));
                 });
           });
  }

  define(t, "IsMatch", {getter("target"), str("pattern")}, [](const Args& a) -> Result<ExprFunc> {
    auto re = compileRegex(a.str(1));
    if (!re.ok()) {
      return errors::wrap("the pattern supplied to IsMatch is not a valid regexp pattern",
                          re.error());
    }
    return ExprFunc([g = a.getter(0), re = *re](TransformContext& c) -> Result<Value> {
      if (const AnyValue* text = placedText(g, c)) {
        OTTL_ASSIGN(bool m, regexMatches(c.request(), re, text->string_value()));
        return Value::ofBool(m);
      }
      auto v = g.get(c);
      if (!v.ok()) return v;
      if (v->isString()) {
        OTTL_ASSIGN(bool m, regexMatches(c.request(), re, v->asString()));
        return Value::ofBool(m);
      }
      OTTL_ASSIGN(auto s, stringLike(*v));
      if (!s) return Value::ofBool(false);
      OTTL_ASSIGN(bool m, regexMatches(c.request(), re, *s));
      return Value::ofBool(m);
    });
  });

  define(
      t, "ExtractPatterns", {getter("target"), str("pattern")},
      [](const Args& a) -> Result<ExprFunc> {
        auto re = compileRegex(a.str(1));
        if (!re.ok()) {
          return errors::wrap("the pattern supplied to ExtractPatterns is not a valid pattern",
                              re.error());
        }
        if ((*re)->NamedCapturingGroups().empty()) {
          return errors::make("at least 1 named capture group must be supplied in the given regex");
        }
        return ExprFunc([g = a.getter(0), re = *re](TransformContext& c) -> Result<Value> {
          OTTL_ASSIGN(std::string s, getString(g, c));
          const int n = 1 + re->NumberOfCapturingGroups();
          std::vector<re2::StringPiece> groups(n);
          Value out = Value::newMap();
          if (Error e = strings::checkSearch(c.request(), *re, s.size())) return e;
          if (!strings::match(*re, s, 0, s.size(), re2::RE2::UNANCHORED, groups.data(), n))
            return out;
          pdata::AttributeMap m(out.asMap());
          for (int i = 1; i < n; ++i) {
            auto it = re->CapturingGroupNames().find(i);
            if (it == re->CapturingGroupNames().end()) continue;
            m.putStr(it->second,
                     std::string_view(groups[i].data() ? groups[i].data() : "", groups[i].size()));
          }
          return out;
        });
      });

  define(
      t, "ExtractGrokPatterns",
      {getter("target"), str("pattern"), optBool("named_captures_only"),
       optStrings("pattern_definitions")},
      [](const Args& a) -> Result<ExprFunc> {
        const bool namedOnly = a.has(2) && a.boolean(2);
        auto patterns =
            a.has(3) ? GrokPatterns::builtin().with(a.strings(3)) : GrokPatterns::builtin();
        if (!patterns.ok()) return patterns.error();
        auto grok = Grok::compile(a.str(1), *patterns, namedOnly);
        if (!grok.ok()) {
          return errors::wrap("the pattern supplied to ExtractGrokPatterns is not a valid pattern",
                              grok.error());
        }
        if (namedOnly && !grok->hasCaptures()) {
          return errors::make("at least 1 named capture group must be supplied in the given regex");
        }
        return ExprFunc(
            [g = a.getter(0), grok = std::move(*grok)](TransformContext& c) -> Result<Value> {
              OTTL_ASSIGN(std::string s, getString(g, c));
              return grok.extract(c.request(), s);
            });
      });

  define(t, "Format", {str("format"), getters("vals")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([fmt = a.str(0), vals = a.getters(1)](TransformContext& c) -> Result<Value> {
      std::vector<Value> args;
      args.reserve(vals.size());
      for (const auto& g : vals) {
        OTTL_ASSIGN(Value v, g.get(c));
        args.push_back(std::move(v));
      }
      OTTL_ASSIGN(std::string s, goSprintf(fmt, args, valueRoom()));
      return Value::ofString(std::move(s));
    });
  });

  define(t, "Base64Encode", {getter("target"), optStr("variant")},
         [](const Args& a) -> Result<ExprFunc> {
           const std::string variant = a.has(1) ? a.str(1) : "base64";
           if (!base64Encode("", variant)) {
             return errors::make("unsupported base64 variant " + variant +
                                 ", allowed: base64, base64-raw, base64-url, base64-raw-url");
           }
           return ExprFunc([g = a.getter(0), variant](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(std::string s, getString(g, c));
             if (Error e = checkSize(s.size() / 3 * 4 + 4)) return e;
             return Value::ofString(*base64Encode(s, variant));
           });
         });

  define(t, "Base64Decode", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, getString(g, c));
      OTTL_ASSIGN(std::string out, base64Decode(s, "base64"));
      return Value::ofString(std::move(out));
    });
  });

  define(t, "Decode", {getter("target"), str("encoding")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0), enc = a.str(1)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      std::string data;
      if (v.isString()) {
        data = v.asString();
      } else if (v.isBytes()) {
        data = v.asBytes();
      } else {
        return errors::make("unsupported type provided to Decode function: " +
                            std::string(v.typeName()));
      }
      if (absl::StartsWith(enc, "base64")) {
        if (!base64Encode("", enc)) return errors::make("could not get encoding for " + enc);
        OTTL_ASSIGN(std::string out, base64Decode(data, enc));
        return Value::ofString(std::move(out));
      }
      OTTL_ASSIGN(std::string out, decodeCharset(data, enc));
      return Value::ofString(std::move(out));
    });
  });
}

}  // namespace platform::ottl::fn
