#include "platform/processors/logstransform/internal/parser.h"

#include <absl/strings/ascii.h>
#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>

#include <cmath>

#include "platform/exprlang/time_layout.h"

namespace platform::processors::logstransform::internal {

namespace {

constexpr const char* kSeverityAliases[] = {
    "default", "trace",  "trace2", "trace3", "trace4", "debug",  "debug2", "debug3", "debug4",
    "info",    "info2",  "info3",  "info4",  "warn",   "warn2",  "warn3",  "warn4",  "error",
    "error2",  "error3", "error4", "fatal",  "fatal2", "fatal3", "fatal4"};

// The text a severity value is looked up by: texts lower-cased, whole numbers in decimal.
std::optional<std::string> severityKey(const DynamicValue& v) {
  if (v.isString()) return asciiLower(v.asString());
  if (v.isInteger()) return std::to_string(v.asInt());
  if (v.isDouble() && std::isfinite(v.asDouble()) && v.asDouble() == std::trunc(v.asDouble()) &&
      std::fabs(v.asDouble()) < 9e18) {
    return std::to_string(static_cast<int64_t>(v.asDouble()));
  }
  if (v.isBytes()) return asciiLower(v.asBytes());
  return std::nullopt;
}

int hexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> decodeHex(std::string_view s) {
  if (s.size() % 2 != 0) return errors::make("encoding/hex: odd length hex string");
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    const int a = hexNibble(s[i]);
    const int b = hexNibble(s[i + 1]);
    if (a < 0 || b < 0) {
      const auto c = static_cast<unsigned char>(a < 0 ? s[i] : s[i + 1]);
      const char* digits = "0123456789ABCDEF";
      return errors::make(cat("encoding/hex: invalid byte: U+00", digits[c >> 4], digits[c & 15]));
    }
    out.push_back(static_cast<char>(a * 16 + b));
  }
  return out;
}

}  // namespace

// ---- timestamp

void TimeParser::read(OpReader& r) {
  r.field("parse_from", from_);
  r.str("layout_type", layoutType_);
  r.str("layout", layout_);
  std::string location;
  r.str("location", location);
  std::vector<std::pair<std::string, std::string>> zones;
  r.stringMap("time_zone_locations", zones);
  r.boolean("drop_field", dropField_);
  if (!from_) r.error("missing required configuration parameter `parse_from`");
  if (layoutType_ != "strptime" && layoutType_ != "gotime" && layoutType_ != "epoch") {
    r.error(cat("unsupported layout_type ", layoutType_));
    return;
  }
  if (layout_.empty()) r.error("missing required configuration parameter `layout`");
  if (layoutType_ == "epoch" && !layout_.empty()) {
    static const char* kEpoch[] = {"s", "ms", "us", "ns", "s.ms", "s.us", "s.ns"};
    bool known = false;
    for (const char* l : kEpoch) known = known || layout_ == l;
    if (!known) r.error(cat("invalid epoch layout ", layout_));
  }
  if (!location.empty()) {
    auto tz = exprlang::loadTimeZone(location);
    if (!tz.ok()) {
      r.error(cat("failed to load location ", location, ": ", tz.error().text()));
    } else {
      location_ = *tz;
    }
  }
  for (const auto& [abbr, name] : zones) {
    auto tz = exprlang::loadTimeZone(name);
    if (!tz.ok()) {
      r.error(cat("failed to load location ", name, " for ", abbr, ": ", tz.error().text()));
    } else {
      zoneLocations_.emplace_back(abbr, *tz);
    }
  }
  if (layoutType_ == "strptime" && !layout_.empty()) {
    auto l = ottl::TimeLayout::compile(layout_);
    if (!l.ok()) {
      r.error(cat("parse strptime layout: ", l.error().text()));
    } else {
      strptime_ = std::move(*l);
    }
  }
}

