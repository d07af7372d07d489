#include "platform/processors/transform/log_functions.h"

#include <absl/strings/numbers.h>
#include <absl/strings/str_split.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ottl/function_util.h"
#include "platform/pdata/attributes.h"
#include "platform/strings/utf8.h"

namespace platform::processors::transform {

namespace fn = ottl::fn;
using ottl::Args;
using ottl::ExprFunc;
using ottl::TransformContext;
using ottl::Value;

namespace {

absl::string_view av(std::string_view s) { return absl::string_view(s.data(), s.size()); }
std::string_view sv(absl::string_view s) { return std::string_view(s.data(), s.size()); }

// A quoted field of an access log line, from the opening quote at `pos`: Apache's and nginx's
// escapes (\" \\ \xhh and the C control escapes) undone. `pos` ends after the closing quote.
std::optional<std::string> quoted(std::string_view s, size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  for (size_t i = pos + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return out;
    }
    if (c != '\\' || i + 1 >= s.size()) {
      out.push_back(c);
      continue;
    }
    const char e = s[++i];
    switch (e) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'x':
        if (i + 2 < s.size() && strings::hexValue(s[i + 1]) >= 0 &&
            strings::hexValue(s[i + 2]) >= 0) {
          out.push_back(
              static_cast<char>(strings::hexValue(s[i + 1]) * 16 + strings::hexValue(s[i + 2])));
          i += 2;
        } else {
          out.append("\\x");
        }
        break;
      default:
        out.push_back(e);
    }
  }
  return std::nullopt;
}

// The next space-separated token at `pos`.
std::optional<std::string_view> token(std::string_view s, size_t& pos) {
  if (pos >= s.size() || s[pos] == ' ') return std::nullopt;
  const size_t end = s.find(' ', pos);
  std::string_view t = s.substr(pos, end == std::string_view::npos ? s.npos : end - pos);
  pos = end == std::string_view::npos ? s.size() : end;
  return t;
}

bool space(std::string_view s, size_t& pos) {
  if (pos >= s.size() || s[pos] != ' ') return false;
  ++pos;
  return true;
}

Result<Value> parseCLF(std::string_view line, bool combined) {
  auto bad = [&](std::string_view what) {
    return errors::make("unable to parse the " + std::string(combined ? "combined" : "clf") +
                        " log line: " + std::string(what));
  };
  if (line.empty()) return bad("empty");
  size_t pos = 0;
  auto host = token(line, pos);
  if (!host || !space(line, pos)) return bad("no remote host");
  auto rfc931 = token(line, pos);
  if (!rfc931 || !space(line, pos)) return bad("no rfc931 name");
  auto user = token(line, pos);
  if (!user || !space(line, pos)) return bad("no user");
  if (pos >= line.size() || line[pos] != '[') return bad("no date");
  const size_t close = line.find(']', pos);
  if (close == std::string_view::npos) return bad("no date");
  std::string_view date = line.substr(pos + 1, close - pos - 1);
  pos = close + 1;
  if (!space(line, pos)) return bad("no request");
  auto request = quoted(line, pos);
  if (!request || !space(line, pos)) return bad("no request");
  auto status = token(line, pos);
  int64_t code = 0;
  if (!status || !absl::SimpleAtoi(av(*status), &code)) return bad("no status");
  if (!space(line, pos)) return bad("no bytes");
  auto bytes = token(line, pos);
  int64_t size = 0;
  if (!bytes || (*bytes != "-" && !absl::SimpleAtoi(av(*bytes), &size))) return bad("no bytes");
  std::optional<std::string> referer, agent;
  if (combined) {
    if (!space(line, pos) || !(referer = quoted(line, pos))) return bad("no referer");
    if (!space(line, pos) || !(agent = quoted(line, pos))) return bad("no user agent");
  }
  if (pos != line.size()) return bad("unexpected text at the end");
  Value out = Value::newMap();
  pdata::AttributeMap m(out.asMap());
  m.putStr("clf.remote_host", *host);
  m.putStr("clf.rfc931", *rfc931);
  m.putStr("clf.auth_user", *user);
  m.putStr("clf.timestamp", date);
  m.putStr("clf.request", *request);
  std::vector<std::string_view> parts;
  for (absl::string_view p : absl::StrSplit(av(*request), ' ')) parts.push_back(sv(p));
  if (parts.size() == 3 && !parts[0].empty() && !parts[1].empty() && !parts[2].empty()) {
    m.putStr("clf.method", parts[0]);
    m.putStr("clf.request_uri", parts[1]);
    m.putStr("clf.protocol", parts[2]);
  }
  m.putInt("clf.status", code);
  if (*bytes != "-") m.putInt("clf.bytes", size);
  if (combined) {
    m.putStr("clf.referer", *referer);
    m.putStr("clf.user_agent", *agent);
  }
  return out;
}

