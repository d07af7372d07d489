#include "platform/processors/metrics_transform/processor.h"

#include <absl/strings/ascii.h>
#include <absl/strings/str_replace.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/pdata/attributes.h"
#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"
#include "platform/pdata/walk.h"
#include "platform/processors/shared/points.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::processors::metrics_transform {

namespace {

Aggregation aggregationOf(const std::string& name) {
  if (name == "sum") return Aggregation::Sum;
  if (name == "mean") return Aggregation::Mean;
  if (name == "min") return Aggregation::Min;
  if (name == "max") return Aggregation::Max;
  return Aggregation::None;
}

Result<std::shared_ptr<const re2::RE2>> compilePattern(const std::string& field,
                                                       const std::string& pattern) {
  auto re = platform::strings::compileGoRegexp(pattern);
  if (!re.ok()) {
    return errors::make("\"" + field + "\", error parsing regexp: " + re.error().text() + ": `" +
                        pattern + "`");
  }
  return re;
}

// ---- selection ----

// The submatches of a selected metric's name: each capture group's text (empty when it took no
// part), with its name where the group has one.
struct Submatches {
  std::vector<std::optional<std::string>> groups;  // [0] is the whole match
};

// The request of the call under way on this thread (processMetrics), whose deadline bounds the
// searches of metric names and label values: they are the caller's, of any length.
constinit thread_local const RequestContext* searchRequest = nullptr;

// A name's search too long for the request's deadline is not run (strings::checkSearch): the
// request is ended, and the name does not match.
bool matchName(const CompiledTransform& t, std::string_view name, Submatches* subs) {
  if (!t.regexp) return name == t.cfg.include;
  if (!strings::checkSearch(searchRequest, *t.include, name.size()).ok()) return false;
  const int n = t.include->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> found(static_cast<size_t>(n) + 1);
  if (!strings::match(*t.include, name, 0, name.size(), re2::RE2::UNANCHORED, found.data(),
                      n + 1)) {
    return false;
  }
  if (subs != nullptr) {
    subs->groups.clear();
    for (const auto& g : found) {
      if (g.data() == nullptr) {
        subs->groups.emplace_back();
      } else {
        subs->groups.emplace_back(std::string(g.data(), g.size()));
      }
    }
  }
  return true;
}

// True when the data point carries every label of experimental_match_labels. A label value's
// search too long for the request's deadline is not run (strings::checkSearch): the request is
// ended, and the point does not match.
bool pointMatches(const CompiledTransform& t, const pdata::KeyValues& attrs) {
  for (const auto& l : t.matchLabels) {
    const pdata::AnyValue* v = pdata::getAttribute(attrs, l.key);
    if (!t.regexp) {
      if (v == nullptr || pdata::asText(*v) != l.value) return false;
    } else {
      const std::string text = v == nullptr ? std::string() : pdata::asText(*v);
      if (!strings::checkSearch(searchRequest, *l.pattern, text.size()).ok()) return false;
      if (!strings::partialMatch(text, *l.pattern)) return false;
    }
  }
  return true;
}

// How many of the metric's points match the labels: none, some or all.
enum class PointsMatch { None, Some, All };

PointsMatch pointsMatch(const CompiledTransform& t, pdata::Metric& m) {
  if (t.matchLabels.empty()) return PointsMatch::All;
  size_t total = 0, matching = 0;
  pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
    ++total;
    if (pointMatches(t, *attrs)) ++matching;
  });
  if (matching == 0) return PointsMatch::None;
  return matching == total ? PointsMatch::All : PointsMatch::Some;
}

