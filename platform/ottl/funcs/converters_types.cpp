// Type conversions and type tests: Int, Double, String, Bool, Is*, Len, Hex, ParseInt, Log,
// TraceID, SpanID.
#include <absl/strings/ascii.h>
#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ottl/funcs/families.h"
#include "platform/ottl/function_util.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/duration.h"
#include "platform/strings/format.h"
#include "platform/strings/number.h"

namespace platform::ottl::fn {

namespace {

template <class T, class Make>
Value optionalValue(const std::optional<T>& v, Make make) {
  return v ? make(*v) : Value();
}

// Is<Kind>(value): whether the value has that kind.
void defineIs(FunctionTable& t, const std::string& name, bool (*test)(const Value&)) {
  define(t, name, {getter("value")}, [test](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0), test](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      return Value::ofBool(test(v));
    });
  });
}

// strconv.ParseInt(s, base, 64).
Result<int64_t> parseIntBase(const std::string& orig, int64_t base) {
  auto syntax = [&] {
    return errors::make("strconv.ParseInt: parsing " + strings::quote(orig) + ": invalid syntax");
  };
  if (base != 0 && (base < 2 || base > 36)) {
    return errors::make("strconv.ParseInt: parsing " + strings::quote(orig) + ": invalid base " +
                        std::to_string(base));
  }
  std::string_view s = orig;
  if (s.empty()) return syntax();
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  bool underscores = false;
  if (base == 0) {
    base = 10;
    if (s.size() >= 2 && s[0] == '0') {
      const char p = static_cast<char>(s[1] | 0x20);
      if (p == 'x' || p == 'o' || p == 'b') {
        base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
      underscores = true;
    } else {
      underscores = true;
    }
  }
  if (s.empty()) return syntax();
  uint64_t acc = 0;
  bool sawDigit = false;
  for (char ch : s) {
    if (ch == '_' && underscores) continue;
    int d;
    if (ch >= '0' && ch <= '9') {
      d = ch - '0';
    } else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') {
      d = (ch | 0x20) - 'a' + 10;
    } else {
      return syntax();
    }
    if (d >= base) return syntax();
    sawDigit = true;
    if (acc > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) /
                  static_cast<uint64_t>(base)) {
      return errors::make("strconv.ParseInt: parsing " + strings::quote(orig) +
                          ": value out of range");
    }
    acc = acc * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (!sawDigit) return syntax();
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (acc > limit) {
    return errors::make("strconv.ParseInt: parsing " + strings::quote(orig) +
                        ": value out of range");
  }
  return neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
}

// TraceID(bytes) / SpanID(bytes): bytes of the exact width.
// An identifier of `width` bytes from bytes of that width or from a text of 2 * width hex digits.
void defineId(FunctionTable& t, const std::string& name, size_t width, const std::string& what) {
  define(t, name, {getter("target")}, [width, what](const Args& a) -> Result<ExprFunc> {
    const Getter& g = a.getter(0);
    auto toId = [width, what](const Value& v) -> Result<Value> {
      if (v.isBytes()) {
        if (v.asBytes().size() != width) {
          return errors::make(absl::StrCat(what, " must be ", width, " bytes"));
        }
        return v;
      }
      if (v.isString()) {
        const std::string_view hex = v.asString();
        const bool allHex = std::all_of(hex.begin(), hex.end(), [](char ch) {
          return absl::ascii_isxdigit(static_cast<unsigned char>(ch));
        });
        if (hex.size() != 2 * width || !allHex) {
          return errors::make(
              absl::StrCat(what, " must be ", 2 * width, " hex characters, got ", hex.size()));
        }
        return Value::ofBytes(absl::HexStringToBytes(absl::string_view(hex.data(), hex.size())));
      }
      return errors::make(
          absl::StrCat(what, " must be bytes or a hex string, got ", std::string(v.typeName())));
    };
    if (g.literal()) {
      auto checked = toId(*g.literal());
      if (!checked.ok()) return checked.error();
    }
    return ExprFunc([g, toId](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      return toId(v);
    });
  });
}

}  // namespace

