#include "platform/metrics/prometheus.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace platform::metrics {

namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// One series of a family: its labels and its lines (name suffix, extra "le" value, value).
struct Series {
  Labels labels;
  struct Line {
    std::string suffix;
    std::string le;  // histogram buckets only
    double value;
  };
  std::vector<Line> lines;
};

struct Family {
  std::string name, help, type;
  std::vector<Series> series;
};

// Invalid UTF-8 sequences become U+FFFD, so that one bad attribute cannot spoil the whole page.
std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    if (ok) {
      const uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      ok = cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string escapeLabelValue(std::string_view v) {
  std::string out;
  for (char c : validUtf8(v)) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string escapeHelp(std::string_view v) {
  std::string out;
  for (char c : validUtf8(v)) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

bool isNameChar(char c) { return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string sanitizeMetricName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  for (char c : name) out.push_back(isNameChar(c) || c == ':' ? c : '_');
  if (!out.empty() && absl::ascii_isdigit(static_cast<unsigned char>(out[0]))) out.insert(0, "_");
  return out;
}

std::string sanitizeLabelName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (char c : name) out.push_back(isNameChar(c) ? c : '_');
  if (!out.empty() && absl::ascii_isdigit(static_cast<unsigned char>(out[0])))
    out.insert(0, "key_");
  return out;
}

std::string attributeText(const telemetry::AttributeValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<V, bool>) {
          return x ? "true" : "false";
        } else if constexpr (std::is_same_v<V, int64_t>) {
          return std::to_string(x);
        } else {
          return formatPrometheusValue(x);
        }
      },
      v);
}

// Labels of an attribute set (sorted by key): sanitized names; values of keys that sanitize to
// the same name are joined with ";"; sorted by name.
Labels attributeLabels(const Attributes& attrs) {
  std::map<std::string, std::string> merged;
  for (const Attribute& a : attrs) {
    std::string name = sanitizeLabelName(a.key);
    if (name.empty()) continue;
    auto [it, inserted] = merged.emplace(name, attributeText(a.value));
    if (!inserted) absl::StrAppend(&it->second, ";", attributeText(a.value));
  }
  return Labels(merged.begin(), merged.end());
}

std::string stripAnnotations(std::string_view unit) {
  std::string out;
  int depth = 0;
  for (char c : unit) {
    if (c == '{') {
      ++depth;
    } else if (c == '}' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out.push_back(c);
    }
  }
  return std::string(absl::StripAsciiWhitespace(out));
}

std::string unitWord(std::string_view unit) {
  static const std::map<std::string, std::string, std::less<>> words = {
      {"d", "days"},          {"h", "hours"},         {"min", "minutes"},    {"s", "seconds"},
      {"ms", "milliseconds"}, {"us", "microseconds"}, {"ns", "nanoseconds"}, {"By", "bytes"},
      {"KiBy", "kibibytes"},  {"MiBy", "mebibytes"},  {"GiBy", "gibibytes"}, {"TiBy", "tibibytes"},
      {"KBy", "kilobytes"},   {"MBy", "megabytes"},   {"GBy", "gigabytes"},  {"TBy", "terabytes"},
      {"m", "meters"},        {"V", "volts"},         {"A", "amperes"},      {"J", "joules"},
      {"W", "watts"},         {"g", "grams"},         {"Cel", "celsius"},    {"Hz", "hertz"},
      {"%", "percent"},
  };
  auto it = words.find(unit);
  if (it != words.end()) return it->second;
  std::string out;
  for (char c : unit) out.push_back(absl::ascii_isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return std::string(absl::StripAsciiWhitespace(out));
}

std::string perUnitWord(std::string_view unit) {
  static const std::map<std::string, std::string, std::less<>> words = {
      {"s", "second"}, {"m", "minute"}, {"h", "hour"}, {"d", "day"},
      {"w", "week"},   {"mo", "month"}, {"y", "year"},
  };
  auto it = words.find(unit);
  return it != words.end() ? it->second : unitWord(unit);
}

std::string trimUnderscores(std::string s) {
  while (!s.empty() && s.front() == '_') s.erase(s.begin());
  while (!s.empty() && s.back() == '_') s.pop_back();
  return s;
}

// The name suffix of a unit: "By" gives "bytes", "By/s" "bytes_per_second", "1" "ratio" for
// gauges and nothing otherwise; annotations in braces are dropped.
std::string unitSuffix(std::string_view rawUnit, InstrumentKind kind) {
  const std::string unit = stripAnnotations(rawUnit);
  if (unit.empty()) return "";
  if (unit == "1") return kind == InstrumentKind::Gauge ? "ratio" : "";
  const size_t slash = unit.find('/');
  if (slash == std::string::npos) return trimUnderscores(unitWord(unit));
  const std::string main = trimUnderscores(unitWord(unit.substr(0, slash)));
  const std::string per = trimUnderscores(perUnitWord(unit.substr(slash + 1)));
  if (per.empty()) return main;
  return main.empty() ? "per_" + per : main + "_per_" + per;
}

std::string labelText(const Labels& labels, std::string_view le = {}, bool withLe = false) {
  if (labels.empty() && !withLe) return "";
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : labels) {
    if (!first) out += ",";
    first = false;
    out += k + "=\"" + escapeLabelValue(v) + "\"";
  }
  if (withLe) {
    if (!first) out += ",";
    out += "le=\"" + std::string(le) + "\"";
  }
  return out + "}";
}