// Go's template expansion: $name or ${name} stands for a submatch (a number or a group name;
// empty when absent), $$ for $, and a $ that starts no reference for itself.
std::string expand(const std::string& tmpl, const re2::RE2& re, const Submatches& subs) {
  auto isNameChar = [](char c) {
    return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  auto value = [&](std::string_view name) -> std::string {
    bool numeric = !name.empty() && std::all_of(name.begin(), name.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) {
      size_t idx = 0;
      for (char c : name) {
        idx = idx * 10 + static_cast<size_t>(c - '0');
        if (idx > subs.groups.size()) return "";
      }
      if (idx < subs.groups.size() && subs.groups[idx]) return *subs.groups[idx];
      return "";
    }
    const auto& named = re.NamedCapturingGroups();
    auto it = named.find(std::string(name));
    if (it == named.end()) return "";
    const auto idx = static_cast<size_t>(it->second);
    if (idx < subs.groups.size() && subs.groups[idx]) return *subs.groups[idx];
    return "";
  };
  std::string out;
  size_t i = 0;
  while (i < tmpl.size()) {
    const size_t dollar = tmpl.find('$', i);
    if (dollar == std::string::npos) {
      out.append(tmpl, i, std::string::npos);
      break;
    }
    out.append(tmpl, i, dollar - i);
    size_t j = dollar + 1;
    if (j < tmpl.size() && tmpl[j] == '$') {
      out.push_back('$');
      i = j + 1;
      continue;
    }
    if (j < tmpl.size() && tmpl[j] == '{') {
      size_t k = j + 1;
      while (k < tmpl.size() && isNameChar(tmpl[k])) ++k;
      if (k > j + 1 && k < tmpl.size() && tmpl[k] == '}') {
        out += value(std::string_view(tmpl).substr(j + 1, k - j - 1));
        i = k + 1;
        continue;
      }
    } else {
      size_t k = j;
      while (k < tmpl.size() && isNameChar(tmpl[k])) ++k;
      if (k > j) {
        out += value(std::string_view(tmpl).substr(j, k - j));
        i = k;
        continue;
      }
    }
    out.push_back('$');  // malformed: the $ stands for itself
    i = j;
  }
  return out;
}

std::string newName(const CompiledTransform& t, const pdata::Metric& m, const Submatches& subs) {
  if (t.cfg.new_name.empty()) return std::string(m.name());
  if (!t.regexp) return t.cfg.new_name;
  return expand(t.cfg.new_name, *t.include, subs);
}

// ---- aggregation ----

using shared::toInt64;

// Integers add up with wrap-around on overflow.
int64_t add(int64_t a, int64_t b) { return shared::wrappingAdd(a, b); }
double add(double a, double b) { return a + b; }

template <class T>
T combineValues(const std::vector<T>& values, Aggregation a) {
  switch (a) {
    case Aggregation::Sum:
    case Aggregation::Mean:
    case Aggregation::None: {
      T s = 0;
      for (T v : values) s = add(s, v);
      return a == Aggregation::Mean ? s / static_cast<T>(values.size()) : s;
    }
    case Aggregation::Max:
      return *std::max_element(values.begin(), values.end());
    case Aggregation::Min:
      return *std::min_element(values.begin(), values.end());
  }
  return 0;
}

// Merges each group of points with equal labels into its first point, which keeps its place and
// takes the group's latest time; the others leave the list.
template <class P, class Merge>
void mergeGroups(pdata::List<P>* points, Merge merge) {
  auto groups = shared::groupPointsByAttributes(points);
  if (groups.size() == static_cast<size_t>(points->size())) return;  // every label set once
  std::unordered_set<const P*> merged;
  for (auto& group : groups) {
    if (group.size() < 2) continue;
    uint64_t t = 0;
    for (const P* p : group) t = std::max<uint64_t>(t, p->time_unix_nano());
    merge(group);
    group.front()->set_time_unix_nano(t);
    merged.insert(group.begin() + 1, group.end());
  }
  pdata::removeIf(points, [&](const P& p) { return merged.contains(&p); });
}

void aggregateNumbers(pdata::List<pdata::NumberDataPoint>* points, Aggregation a) {
  mergeGroups(points, [a](const std::vector<pdata::NumberDataPoint*>& group) {
    pdata::NumberDataPoint* into = group.front();
    if (into->value_case() == pdata::NumberDataPoint::kAsInt) {
      std::vector<int64_t> values;
      for (const auto* p : group) {
        values.push_back(p->value_case() == pdata::NumberDataPoint::kAsInt
                             ? p->as_int()
                             : toInt64(p->as_double()));
      }
      into->set_as_int(combineValues(values, a));
    } else {
      std::vector<double> values;
      for (const auto* p : group) {
        values.push_back(p->value_case() == pdata::NumberDataPoint::kAsInt
                             ? static_cast<double>(p->as_int())
                             : p->as_double());
      }
      into->set_as_double(combineValues(values, a));
    }
  });
}

// Histogram points merge bucket by bucket (counts, sums and buckets add up; min and max widen),
// whatever the aggregation type; points with other bounds than the group's first are left out.
void aggregateHistograms(pdata::List<pdata::HistogramDataPoint>* points) {
  mergeGroups(points, [](const std::vector<pdata::HistogramDataPoint*>& group) {
    for (size_t i = 1; i < group.size(); ++i) {
      if (!shared::mergeHistogramPoint(group.front(), *group[i])) continue;
      for (const auto& e : group[i]->exemplars()) group.front()->add_exemplars()->CopyFrom(e);
    }
  });
}

// Exponential histogram points of one scale merge like histogram points; others are left out.
void aggregateExponential(pdata::List<pdata::ExponentialHistogramDataPoint>* points) {
  mergeGroups(points, [](const std::vector<pdata::ExponentialHistogramDataPoint*>& group) {
    for (size_t i = 1; i < group.size(); ++i) {
      (void)shared::mergeExponentialHistogramPoint(group.front(), *group[i]);
    }
  });
}

// Summary points cannot be merged: each group keeps its first point.
void aggregateSummaries(pdata::List<pdata::SummaryDataPoint>* points) {
  mergeGroups(points, [](const std::vector<pdata::SummaryDataPoint*>&) {});
}

// One point per distinct label set.
void aggregate(pdata::Metric& m, Aggregation a) {
  pdata::withDataPoints(m, [&](auto* points) {
    using Point = typename std::remove_pointer_t<decltype(points)>::value_type;
    if constexpr (std::is_same_v<Point, pdata::NumberDataPoint>) {
      aggregateNumbers(points, a);
    } else if constexpr (std::is_same_v<Point, pdata::HistogramDataPoint>) {
      aggregateHistograms(points);
    } else if constexpr (std::is_same_v<Point, pdata::ExponentialHistogramDataPoint>) {
      aggregateExponential(points);
    } else {
      aggregateSummaries(points);
    }
  });
}

// ---- operations ----

// Calls f(point) for every data point of the metric that `selected` accepts.
template <class F>
void forSelectedPoints(pdata::Metric& m, const CompiledTransform* filter, F f) {
  pdata::withDataPoints(m, [&](auto* points) {
    for (auto& p : *points) {
      if (filter == nullptr || pointMatches(*filter, p.attributes())) f(p);
    }
  });
}

void scaleNumber(pdata::NumberDataPoint& p, double scale) {
  if (p.value_case() == pdata::NumberDataPoint::kAsInt) {
    p.set_as_int(toInt64(static_cast<double>(p.as_int()) * scale));
  } else if (p.value_case() == pdata::NumberDataPoint::kAsDouble) {
    p.set_as_double(p.as_double() * scale);
  }
}

void scaleExemplar(pdata::Exemplar& e, double scale) {
  if (e.value_case() == pdata::Exemplar::kAsInt) {
    e.set_as_int(toInt64(static_cast<double>(e.as_int()) * scale));
  } else if (e.value_case() == pdata::Exemplar::kAsDouble) {
    e.set_as_double(e.as_double() * scale);
  }
}

void scaleValue(pdata::Metric& m, double scale, const CompiledTransform* filter) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Gauge:
    case pdata::MetricKind::Sum:
      forSelectedPoints(m, filter, [&](auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, pdata::NumberDataPoint>) {
          scaleNumber(p, scale);
        }
      });
      break;
    case pdata::MetricKind::Histogram:
      for (auto& p : *m.mutable_histogram()->mutable_data_points()) {
        if (filter != nullptr && !pointMatches(*filter, p.attributes())) continue;
        if (p.has_sum()) p.set_sum(p.sum() * scale);
        if (p.has_min()) p.set_min(p.min() * scale);
        if (p.has_max()) p.set_max(p.max() * scale);
        for (int i = 0; i < p.explicit_bounds_size(); ++i) {
          p.set_explicit_bounds(i, p.explicit_bounds(i) * scale);
        }
        for (auto& e : *p.mutable_exemplars()) scaleExemplar(e, scale);
      }
      break;
    default:
      break;  // exponential histograms and summaries keep their values
  }
}