void addTypeConverters(FunctionTable& t) {
  define(t, "Int", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      OTTL_ASSIGN(auto i, intLike(v));
      return optionalValue(i, Value::ofInt);
    });
  });
  define(t, "Double", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      OTTL_ASSIGN(auto d, floatLike(v));
      return optionalValue(d, Value::ofDouble);
    });
  });
  define(t, "String", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      if (v.isTime()) return Value::ofString(pdata::formatGoTime(v.asTime(), v.zone()));
      if (v.isDuration()) return Value::ofString(strings::formatDuration(v.asDuration()));
      OTTL_ASSIGN(auto s, stringLike(v));
      return s ? Value::ofString(std::move(*s)) : Value();
    });
  });
  define(t, "Bool", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      OTTL_ASSIGN(auto b, boolLike(v));
      return optionalValue(b, Value::ofBool);
    });
  });

  defineIs(t, "IsString", [](const Value& v) { return v.isString(); });
  defineIs(t, "IsInt", [](const Value& v) { return v.isInt(); });
  defineIs(t, "IsDouble", [](const Value& v) { return v.isDouble(); });
  defineIs(t, "IsBool", [](const Value& v) { return v.isBool(); });
  defineIs(t, "IsMap", [](const Value& v) { return v.isMap(); });
  // Lists of telemetry objects (span events, data points, ...) are lists too.
  defineIs(t, "IsList", [](const Value& v) {
    return v.isSlice() || (v.isObject() && v.asObject().isList());
  });
  defineIs(t, "IsEmpty", [](const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Null:
        return true;
      case Value::Kind::String:
        return v.asString().empty();
      case Value::Kind::Bytes:
        return v.asBytes().empty();
      case Value::Kind::Map:
        return v.asMap()->empty();
      case Value::Kind::Slice:
        return v.asSlice()->empty();
      // Other values are empty at their type's zero value.
      case Value::Kind::Bool:
        return !v.asBool();
      case Value::Kind::Int:
        return v.asInt() == 0;
      case Value::Kind::Double:
        return v.asDouble() == 0;
      case Value::Kind::Duration:
        return v.asDuration() == absl::ZeroDuration();
      case Value::Kind::Time:
        return v.asTime() ==
               absl::FromCivil(absl::CivilSecond(1, 1, 1, 0, 0, 0), absl::UTCTimeZone());
      case Value::Kind::Object: {
        return v.asObject().empty();
      }
    }
    return false;
  });

  define(t, "Len", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      if (const AnyValue* text = placedText(g, c)) {
        return Value::ofInt(static_cast<int64_t>(text->string_value().size()));
      }
      auto got = g.get(c);
      if (!got.ok()) return got;
      const Value& v = *got;
      switch (v.kind()) {
        case Value::Kind::String:
          return Value::ofInt(static_cast<int64_t>(v.asString().size()));
        case Value::Kind::Map:
          return Value::ofInt(v.asMap()->size());
        case Value::Kind::Slice:
          return Value::ofInt(v.asSlice()->size());
        case Value::Kind::Object:
          if (v.asObject().isList()) return Value::ofInt(v.asObject().size());
          [[fallthrough]];
        default:
          return errors::make("unsupported type: " + std::string(v.typeName()) +
                              " (Len accepts strings, maps and slices)");
      }
    });
  });

  define(t, "Hex", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      OTTL_ASSIGN(auto b, byteSliceLike(v));
      if (!b) return Value();
      if (Error e = checkSize(b->size() * 2)) return e;
      return Value::ofString(absl::BytesToHexString(*b));
    });
  });

  define(t, "ParseInt", {getter("target"), getter("base")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0), bg = a.getter(1)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, getString(g, c));
      OTTL_ASSIGN(int64_t base, getInt(bg, c));
      OTTL_ASSIGN(int64_t v, parseIntBase(s, base));
      return Value::ofInt(v);
    });
  });

  define(t, "Log", {getter("value")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      OTTL_ASSIGN(auto d, floatLike(v));
      if (!d) return errors::make("invalid value for Log function: nil");
      if (!(*d > 0)) {
        return errors::make("invalid value for Log function, " + strings::formatFloat(*d) +
                            " must be greater than 0");
      }
      return Value::ofDouble(std::log(*d));
    });
  });

  defineId(t, "TraceID", 16, "traceID");
  defineId(t, "SpanID", 8, "spanID");
}

}  // namespace platform::ottl::fn