// The header fields of a CEF or LEEF line: up to `count` fields split at unescaped pipes (\| and
// \\ undone), and the rest of the line after the last of them.
bool headerFields(std::string_view s, size_t count, std::vector<std::string>& fields,
                  std::string_view& rest) {
  std::string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '|' || s[i + 1] == '\\')) {
      cur.push_back(s[++i]);
    } else if (c == '|') {
      fields.push_back(std::move(cur));
      cur.clear();
      if (fields.size() == count) {
        rest = s.substr(i + 1);
        return true;
      }
    } else {
      cur.push_back(c);
    }
  }
  return false;
}

bool cefKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-' || c == '[' || c == ']';
}

// The start of the next " key=" token at or after `from`, or npos.
size_t nextCefKey(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] != ' ') continue;
    size_t j = i + 1;
    while (j < s.size() && cefKeyChar(s[j])) ++j;
    if (j > i + 1 && j < s.size() && s[j] == '=' && s[j - 1] != '\\') return i;
  }
  return std::string_view::npos;
}

std::string unescapeCefValue(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char e = v[i + 1];
      if (e == '\\' || e == '=') {
        out.push_back(e);
        ++i;
        continue;
      }
      if (e == 'n' || e == 'r') {
        out.push_back(e == 'n' ? '\n' : '\r');
        ++i;
        continue;
      }
    }
    out.push_back(v[i]);
  }
  return out;
}

Result<Value> parseCEF(std::string_view line) {
  const size_t at = line.find("CEF:");
  if (line.empty() || at == std::string_view::npos) {
    return errors::make("unable to parse CEF: no \"CEF:\" header");
  }
  std::vector<std::string> fields;
  std::string_view rest;
  if (!headerFields(line.substr(at + 4), 7, fields, rest)) {
    return errors::make("unable to parse CEF: the header needs 7 fields");
  }
  Value out = Value::newMap();
  pdata::AttributeMap m(out.asMap());
  static const char* const names[] = {
      "cef.version",        "cef.device_vendor",         "cef.device_product",
      "cef.device_version", "cef.device_event_class_id", "cef.name",
      "cef.severity"};
  for (size_t i = 0; i < 7; ++i) m.putStr(names[i], fields[i]);
  pdata::KeyValueList* ext = m.put("cef.extensions")->mutable_kvlist_value();
  pdata::AttributeMap e(ext->mutable_values());
  size_t pos = 0;
  while (pos < rest.size() && rest[pos] == ' ') ++pos;
  while (pos < rest.size()) {
    const size_t eq = rest.find('=', pos);
    if (eq == std::string_view::npos) break;
    std::string_view key = rest.substr(pos, eq - pos);
    const size_t next = nextCefKey(rest, eq + 1);
    std::string_view value =
        rest.substr(eq + 1, next == std::string_view::npos ? rest.npos : next - eq - 1);
    e.putStr(key, unescapeCefValue(value));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return out;
}

Result<Value> parseLEEF(std::string_view line) {
  const size_t at = line.find("LEEF:");
  if (line.empty() || at == std::string_view::npos) {
    return errors::make("unable to parse LEEF: no \"LEEF:\" header");
  }
  std::string_view s = line.substr(at + 5);
  std::vector<std::string> fields;
  std::string_view rest;
  if (!headerFields(s, 5, fields, rest)) {
    return errors::make("unable to parse LEEF: the header needs 5 fields");
  }
  const std::string& version = fields[0];
  if (version != "1.0" && version != "2.0") {
    return errors::make("unable to parse LEEF: unknown version " + version);
  }
  std::string delim = "\t";
  if (version == "2.0") {
    const size_t bar = rest.find('|');
    std::string_view field = rest.substr(0, bar);
    if (bar != std::string_view::npos && field.find('=') == std::string_view::npos) {
      if (field.size() == 1) {
        delim = std::string(field);
      } else if (field.size() == 4 && (field.substr(0, 2) == "0x" || field.substr(0, 2) == "0X") &&
                 strings::hexValue(field[2]) >= 0 && strings::hexValue(field[3]) >= 0) {
        delim = std::string(
            1, static_cast<char>(strings::hexValue(field[2]) * 16 + strings::hexValue(field[3])));
      } else if (!field.empty()) {
        return errors::make("unable to parse LEEF: invalid delimiter " + std::string(field));
      }
      rest = rest.substr(bar + 1);
    }
  }
  Value out = Value::newMap();
  pdata::AttributeMap m(out.asMap());
  m.putStr("leef.version", version);
  m.putStr("leef.vendor", fields[1]);
  m.putStr("leef.product.name", fields[2]);
  m.putStr("leef.product.version", fields[3]);
  m.putStr("leef.event.id", fields[4]);
  pdata::AttributeMap a(m.put("leef.attributes")->mutable_kvlist_value()->mutable_values());
  for (absl::string_view piece : absl::StrSplit(av(rest), av(delim))) {
    std::string_view pair = sv(piece);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    a.putStr(pair.substr(0, eq), pair.substr(eq + 1));
  }
  return out;
}

// The values of one ELF data line: separated by spaces or tabs, a double-quoted value taken whole
// without its quotes (a doubled quote inside stands for one).
std::vector<std::string> elfValues(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string v;
    if (line[i] == '"') {
      ++i;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            v.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v.push_back(line[i++]);
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') v.push_back(line[i++]);
    }
    out.push_back(std::move(v));
  }
  return out;
}