void toggleDataType(pdata::Metric& m, const CompiledTransform* filter) {
  const auto kind = pdata::metricKind(m);
  if (kind != pdata::MetricKind::Gauge && kind != pdata::MetricKind::Sum) return;
  auto* points = kind == pdata::MetricKind::Gauge ? m.mutable_gauge()->mutable_data_points()
                                                  : m.mutable_sum()->mutable_data_points();
  for (auto& p : *points) {
    if (filter != nullptr && !pointMatches(*filter, p.attributes())) continue;
    if (p.value_case() == pdata::NumberDataPoint::kAsInt) {
      p.set_as_double(static_cast<double>(p.as_int()));
    } else if (p.value_case() == pdata::NumberDataPoint::kAsDouble) {
      p.set_as_int(toInt64(p.as_double()));
    }
  }
}

// Applies one operation. `filter` is the transform whose labels select the points an update
// touches (nullptr: all points); `allMatch` tells whether every point matched them.
void applyOperation(pdata::Metric& m, const CompiledOperation& op, const CompiledTransform* filter,
                    bool allMatch) {
  const std::string& action = op.cfg.action;
  if (action == "add_label") {
    if (!allMatch) return;
    pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
      if (pdata::getAttribute(*attrs, op.cfg.new_label) != nullptr) return;  // kept as it is
      auto* kv = attrs->Add();
      kv->set_key(op.cfg.new_label);
      kv->mutable_value()->set_string_value(op.cfg.new_value);
    });
  } else if (action == "update_label") {
    const bool rename = !op.cfg.new_label.empty() && op.cfg.new_label != op.cfg.label;
    forSelectedPoints(m, filter, [&](auto& p) {
      for (auto& kv : *p.mutable_attributes()) {
        if (kv.key() != op.cfg.label) continue;
        pdata::AnyValue* v = kv.mutable_value();
        if (v->value_case() == pdata::AnyValue::kStringValue && !op.valueRenames.empty()) {
          auto it = op.valueRenames.find(v->string_value());
          if (it != op.valueRenames.end()) v->set_string_value(it->second);
        }
        if (rename) kv.set_key(op.cfg.new_label);
      }
    });
  } else if (action == "delete_label_value") {
    if (!allMatch) return;
    pdata::withDataPoints(m, [&](auto* points) {
      pdata::removeIf(points, [&](const auto& p) {
        const pdata::AnyValue* v = pdata::getAttribute(p.attributes(), op.cfg.label);
        return v != nullptr && v->value_case() == pdata::AnyValue::kStringValue &&
               v->string_value() == op.cfg.label_value;
      });
    });
  } else if (action == "toggle_scalar_data_type") {
    toggleDataType(m, filter);
  } else if (action == "experimental_scale_value") {
    scaleValue(m, op.cfg.experimental_scale, filter);
  } else if (action == "aggregate_labels") {
    if (!allMatch) return;
    pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
      pdata::removeIf(attrs,
                      [&](const pdata::KeyValue& kv) { return !op.labelSet.contains(kv.key()); });
    });
    aggregate(m, op.aggregation);
  } else if (action == "aggregate_label_values") {
    if (!allMatch) return;
    pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
      for (auto& kv : *attrs) {
        if (kv.key() == op.cfg.label && kv.value().value_case() == pdata::AnyValue::kStringValue &&
            op.aggregatedValues.contains(kv.value().string_value())) {
          kv.mutable_value()->set_string_value(op.cfg.new_value);
        }
      }
    });
    aggregate(m, op.aggregation);
  }
}