Result<int64_t> TimeParser::parseEpoch(const DynamicValue& v) const {
  const bool fractional = layout_ == "s.ms" || layout_ == "s.us" || layout_ == "s.ns";
  const int64_t unit = layout_ == "s"    ? 1000000000
                       : layout_ == "ms" ? 1000000
                       : layout_ == "us" ? 1000
                       : layout_ == "ns" ? 1
                                         : 1000000000;
  const auto scaled = [](int64_t whole, int64_t unit) -> Result<int64_t> {
    int64_t out = 0;
    if (__builtin_mul_overflow(whole, unit, &out)) return errors::make("time value out of range");
    return out;
  };
  if (v.isString()) {
    const std::string& text = v.asString();
    int64_t whole = 0;
    if (absl::SimpleAtoi(text, &whole)) return scaled(whole, unit);
    // Seconds with a fraction are read digit by digit, without the loss of a double.
    const size_t dot = text.find('.');
    double d = 0;
    if (!fractional || dot == std::string::npos || !absl::SimpleAtod(text, &d)) {
      return errors::make(cat("invalid value '", text, "' for layout '", layout_, "'"));
    }
    std::string_view intPart(text.data(), dot);
    std::string_view frac = std::string_view(text).substr(dot + 1);
    if (!absl::SimpleAtoi(intPart.empty() ? std::string("0") : std::string(intPart), &whole) ||
        frac.find_first_not_of("0123456789") != std::string_view::npos) {
      return errors::make(cat("invalid value '", text, "' for layout '", layout_, "'"));
    }
    int64_t nanos = 0;
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    auto secs = scaled(whole, 1000000000);
    if (!secs.ok()) return secs;
    const bool negative = !intPart.empty() && intPart[0] == '-';
    return negative ? *secs - nanos : *secs + nanos;
  }
  if (v.isInteger()) return scaled(v.asInt(), unit);
  if (!v.isDouble()) return errors::make(cat("type ", v.typeName(), " cannot be parsed as a time"));
  const double d = v.asDouble();
  if (!std::isfinite(d) || std::fabs(d) * static_cast<double>(unit) > 9.2e18) {
    return errors::make("time value out of range");
  }
  if (!fractional) return static_cast<int64_t>(d) * unit;
  // Whole seconds and the fraction's nanoseconds, each truncated.
  double secs = 0;
  const double fraction = std::modf(d, &secs);
  return static_cast<int64_t>(secs) * 1000000000 + static_cast<int64_t>(fraction * 1e9);
}

Result<int64_t> TimeParser::parseValue(const DynamicValue& v) const {
  if (layoutType_ == "epoch") return parseEpoch(v);
  if (!v.isString() && !v.isBytes()) {
    return errors::make(cat("type ", v.typeName(), " cannot be parsed as a time"));
  }
  const std::string& text = v.isString() ? v.asString() : v.asBytes();
  absl::TimeZone zone = location_;
  for (const auto& [abbr, tz] : zoneLocations_) {
    if (text.find(abbr) != std::string::npos) {
      zone = tz;
      break;
    }
  }
  if (layoutType_ == "gotime") {
    auto t = exprlang::parseTime(layout_, text, zone);
    if (!t.ok()) return t.error();
    return absl::ToUnixNanos(*t);
  }
  auto t = strptime_->parse(text, zone);
  if (!t.ok()) return t.error();
  return absl::ToUnixNanos(t->first);
}

Error TimeParser::apply(Entry& e) const {
  const DynamicValue* v = from_->get(e);
  if (v == nullptr) {
    return errors::make(cat("time parser: log entry does not have the expected parse_from field"));
  }
  auto ns = parseValue(*v);
  if (!ns.ok()) return errors::wrap("time parser", ns.error());
  e.timestamp = *ns;
  if (dropField_) (void)from_->remove(e);
  return {};
}

// ---- severity