const char* typeOf(InstrumentKind k) {
  switch (k) {
    case InstrumentKind::Counter:
      return "counter";
    case InstrumentKind::Histogram:
      return "histogram";
    case InstrumentKind::UpDownCounter:
    case InstrumentKind::Gauge:
      return "gauge";
  }
  return "untyped";
}

Series seriesOf(const MetricData& m, const DataPoint& p, const Labels& scopeLabels) {
  Series s;
  s.labels = attributeLabels(p.attributes);
  for (const auto& l : scopeLabels) {
    const bool taken = std::any_of(s.labels.begin(), s.labels.end(),
                                   [&l](const auto& x) { return x.first == l.first; });
    if (!taken) s.labels.push_back(l);
  }
  if (m.kind == InstrumentKind::Histogram) {
    uint64_t cumulative = 0;
    for (size_t i = 0; i < p.histogram.bucketCounts.size(); ++i) {
      cumulative += p.histogram.bucketCounts[i];
      const std::string le =
          i < m.bucketBounds.size() ? formatPrometheusValue(m.bucketBounds[i]) : "+Inf";
      s.lines.push_back({"_bucket", le, static_cast<double>(cumulative)});
    }
    s.lines.push_back({"_sum", "", p.histogram.sum});
    s.lines.push_back({"_count", "", static_cast<double>(p.histogram.count)});
  } else {
    s.lines.push_back({"", "", m.integer ? static_cast<double>(p.intValue) : p.doubleValue});
  }
  return s;
}

bool seriesLess(const Series& a, const Series& b) {
  if (a.labels.size() != b.labels.size()) return a.labels.size() < b.labels.size();
  for (size_t i = 0; i < a.labels.size(); ++i) {
    if (a.labels[i].second != b.labels[i].second) return a.labels[i].second < b.labels[i].second;
  }
  return false;
}

void write(std::string& out, std::vector<Family>& families) {
  std::sort(families.begin(), families.end(),
            [](const Family& a, const Family& b) { return a.name < b.name; });
  for (Family& f : families) {
    std::stable_sort(f.series.begin(), f.series.end(), seriesLess);
    if (!f.help.empty()) out += "# HELP " + f.name + " " + escapeHelp(f.help) + "\n";
    out += "# TYPE " + f.name + " " + f.type + "\n";
    for (const Series& s : f.series) {
      for (const Series::Line& l : s.lines) {
        out += f.name + l.suffix + labelText(s.labels, l.le, !l.le.empty()) + " " +
               formatPrometheusValue(l.value) + "\n";
      }
    }
  }
}

std::vector<Family> families(const ResourceMetrics& metrics) {
  std::vector<Family> out;
  std::map<std::string, size_t> byName;
  for (const ScopeMetrics& scope : metrics.scopes) {
    const Labels scopeLabels = {{"otel_scope_name", scope.name},
                                {"otel_scope_version", scope.version}};
    for (const MetricData& m : scope.metrics) {
      const std::string name = prometheusMetricName(m.name, m.unit, m.kind);
      auto [it, inserted] = byName.emplace(name, out.size());
      if (inserted) {
        out.push_back(Family{name, m.description, typeOf(m.kind), {}});
      } else if (out[it->second].type != typeOf(m.kind)) {
        continue;  // one name cannot carry two types
      }
      Family& f = out[it->second];
      for (const DataPoint& p : m.points) f.series.push_back(seriesOf(m, p, scopeLabels));
    }
  }
  if (!metrics.resource.empty()) {
    Family target{"target_info", "Target metadata", "gauge", {}};
    target.series.push_back(Series{attributeLabels(metrics.resource), {{"", "", 1}}});
    out.push_back(std::move(target));
  }
  return out;
}