void applyOperations(pdata::Metric& m, const CompiledTransform& t, const CompiledTransform* filter,
                     bool allMatch) {
  for (const auto& op : t.operations) applyOperation(m, op, filter, allMatch);
}

// Keeps only the points that match the transform's labels.
void keepMatchingPoints(pdata::Metric& m, const CompiledTransform& t) {
  if (t.matchLabels.empty()) return;
  pdata::withDataPoints(m, [&](auto* points) {
    pdata::removeIf(points, [&](const auto& p) { return !pointMatches(t, p.attributes()); });
  });
}

// ---- actions ----

void update(pdata::ScopeMetrics& sm, const CompiledTransform& t) {
  Submatches subs;
  std::vector<bool> emptied(static_cast<size_t>(sm.metrics_size()), false);
  bool anyEmptied = false;
  for (int i = 0; i < sm.metrics_size(); ++i) {
    auto& m = *sm.mutable_metrics(i);
    if (!matchName(t, m.name(), &subs)) continue;
    const PointsMatch pm = pointsMatch(t, m);
    if (pm == PointsMatch::None) continue;
    m.set_name(newName(t, m, subs));
    const size_t before = pdata::dataPointCount(m);
    applyOperations(m, t, t.matchLabels.empty() ? nullptr : &t, pm == PointsMatch::All);
    if (before > 0 && pdata::dataPointCount(m) == 0) {
      emptied[static_cast<size_t>(i)] = true;  // every point deleted: the metric goes
      anyEmptied = true;
    }
  }
  if (anyEmptied) {
    int idx = 0;
    pdata::removeIf(sm.mutable_metrics(),
                    [&](const pdata::Metric&) { return emptied[static_cast<size_t>(idx++)]; });
  }
}