Result<Value> parseELF(std::string_view block) {
  Value out = Value::newMap();
  pdata::AttributeMap m(out.asMap());
  std::vector<std::string> fields;
  bool version = false;
  pdata::Scratch<pdata::AnyValue> entries(out.asMap()->GetArena());
  auto* list = entries->mutable_array_value();
  static const std::pair<std::string_view, std::string_view> directives[] = {
      {"#Version:", "elf.version"},   {"#Software:", "elf.software"},
      {"#Date:", "elf.date"},         {"#Start-Date:", "elf.start_date"},
      {"#End-Date:", "elf.end_date"}, {"#Remark:", "elf.remark"}};
  for (absl::string_view piece : absl::StrSplit(av(block), '\n')) {
    std::string_view line = sv(piece);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      bool known = false;
      for (const auto& [prefix, key] : directives) {
        if (line.substr(0, prefix.size()) != prefix) continue;
        std::string_view value = line.substr(prefix.size());
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        m.putStr(key, value);
        version |= key == "elf.version";
        known = true;
      }
      if (!known && line.substr(0, 8) == "#Fields:") fields = elfValues(line.substr(8));
      continue;
    }
    pdata::AttributeMap entry(list->add_values()->mutable_kvlist_value()->mutable_values());
    const std::vector<std::string> values = elfValues(line);
    for (size_t i = 0; i < fields.size(); ++i) {
      entry.putStr(fields[i], i < values.size() ? values[i] : "-");
    }
  }
  if (!version) return errors::make("unable to parse ELF: no #Version directive");
  pdata::AnyValue* names = m.put("elf.fields");
  auto* arr = names->mutable_array_value();
  for (const auto& f : fields) arr->add_values()->set_string_value(f);
  m.put("elf.entries")->Swap(entries.get());
  return out;
}

}  // namespace

void addLogFunctions(ottl::FunctionTable& t) {
  fn::define(
      t, "ParseCLF", {fn::getter("target"), fn::optStr("format")},
      [](const Args& args) -> Result<ExprFunc> {
        const std::string format = args.has(1) ? args.str(1) : "clf";
        if (format != "clf" && format != "combined") {
          return errors::make("invalid format: " + format + " (valid values are clf and combined)");
        }
        const bool combined = format == "combined";
        return ExprFunc([g = args.getter(0), combined](TransformContext& c) -> Result<Value> {
          OTTL_ASSIGN(std::string s, fn::getString(g, c));
          return parseCLF(s, combined);
        });
      });
  fn::define(t, "ParseCEF", {fn::getter("target")}, [](const Args& args) -> Result<ExprFunc> {
    return ExprFunc([g = args.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, fn::getString(g, c));
      return parseCEF(s);
    });
  });
  fn::define(t, "ParseELF", {fn::getter("target")}, [](const Args& args) -> Result<ExprFunc> {
    return ExprFunc([g = args.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, fn::getString(g, c));
      return parseELF(s);
    });
  });
  fn::define(t, "ParseLEEF", {fn::getter("target")}, [](const Args& args) -> Result<ExprFunc> {
    return ExprFunc([g = args.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, fn::getString(g, c));
      return parseLEEF(s);
    });
  });
}

}  // namespace platform::processors::transform
