// Built-in conversions: int, float, string, type, and JSON and base64 in both directions.
#include <absl/strings/escaping.h>
#include <simdjson.h>

#include "platform/exprlang/builtins.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/nesting.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/number.h"

namespace platform::exprlang::internal {

namespace {

// Re-indents compact JSON: one member per line, two blanks per level, ": " after keys.
std::string indentJson(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  int level = 0;
  bool inString = false;
  const auto newline = [&](int lvl) {
    out.push_back('\n');
    out.append(static_cast<size_t>(lvl) * 2, ' ');
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < compact.size()) {
        out.push_back(compact[++i]);
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out.push_back(c);
        break;
      case '{':
      case '[':
        out.push_back(c);
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out.push_back(compact[++i]);
        } else {
          newline(++level);
        }
        break;
      case '}':
      case ']':
        newline(--level);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline(level);
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

DynamicValue fromJsonElement(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      DynamicList l;
      simdjson::dom::array arr;
      if (e.get_array().get(arr) != simdjson::SUCCESS) return DynamicValue();
      for (simdjson::dom::element x : arr) l.push_back(fromJsonElement(x));
      return DynamicValue::ofList(std::move(l));
    }
    case simdjson::dom::element_type::OBJECT: {
      DynamicMap m;
      simdjson::dom::object obj;
      if (e.get_object().get(obj) != simdjson::SUCCESS) return DynamicValue();
      for (auto field : obj) {
        m[std::string(field.key)] = fromJsonElement(field.value);
      }
      return DynamicValue::ofMap(std::move(m));
    }
    case simdjson::dom::element_type::INT64:
      return DynamicValue::ofDouble(static_cast<double>(e.get_int64().value_unsafe()));
    case simdjson::dom::element_type::UINT64:
      return DynamicValue::ofDouble(static_cast<double>(e.get_uint64().value_unsafe()));
    case simdjson::dom::element_type::DOUBLE:
      return DynamicValue::ofDouble(e.get_double().value_unsafe());
    case simdjson::dom::element_type::STRING:
      return DynamicValue::ofString(std::string(e.get_string().value_unsafe()));
    case simdjson::dom::element_type::BOOL:
      return DynamicValue::ofBool(e.get_bool().value_unsafe());
    case simdjson::dom::element_type::NULL_VALUE:
      return DynamicValue();
  }
  return DynamicValue();
}

}  // namespace

// int, float, string, type, toJSON, fromJSON, toBase64, fromBase64.
Result<Val> applyConversionBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args) {
  const ArgReader in{ev, n, args};
  std::string_view s;
  switch (id) {
    case Builtin::Int: {
      const DynamicValue& v = in.arg(0);
      if (v.isInteger()) return ofInt(v.asInt());
      if (v.isDouble()) {
        if (auto i = strings::truncToInt(v.asDouble())) return ofInt(*i);
        return ev.fail(
            n, "cannot convert " + strings::formatFloat(v.asDouble()) + " to int: out of range");
      }
      if (v.isString()) {
        if (auto i = strings::parseInt(v.asString())) return ofInt(*i);
        return ev.fail(n, "cannot convert \"" + v.asString() + "\" to int");
      }
      if (v.isDuration()) return ofInt(toNanos(v.asDuration()));
      return badArg(ev, n, v);
    }
    case Builtin::Float: {
      const DynamicValue& v = in.arg(0);
      if (v.isNumber()) return ofDouble(v.toDouble());
      if (v.isString()) {
        if (auto f = strings::parseFloat(v.asString())) return ofDouble(*f);
        return ev.fail(n, "cannot convert \"" + v.asString() + "\" to float");
      }
      return badArg(ev, n, v);
    }
    case Builtin::String: {
      const DynamicValue& v = in.arg(0);
      if (v.isString()) return args[0];
      if (v.isTime()) return ofString(pdata::formatGoTime(v.asTime(), args[0].zone()));
      std::string out = pdata::formatValue(v);
      if (Error e = ev.useMemory(n, static_cast<int64_t>(out.size()))) return e;
      return ofString(std::move(out));
    }
    case Builtin::Type: {
      using Kd = DynamicValue::Kind;
      switch (in.arg(0).kind()) {
        case Kd::Null:
          return ofString("nil");
        case Kd::String:
          return ofString("string");
        case Kd::Bool:
          return ofString("bool");
        case Kd::Int64:
        case Kd::Int:
        case Kd::Int32:
          return ofString("int");
        case Kd::Double:
          return ofString("float");
        case Kd::Bytes:
        case Kd::List:
          return ofString("array");
        case Kd::Map:
          return ofString("map");
        case Kd::Time:
          return ofString("time.Time");
        case Kd::Duration:
          return ofString("time.Duration");
        case Kd::Uint64:
          break;
      }
      return ofString("unknown");
    }
    case Builtin::ToJSON: {
      std::string compact;
      if (!pdata::appendJson(compact, in.arg(0))) {
        return ev.fail(n, "json: unsupported value: NaN or infinity");
      }
      std::string out = indentJson(compact);
      if (Error e = ev.useMemory(n, static_cast<int64_t>(out.size()))) return e;
      return ofString(std::move(out));
    }
    case Builtin::FromJSON: {
      if (Error e = in.str(0, &s)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(s.size()) * 8)) return e;
      simdjson::dom::parser parser;
      if (parser.allocate(s.size() + 1, pdata::kMaxValueDepth) != simdjson::SUCCESS) {
        return ev.fail(n, "fromJSON: input too large");
      }
      simdjson::padded_string padded(s);
      simdjson::dom::element root;
      if (auto err = parser.parse(padded).get(root); err != simdjson::SUCCESS) {
        return ev.fail(n, std::string("fromJSON: ") + simdjson::error_message(err));
      }
      return Val(fromJsonElement(root));
    }
    case Builtin::ToBase64: {
      const DynamicValue& v = in.arg(0);
      if (!v.isString() && !v.isBytes()) return badArg(ev, n, v);
      const std::string& raw = v.isString() ? v.asString() : v.asBytes();
      if (Error e = ev.useMemory(n, static_cast<int64_t>(raw.size()) * 2)) return e;
      return ofString(absl::Base64Escape(raw));
    }
    case Builtin::FromBase64: {
      if (Error e = in.str(0, &s)) return e;
      std::string out;
      if (!absl::Base64Unescape(absl::string_view(s.data(), s.size()), &out))
        return ev.fail(n, "illegal base64 data");
      return ofString(std::move(out));
    }
    default:
      return unsupported(ev, n);
  }
}

}  // namespace platform::exprlang::internal