void insert(pdata::ScopeMetrics& sm, const CompiledTransform& t) {
  Submatches subs;
  pdata::Scratch<pdata::List<pdata::Metric>> added(sm.GetArena());
  for (auto& m : *sm.mutable_metrics()) {
    if (!matchName(t, m.name(), &subs)) continue;
    if (pointsMatch(t, m) == PointsMatch::None) continue;
    pdata::Metric& copy = *added->Add();
    copy.CopyFrom(m);
    keepMatchingPoints(copy, t);
    copy.set_name(newName(t, m, subs));
    applyOperations(copy, t, nullptr, true);
  }
  pdata::moveAndAppend(added.get(), sm.mutable_metrics());
}

// The label keys of the metric's points, sorted; false when the points differ in them.
bool labelKeys(pdata::Metric& m, std::optional<std::vector<std::string>>* keys) {
  bool same = true;
  pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
    std::vector<std::string> k;
    for (const auto& kv : *attrs) k.push_back(std::string(kv.key()));
    std::sort(k.begin(), k.end());
    if (!keys->has_value()) {
      *keys = std::move(k);
    } else if (**keys != k) {
      same = false;
    }
  });
  return same;
}

bool sameShape(const pdata::Metric& a, const pdata::Metric& b) {
  if (pdata::metricKind(a) != pdata::metricKind(b) || a.unit() != b.unit()) return false;
  switch (pdata::metricKind(a)) {
    case pdata::MetricKind::Sum:
      return a.sum().aggregation_temporality() == b.sum().aggregation_temporality() &&
             a.sum().is_monotonic() == b.sum().is_monotonic();
    case pdata::MetricKind::Histogram:
      return a.histogram().aggregation_temporality() == b.histogram().aggregation_temporality();
    case pdata::MetricKind::ExponentialHistogram:
      return a.exponential_histogram().aggregation_temporality() ==
             b.exponential_histogram().aggregation_temporality();
    default:
      return true;
  }
}