void SeverityParser::read(OpReader& r) {
  r.field("parse_from", from_);
  std::string preset = "default";
  r.str("preset", preset);
  r.boolean("overwrite_text", overwriteText_);
  r.boolean("drop_field", dropField_);
  const DynamicValue* mapping = r.raw("mapping");
  if (!from_) r.error("missing required field 'parse_from'");
  if (preset == "default") {
    for (int32_t i = 1; i < 25; ++i) exact_[kSeverityAliases[i]] = i;
  } else if (preset != "none") {
    r.error(cat("unrecognized preset '", preset, "'"));
  }
  if (mapping == nullptr || mapping->isNull()) return;
  if (!mapping->isMap()) {
    r.fail("mapping", cat("expected a map, got ", mapping->typeName()));
    return;
  }
  for (const auto& [alias, values] : mapping->asMap()) {
    int32_t sev = -1;
    const std::string lower = asciiLower(alias);
    for (int32_t i = 0; i < 25; ++i) {
      if (lower == kSeverityAliases[i]) sev = i;
    }
    if (sev < 0) {
      int64_t n = 0;
      if (absl::SimpleAtoi(alias, &n) && n >= 0 && n <= 24) sev = static_cast<int32_t>(n);
    }
    if (sev < 0) {
      r.error(cat("unrecognized severity alias: ", alias));
      continue;
    }
    DynamicList items = values.isList() ? values.asList() : DynamicList{values};
    for (const auto& item : items) {
      if (item.isMap()) {
        const DynamicValue* mn = item.find("min");
        const DynamicValue* mx = item.find("max");
        if (mn == nullptr || mx == nullptr || !mn->isNumber() || !mx->isNumber()) {
          r.error(cat("invalid range for severity ", alias, ": min and max are required integers"));
          continue;
        }
        ranges_.push_back(
            {static_cast<int64_t>(mn->toDouble()), static_cast<int64_t>(mx->toDouble()), sev});
        continue;
      }
      auto key = severityKey(item);
      if (!key) {
        r.error(cat("type ", item.typeName(), " cannot be a severity value"));
        continue;
      }
      if (key->size() == 3 && (*key)[1] == 'x' && (*key)[2] == 'x' && (*key)[0] >= '1' &&
          (*key)[0] <= '5') {
        const int64_t base = ((*key)[0] - '0') * 100;
        ranges_.push_back({base, base + 99, sev});
        continue;
      }
      exact_[*key] = sev;
    }
  }
}

std::pair<int32_t, std::string> SeverityParser::find(const DynamicValue& v) const {
  auto key = severityKey(v);
  std::string original = v.isString() ? v.asString() : key.value_or("");
  if (key) {
    auto it = exact_.find(*key);
    if (it != exact_.end()) return {it->second, original};
    int64_t n = 0;
    if (absl::SimpleAtoi(*key, &n)) {
      for (const auto& r : ranges_) {
        if (n >= r.min && n <= r.max) return {r.severity, original};
      }
    }
  }
  return {0, original};
}

std::string severityShortName(int32_t n) {
  if (n <= 0 || n > 24) return "DEFAULT";
  return asciiUpper(kSeverityAliases[n]);
}

Error SeverityParser::apply(Entry& e) const {
  const DynamicValue* v = from_->get(e);
  if (v == nullptr) {
    return errors::make("severity parser: log entry does not have the expected parse_from field");
  }
  auto [sev, text] = find(*v);
  e.severity = sev;
  e.severityText = overwriteText_ ? severityShortName(sev) : text;
  if (dropField_) (void)from_->remove(e);
  return {};
}

// ---- trace

void TraceParser::read(OpReader& r) {
  const auto sub = [&r](std::string_view key, Field& f) {
    r.section(key, [&f](OpReader& s) {
      std::optional<Field> from;
      s.field("parse_from", from);
      if (from) f = *from;
    });
  };
  sub("trace_id", traceId_);
  sub("span_id", spanId_);
  sub("trace_flags", flags_);
}

