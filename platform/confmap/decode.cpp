#include "platform/confmap/decode.h"

#include <cmath>

namespace platform::confmap::detail {

namespace {

constexpr std::string_view kHeader = "decoding failed due to the following error(s):\n\n";

// "<type> <value>" for scalars, the type alone for lists and maps.
std::string describeGot(const pdata::DynamicValue& v) {
  std::string out(v.typeName());
  if (v.isString()) {
    out.push_back(' ');
    out.append(quote(v.asString()));
  } else if (v.isBool() || v.isNumber() || v.isUint64() || v.isDuration() || v.isTime()) {
    out.push_back(' ');
    pdata::appendValue(out, v);
  }
  return out;
}

Error rangeError(std::string_view path, std::string_view min, std::string_view max,
                 const pdata::DynamicValue& got) {
  return errors::make(concat("'", path, "' expected an integer between ", min, " and ", max,
                             ", got ", describeGot(got)));
}

// True for a finite double without a fraction.
bool integral(double d) { return std::isfinite(d) && std::trunc(d) == d; }

}  // namespace

std::string fieldPath(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  return concat(parent, ".", key);
}

std::string indexPath(std::string_view parent, size_t index) {
  return concat(parent, "[", index, "]");
}

std::string entryPath(std::string_view parent, std::string_view key) {
  return concat(parent, "[", key, "]");
}

Error kindError(std::string_view path, std::string_view expected, const pdata::DynamicValue& got) {
  return errors::make(concat("'", path, "' expected ", expected, ", got ", describeGot(got)));
}

Error decodeString(const pdata::DynamicValue& v, std::string& out, std::string_view path) {
  if (!v.isString()) return kindError(path, "a string", v);
  out = v.asString();
  return {};
}

Error decodeBool(const pdata::DynamicValue& v, bool& out, std::string_view path) {
  if (!v.isBool()) return kindError(path, "a bool", v);
  out = v.asBool();
  return {};
}

Error decodeSigned(const pdata::DynamicValue& v, int64_t min, int64_t max, int64_t& out,
                   std::string_view path) {
  int64_t x = 0;
  if (v.isInteger()) {
    x = v.asInt();
  } else if (v.isDouble()) {
    const double d = v.asDouble();
    if (!integral(d)) return kindError(path, "an integer", v);
    // [-2^63, 2^63) is exactly the doubles that fit in int64.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      return rangeError(path, concat(min), concat(max), v);
    }
    x = static_cast<int64_t>(d);
  } else if (v.isUint64()) {
    return rangeError(path, concat(min), concat(max), v);
  } else {
    return kindError(path, "an integer", v);
  }
  if (x < min || x > max) return rangeError(path, concat(min), concat(max), v);
  out = x;
  return {};
}

Error decodeUnsigned(const pdata::DynamicValue& v, uint64_t max, uint64_t& out,
                     std::string_view path) {
  uint64_t x = 0;
  if (v.isInteger()) {
    if (v.asInt() < 0) return rangeError(path, "0", concat(max), v);
    x = static_cast<uint64_t>(v.asInt());
  } else if (v.isDouble()) {
    const double d = v.asDouble();
    if (!integral(d)) return kindError(path, "an integer", v);
    if (d < 0 || d >= 18446744073709551616.0) return rangeError(path, "0", concat(max), v);
    x = static_cast<uint64_t>(d);
  } else if (v.isUint64()) {
    x = v.asUint64();
  } else {
    return kindError(path, "an integer", v);
  }
  if (x > max) return rangeError(path, "0", concat(max), v);
  out = x;
  return {};
}

Error decodeDouble(const pdata::DynamicValue& v, double& out, std::string_view path) {
  if (!v.isNumber() && !v.isUint64()) return kindError(path, "a number", v);
  out = v.toDouble();
  return {};
}

Error decodeDuration(const pdata::DynamicValue& v, absl::Duration& out, std::string_view path) {
  if (v.isDuration()) {
    out = v.asDuration();
    return {};
  }
  if (v.isString()) {
    auto d = strings::parseDuration(v.asString());
    if (!d.ok()) {
      return errors::wrapText(
          concat(kindError(path, "a duration", v).text(), ": ", d.error().text()), d.error());
    }
    out = *d;
    return {};
  }
  if (v.isNumber() || v.isUint64()) {
    // A number counts nanoseconds.
    int64_t ns = 0;
    if (decodeSigned(v, INT64_MIN, INT64_MAX, ns, path)) {
      return kindError(path, "a duration (a text such as \"1m30s\", or integral nanoseconds)", v);
    }
    out = absl::Nanoseconds(ns);
    return {};
  }
  return kindError(path, "a duration", v);
}

Error hookError(std::string_view path, const Error& err) {
  std::string_view text = err.text();
  if (text.substr(0, kHeader.size()) == kHeader) {
    // The member decoded itself through decode(): keep its entries, without a second header.
    text.remove_prefix(kHeader.size());
    return errors::wrapText(std::string(text), err);
  }
  return errors::wrapText(concat("error decoding '", path, "': ", text), err);
}

Error invalidKeysError(std::string_view path, const std::vector<std::string_view>& keys) {
  std::string text = concat("'", path, "' has invalid keys: ");
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text.append(", ");
    text.append(keys[i]);
  }
  return errors::make(std::move(text));
}

Error frame(Errs errs) {
  if (errs.empty()) return {};
  Error joined = errors::join(errs);
  return errors::wrapText(concat(kHeader, joined.text()), joined);
}

std::string upperCamel(std::string_view key) {
  std::string out;
  bool upper = true;
  for (char c : key) {
    if (c == '_' || c == '-' || c == '.') {
      upper = true;
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace platform::confmap::detail
