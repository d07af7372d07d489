// container: log lines of container runtimes (docker JSON lines, CRI-O and containerd lines) into
// body, stream and time, partial CRI lines joined within the batch, and the Kubernetes metadata of
// the log file's path on the resource.
#include <absl/strings/numbers.h>
#include <re2/re2.h>

#include <algorithm>
#include <list>
#include <map>

#include "platform/exprlang/time_layout.h"
#include "platform/processors/logstransform/internal/parser.h"
#include "platform/processors/logstransform/internal/registry.h"
#include "platform/strings/patterns.h"

namespace platform::processors::logstransform::internal {

namespace {

const Field kFilePath(Field::Root::Attributes, {"log.file.path"});

const RE2& criLine() {
  static const RE2 re(R"(^([^ Z]+Z?) (stdout|stderr) ([^ ]*) ?(.*)$)");
  return re;
}

const RE2& podPath() {
  static const RE2 re(R"(^.*\/([^_]+)_([^_]+)_([a-f0-9\-]+)\/([^\._]+)\/(\d+)\.log$)");
  return re;
}

// Keeps what an operator hands on instead of passing it further.
class Capture : public Sink {
 public:
  void send(const Operator&, Entry&& e) override { keep(std::move(e)); }
  void sendTo(const std::vector<int>&, Entry&& e) override { keep(std::move(e)); }
  std::optional<Entry> entry;

 private:
  void keep(Entry&& e) { entry = std::move(e); }
};

class Container : public Parser {
 public:
  std::string format;  // "", "docker", "crio", "containerd"
  bool addMetadata = true;
  int64_t maxLogSize = 1024 * 1024;

  void process(Entry&& e, Sink& sink) override {
    Capture cap;
    Parser::process(std::move(e), cap);
    if (!cap.entry) return;
    Entry out = std::move(*cap.entry);
    const DynamicValue* tag = out.attributes.find("logtag");
    const bool partial = tag != nullptr && tag->isString() && tag->asString() == "P";
    const bool cri = tag != nullptr && tag->isString();
    if (!cri || !out.body.value().isString()) {
      sink.send(*this, std::move(out));
      return;
    }
    const DynamicValue* path = kFilePath.get(out);
    const std::string source = path != nullptr && path->isString() ? path->asString() : "";
    auto it = pending_.find(source);
    if (partial) {
      if (it == pending_.end()) {
        pending_.emplace(source, Pending{std::move(out), order_.insert(order_.end(), source)});
        return;
      }
      Entry& joined = it->second.entry;
      joined.body.mutableValue().mutableString().append(out.body.value().asString());
      if (maxLogSize > 0 &&
          static_cast<int64_t>(joined.body.value().asString().size()) >= maxLogSize) {
        flushSource(source, sink);
      }
      return;
    }
    if (it != pending_.end()) {
      // The final part: the joined text on the newest entry.
      std::string joined = std::move(it->second.entry.body.mutableValue().mutableString());
      joined.append(out.body.value().asString());
      out.body = DynamicValue::ofString(std::move(joined));
      order_.erase(it->second.at);
      pending_.erase(it);
    }
    sink.send(*this, std::move(out));
  }

  void flush(Sink& sink) override {
    while (!order_.empty()) flushSource(order_.front(), sink);
  }

 protected:
  Result<DynamicValue> parse(const DynamicValue& v, const Entry&) const override {
    if (!v.isString()) {
      return errors::make(cat("type '", v.typeName(), "' cannot be parsed as container logs"));
    }
    const std::string& s = v.asString();
    std::string fmt = format;
    if (fmt.empty()) {
      if (!s.empty() && s[0] == '{') {
        fmt = "docker";
      } else {
        std::string time;
        if (!strings::partialMatch(s, criLine(), &time)) {
          return errors::make("failed to detect a valid container log format");
        }
        fmt = !time.empty() && time.back() == 'Z' ? "containerd" : "crio";
      }
    }
    DynamicMap out;
    if (fmt == "docker") {
      auto parsed = parseJsonValue(s, false);
      if (!parsed.ok()) return parsed.error();
      if (!parsed->isMap()) return errors::make("docker log line is not a JSON object");
      const DynamicValue* time = parsed->find("time");
      if (time == nullptr || !time->isString())
        return errors::make("docker log line without a time");
      auto t = exprlang::parseTime(exprlang::kRFC3339Nano, time->asString(), absl::UTCTimeZone());
      if (!t.ok()) return errors::wrap("parse docker time", t.error());
      out["time"] = DynamicValue::ofTime(*t);
      if (const DynamicValue* log = parsed->find("log")) out["log"] = *log;
      if (const DynamicValue* stream = parsed->find("stream")) out["log.iostream"] = *stream;
      return DynamicValue::ofMap(std::move(out));
    }
    std::string time, stream, tag, log;
    if (!strings::fullMatch(s, criLine(), &time, &stream, &tag, &log)) {
      return errors::make(cat("log line does not match the ", fmt, " format"));
    }
    auto t = exprlang::parseTime(exprlang::kRFC3339Nano, time, absl::UTCTimeZone());
    if (!t.ok()) return errors::wrap(cat("parse ", fmt, " time"), t.error());
    out["time"] = DynamicValue::ofTime(*t);
    out["log.iostream"] = DynamicValue::ofString(std::move(stream));
    out["logtag"] = DynamicValue::ofString(std::move(tag));
    out["log"] = DynamicValue::ofString(std::move(log));
    return DynamicValue::ofMap(std::move(out));
  }