Error TraceParser::apply(Entry& e) const {
  std::vector<Error> errs;
  const auto read = [&](const Field& f, size_t size, std::string_view what, std::string* out) {
    const DynamicValue* v = f.get(e);
    if (v == nullptr) return;
    if (!v->isString()) {
      errs.push_back(errors::make(cat(what, " must be a string, got ", v->typeName())));
      return;
    }
    auto bytes = decodeHex(v->asString());
    if (!bytes.ok()) {
      errs.push_back(errors::wrap(cat(what), bytes.error()));
      return;
    }
    if (bytes->size() != size) {
      errs.push_back(errors::make(cat(what, " must be ", size, " bytes, got ", bytes->size())));
      return;
    }
    *out = std::move(*bytes);
  };
  read(traceId_, 16, "trace_id", &e.traceId);
  read(spanId_, 8, "span_id", &e.spanId);
  std::string flags;
  read(flags_, 1, "trace_flags", &flags);
  if (!flags.empty()) e.traceFlags = static_cast<unsigned char>(flags[0]);
  if (errs.empty()) return {};
  return errors::join(std::move(errs));
}

// ---- scope name

void ScopeNameParser::read(OpReader& r) {
  r.field("parse_from", from_);
  if (!from_) r.error("missing required field 'parse_from'");
}

Error ScopeNameParser::apply(Entry& e) const {
  const DynamicValue* v = from_->get(e);
  if (v == nullptr) return {};
  if (!v->isString()) {
    return errors::make(cat("scope_name parser: type ", v->typeName(), " cannot be a scope name"));
  }
  e.parsedScopeName = v->asString();
  return {};
}

// ---- parser

void Parser::readParser(OpReader& r, Field::Root parseTo) {
  readCommon(r);
  parseTo_ = Field(parseTo, {});
  std::optional<Field> f;
  r.field("parse_from", f);
  if (f) parseFrom_ = *f;
  f.reset();
  r.field("parse_to", f);
  if (f) parseTo_ = *f;
  r.field("body", bodyField_);
  r.section("timestamp", [this](OpReader& s) { time_.emplace().read(s); });
  r.section("severity", [this](OpReader& s) { severity_.emplace().read(s); });
  r.section("trace", [this](OpReader& s) { trace_.emplace().read(s); });
  r.section("scope_name", [this](OpReader& s) { scope_.emplace().read(s); });
}

Error Parser::transform(Entry& e) {
  // A text in the body or the resource stays where it is while the attributes are written; the
  // body's is read in place.
  const bool intoAttributes = parseTo_.root() == Field::Root::Attributes && parseTo_.isRoot() &&
                              parseFrom_.root() != Field::Root::Attributes;
  std::optional<Error> wrote;
  const DynamicValue* v = nullptr;
  if (intoAttributes && parseFrom_.root() == Field::Root::Body && parseFrom_.isRoot()) {
    if (std::optional<std::string_view> text = e.body.text()) wrote = parseIntoAttributes(*text, e);
  }
  if (!wrote) {
    v = parseFrom_.get(e);
    if (v == nullptr) {
      return errors::make(
          cat("entry is missing the expected parse_from field: ", parseFrom_.text()));
    }
    if (intoAttributes && (v->isString() || v->isBytes())) {
      wrote = parseIntoAttributes(v->isString() ? v->asString() : v->asBytes(), e);
    }
  }
  if (wrote) {
    if (*wrote) return std::move(*wrote);
  } else {
    auto parsed = parse(*v, e);
    if (!parsed.ok()) return parsed.error();
    adopt(e, *parsed);
    if (Error err = parseTo_.set(e, std::move(*parsed))) return err;
  }
  if (bodyField_) {
    if (const DynamicValue* b = bodyField_->get(e)) e.body = DynamicValue(*b);
  }
  std::vector<Error> errs;
  if (Error err = afterParse(e)) errs.push_back(std::move(err));
  if (time_) {
    if (Error err = time_->apply(e)) errs.push_back(std::move(err));
  }
  if (severity_) {
    if (Error err = severity_->apply(e)) errs.push_back(std::move(err));
  }
  if (trace_) {
    if (Error err = trace_->apply(e)) errs.push_back(std::move(err));
  }
  if (scope_) {
    if (Error err = scope_->apply(e)) errs.push_back(std::move(err));
  }
  if (errs.empty()) return {};
  return errors::join(std::move(errs));
}

}  // namespace platform::processors::logstransform::internal