std::string readFile(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The standard process metrics, as far as /proc tells them.
void addProcessFamilies(std::vector<Family>& out) {
  const auto gauge = [&out](const char* name, const char* help, const char* type, double v) {
    out.push_back(Family{name, help, type, {Series{{}, {{"", "", v}}}}});
  };
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double pageSize = static_cast<double>(sysconf(_SC_PAGESIZE));
  const std::string stat = readFile("/proc/self/stat");
  const size_t paren = stat.rfind(')');
  if (paren != std::string::npos && ticks > 0) {
    // Fields from the third on (state), after the command name in parentheses.
    std::vector<std::string> f = absl::StrSplit(stat.substr(paren + 2), ' ', absl::SkipEmpty());
    double utime = 0, stime = 0, start = 0, vsize = 0, rss = 0;
    if (f.size() > 21 && absl::SimpleAtod(f[11], &utime) && absl::SimpleAtod(f[12], &stime) &&
        absl::SimpleAtod(f[19], &start) && absl::SimpleAtod(f[20], &vsize) &&
        absl::SimpleAtod(f[21], &rss)) {
      gauge("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
            "counter", (utime + stime) / ticks);
      gauge("process_virtual_memory_bytes", "Virtual memory size in bytes.", "gauge", vsize);
      gauge("process_resident_memory_bytes", "Resident memory size in bytes.", "gauge",
            rss * pageSize);
      for (absl::string_view line : absl::StrSplit(readFile("/proc/stat"), '\n')) {
        double boot = 0;
        if (absl::ConsumePrefix(&line, "btime ") && absl::SimpleAtod(line, &boot)) {
          gauge("process_start_time_seconds",
                "Start time of the process since unix epoch in seconds.", "gauge",
                boot + start / ticks);
        }
      }
    }
  }
  if (DIR* d = opendir("/proc/self/fd")) {
    double n = 0;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    gauge("process_open_fds", "Number of open file descriptors.", "gauge", n);
  }
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    gauge("process_max_fds", "Maximum number of open file descriptors.", "gauge",
          static_cast<double>(lim.rlim_cur));
  }
}

}  // namespace

std::string formatPrometheusValue(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return "0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exp);
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) out.append(".").append(digits.substr(1));
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
    return out;
  }
  const int dp = exp + 1;  // digits before the decimal point
  if (dp <= 0) {
    out.append("0.").append(static_cast<size_t>(-dp), '0').append(digits);
  } else if (dp >= static_cast<int>(digits.size())) {
    out.append(digits).append(static_cast<size_t>(dp) - digits.size(), '0');
  } else {
    out.append(digits.substr(0, static_cast<size_t>(dp)))
        .append(".")
        .append(digits.substr(static_cast<size_t>(dp)));
  }
  return out;
}

std::string prometheusMetricName(std::string_view name, std::string_view unit,
                                 InstrumentKind kind) {
  std::string out = sanitizeMetricName(name);
  const bool counter = kind == InstrumentKind::Counter;
  if (counter && absl::EndsWith(out, "_total")) out.resize(out.size() - 6);
  const std::string suffix = unitSuffix(unit, kind);
  if (!suffix.empty() && !absl::EndsWith(out, "_" + suffix)) out += "_" + suffix;
  if (counter) out += "_total";
  return out;
}

std::string renderPrometheusText(const ResourceMetrics& metrics) {
  std::vector<Family> fs = families(metrics);
  std::string out;
  write(out, fs);
  return out;
}

std::string PrometheusExporter::render() const {
  std::vector<Family> fs;
  if (auto collected = collect(); collected.ok()) fs = families(*collected);
  if (options_.processMetrics) addProcessFamilies(fs);
  std::string out;
  write(out, fs);
  return out;
}

}  // namespace platform::metrics