std::string withCase(const std::string& s, const std::string& submatchCase) {
  if (submatchCase == "lower") return absl::AsciiStrToLower(s);
  if (submatchCase == "upper") return absl::AsciiStrToUpper(s);
  return s;
}

void combine(pdata::ScopeMetrics& sm, const CompiledTransform& t, const log::Logger& logger) {
  std::vector<int> matched;
  std::vector<Submatches> subs;
  for (int i = 0; i < sm.metrics_size(); ++i) {
    Submatches s;
    auto* m = sm.mutable_metrics(i);
    if (!matchName(t, m->name(), &s)) continue;
    if (pointsMatch(t, *m) == PointsMatch::None) continue;
    matched.push_back(i);
    subs.push_back(std::move(s));
  }
  if (matched.empty()) return;
  // Every metric combined must have the same kind, unit and label keys.
  std::optional<std::vector<std::string>> keys;
  const pdata::Metric& first = sm.metrics(matched.front());
  for (int i : matched) {
    auto* m = sm.mutable_metrics(i);
    if (!sameShape(first, *m)) {
      logger.error("metrics cannot be combined as they are of different types or units",
                   {log::str("name", t.cfg.new_name)});
      return;
    }
    if (!labelKeys(*m, &keys)) {
      logger.error("metrics cannot be combined as they have different labels",
                   {log::str("name", t.cfg.new_name)});
      return;
    }
  }
  pdata::Scratch<pdata::Metric> combined(sm.GetArena());
  pdata::copyMetricShape(first, combined.get());
  combined->set_name(newName(t, first, subs.front()));
  const auto& names = t.regexp ? t.include->CapturingGroupNames() : std::map<int, std::string>{};
  for (size_t k = 0; k < matched.size(); ++k) {
    auto& m = *sm.mutable_metrics(matched[k]);
    // The submatches become labels named after their group ("$<n>" for an unnamed one).
    forSelectedPoints(m, nullptr, [&](auto& p) {
      pdata::AttributeMap map(p.mutable_attributes());
      for (size_t g = 1; g < subs[k].groups.size(); ++g) {
        auto it = names.find(static_cast<int>(g));
        std::string key;
        if (it != names.end()) {
          key = it->second;
        } else {
          key.push_back('$');
          key += std::to_string(g);
        }
        map.putStr(key, withCase(subs[k].groups[g].value_or(""), t.cfg.submatch_case));
      }
    });
    pdata::withDataPointsInto(m, *combined,
                              [](auto* from, auto* into) { pdata::moveAndAppend(from, into); });
  }
  if (t.aggregation != Aggregation::None) aggregate(*combined, t.aggregation);
  applyOperations(*combined, t, nullptr, true);
  std::vector<bool> drop(static_cast<size_t>(sm.metrics_size()), false);
  for (int i : matched) drop[static_cast<size_t>(i)] = true;
  int idx = 0;
  pdata::removeIf(sm.mutable_metrics(),
                  [&](const pdata::Metric&) { return drop[static_cast<size_t>(idx++)]; });
  pdata::moveInto(*sm.add_metrics(), *combined);
}

bool hasMetrics(const pdata::ResourceMetrics& rm) {
  for (const auto& sm : rm.scope_metrics()) {
    if (sm.metrics_size() > 0) return true;
  }
  return false;
}

// Moves the selected metrics of the resource into `out`, a resource of their own.
void group(pdata::ResourceMetrics& rm, const CompiledTransform& t,
           pdata::List<pdata::ResourceMetrics>* out) {
  pdata::Scratch<pdata::ResourceMetrics> moved(rm.GetArena());
  for (auto& sm : *rm.mutable_scope_metrics()) {
    pdata::ScopeMetrics* target = nullptr;
    pdata::removeIf(sm.mutable_metrics(), [&](const pdata::Metric& cm) {
      auto& m = const_cast<pdata::Metric&>(cm);
      if (!matchName(t, m.name(), nullptr) || pointsMatch(t, m) == PointsMatch::None) return false;
      if (target == nullptr) {
        target = moved->add_scope_metrics();
        target->mutable_scope()->CopyFrom(sm.scope());
        target->set_schema_url(sm.schema_url());
      }
      pdata::moveInto(*target->add_metrics(), m);
      return true;
    });
  }
  if (moved->scope_metrics_size() == 0) return;
  moved->mutable_resource()->CopyFrom(rm.resource());
  moved->set_schema_url(rm.schema_url());
  pdata::AttributeMap attrs(moved->mutable_resource()->mutable_attributes());
  for (const auto& [k, v] : t.cfg.group_resource_labels) attrs.putStr(k, v);
  pdata::moveInto(*out->Add(), *moved);
}

}  // namespace