  // The time becomes the entry's, the text its body; the rest goes to parse_to.
  void adopt(Entry& e, DynamicValue& parsed) const override {
    DynamicMap& m = parsed.mutableMap();
    if (auto it = m.find("time"); it != m.end()) {
      e.timestamp = absl::ToUnixNanos(it->second.asTime());
      m.erase(it);
    }
    if (auto it = m.find("log"); it != m.end()) {
      e.body = std::move(it->second);
      m.erase(it);
    }
  }

  Error afterParse(Entry& e) const override {
    if (!addMetadata) return {};
    const DynamicValue* path = kFilePath.get(e);
    if (path == nullptr || !path->isString()) {
      return errors::make("operator requires the log.file.path attribute to add metadata from it");
    }
    std::string ns, pod, uid, container, restarts;
    if (!strings::fullMatch(path->asString(), podPath(), &ns, &pod, &uid, &container, &restarts)) {
      return errors::make(cat("failed to detect a valid log path: ", path->asString()));
    }
    DynamicMap& r = e.resource.mutableMap();
    r["k8s.namespace.name"] = DynamicValue::ofString(std::move(ns));
    r["k8s.pod.name"] = DynamicValue::ofString(std::move(pod));
    r["k8s.pod.uid"] = DynamicValue::ofString(std::move(uid));
    r["k8s.container.name"] = DynamicValue::ofString(std::move(container));
    r["k8s.container.restart_count"] = DynamicValue::ofString(std::move(restarts));
    return {};
  }

 private:
  void flushSource(const std::string& source, Sink& sink) {
    auto it = pending_.find(source);
    if (it == pending_.end()) return;
    Entry e = std::move(it->second.entry);
    order_.erase(it->second.at);
    pending_.erase(it);
    sink.send(*this, std::move(e));
  }

  // A source's partial entries joined so far, and its place in order_ (so that a source leaves
  // the order at once, however many are pending).
  struct Pending {
    Entry entry;
    std::list<std::string>::iterator at;
  };
  std::map<std::string, Pending> pending_;
  std::list<std::string> order_;  // the sources pending, the first to come first
};

}  // namespace

std::unique_ptr<Operator> makeContainer(OpReader& r) {
  auto op = std::make_unique<Container>();
  op->readParser(r);
  r.str("format", op->format);
  r.boolean("add_metadata_from_filepath", op->addMetadata);
  const DynamicValue* size = r.raw("max_log_size");
  if (size != nullptr && size->isNumber()) {
    op->maxLogSize = static_cast<int64_t>(size->toDouble());
  } else if (size != nullptr && size->isString()) {
    // A byte size text: a number with an optional unit (KiB, MiB, GiB, KB, MB, GB).
    std::string_view t = size->asString();
    size_t n = 0;
    while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '.')) ++n;
    double value = 0;
    const std::string unit = asciiLower(trimBlanks(t.substr(n)));
    static const std::map<std::string, double> kUnits{
        {"", 1},     {"b", 1},           {"kb", 1e3}, {"kib", 1024.0},
        {"mb", 1e6}, {"mib", 1048576.0}, {"gb", 1e9}, {"gib", 1073741824.0}};
    auto u = kUnits.find(unit);
    if (n == 0 || u == kUnits.end() || !absl::SimpleAtod(std::string(t.substr(0, n)), &value)) {
      r.error(cat("invalid value for max_log_size: ", t));
    } else {
      op->maxLogSize = static_cast<int64_t>(value * u->second);
    }
  }
  if (!op->format.empty() && op->format != "docker" && op->format != "crio" &&
      op->format != "containerd") {
    r.error(cat("invalid format ", op->format, ": docker, crio and containerd are known"));
  }
  return op;
}

}  // namespace platform::processors::logstransform::internal