Result<std::vector<CompiledTransform>> compile(const Config& cfg, const std::string& version) {
  if (Error e = cfg.Validate(); !e.ok()) return e;
  std::vector<CompiledTransform> out;
  for (const auto& t : cfg.transforms) {
    CompiledTransform c;
    c.cfg = t;
    c.regexp = t.match_type == "regexp";
    if (c.regexp) {
      auto re = compilePattern("include", t.include);
      if (!re.ok()) return re.error();
      c.include = *re;
    }
    for (const auto& [k, v] : t.experimental_match_labels) {
      CompiledTransform::Label l{k, v, nullptr};
      if (c.regexp) {
        auto re = compilePattern("experimental_match_labels", v);
        if (!re.ok()) return re.error();
        l.pattern = *re;
      }
      c.matchLabels.push_back(std::move(l));
    }
    c.aggregation = aggregationOf(t.aggregation_type);
    for (const auto& op : t.operations) {
      CompiledOperation co;
      co.cfg = op;
      co.cfg.new_value = absl::StrReplaceAll(op.new_value, {{"{{version}}", version}});
      co.aggregation = aggregationOf(op.aggregation_type);
      for (const auto& va : op.value_actions) {
        co.valueRenames[va.value] = absl::StrReplaceAll(va.new_value, {{"{{version}}", version}});
      }
      co.labelSet.insert(op.label_set.begin(), op.label_set.end());
      co.aggregatedValues.insert(op.aggregated_values.begin(), op.aggregated_values.end());
      c.operations.push_back(std::move(co));
    }
    out.push_back(std::move(c));
  }
  return out;
}

Result<pdata::MetricsData> metricsTransformProcessor::processMetrics(const RequestContext& ctx,
                                                                     pdata::MetricsData md) const {
  struct SearchScope {
    const RequestContext* previous = searchRequest;
    explicit SearchScope(const RequestContext* r) { searchRequest = r; }
    ~SearchScope() { searchRequest = previous; }
  } searchScope(&ctx);
  pdata::Scratch<pdata::List<pdata::ResourceMetrics>> grouped(md.arena().get());
  auto* resources = md->mutable_resource_metrics();
  std::vector<bool> emptied(static_cast<size_t>(resources->size()), false);
  for (int r = 0; r < resources->size(); ++r) {
    auto& rm = *resources->Mutable(r);
    for (const auto& t : transforms_) {
      if (t.cfg.action == "group") {
        const bool had = hasMetrics(rm);
        group(rm, t, grouped.get());
        if (had && !hasMetrics(rm)) emptied[static_cast<size_t>(r)] = true;
        continue;
      }
      for (auto& sm : *rm.mutable_scope_metrics()) {
        if (t.cfg.action == "update") {
          update(sm, t);
        } else if (t.cfg.action == "insert") {
          insert(sm, t);
        } else if (t.cfg.action == "combine") {
          combine(sm, t, logger_);
        }
      }
    }
  }
  if (!grouped->empty()) {
    // A resource whose metrics all moved to groups leaves the batch.
    int idx = 0;
    pdata::removeIf(resources, [&](const pdata::ResourceMetrics&) {
      return emptied[static_cast<size_t>(idx++)];
    });
    pdata::moveAndAppend(grouped.get(), resources);
  }
  return md;
}

}  // namespace platform::processors::metrics_transform
