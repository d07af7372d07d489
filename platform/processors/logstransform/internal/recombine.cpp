// recombine: joins consecutive entries of one source into one, split where an entry is the first
// (is_first_entry) or the last (is_last_entry) of a series. What is still pending at the end of the
// batch is handed on then, so a batch's records all come back in the step that sent them.
#include <absl/strings/str_cat.h>
#include <absl/time/time.h>

#include <list>
#include <map>

#include "platform/processors/logstransform/internal/registry.h"
#include "platform/strings/duration.h"

namespace platform::processors::logstransform::internal {

namespace {

constexpr std::string_view kDefaultSource = "DefaultSourceIdentifier";

class Recombine : public Operator {
 public:
  EntryExpr matcher;
  bool matchFirst = true;
  Field combineField;
  std::string combineWith = "\n";
  int64_t maxBatchSize = 1000;
  int64_t maxUnmatchedBatchSize = 100;
  int64_t maxLogSize = 0;
  int64_t maxSources = 1000;
  bool overwriteWithNewest = false;
  Field sourceIdentifier{Field::Root::Attributes, {"log.file.path"}};

  std::optional<EntryExpr> ifExpr;

  void process(Entry&& e, Sink& sink) override {
    if (ifExpr) {
      auto pass = ifExpr->match(e);
      if (pass.ok() && !*pass) {
        sink.send(*this, std::move(e));
        return;
      }
    }
    auto m = matcher.match(e);
    if (!m.ok()) {
      sink.send(*this, std::move(e));
      return;
    }
    const DynamicValue* src = sourceIdentifier.get(e);
    std::string source =
        src != nullptr && src->isString() ? src->asString() : std::string(kDefaultSource);
    if (batches_.find(source) == batches_.end() &&
        static_cast<int64_t>(batches_.size()) >= maxSources) {
      // Too many sources at once: everything pending goes on first.
      flush(sink);
    }
    if (matchFirst) {
      if (*m) flushSource(source, sink);
      add(source, std::move(e), *m, sink);
    } else {
      add(source, std::move(e), false, sink);
      if (*m) flushSource(source, sink);
    }
  }

  void flush(Sink& sink) override {
    while (!order_.empty()) flushSource(order_.front(), sink);
  }

 private:
  struct Batch {
    std::vector<Entry> entries;
    std::string text;
    bool firstMatched = false;
    // Its source's place in order_ (so that a source leaves the order at once, however many are
    // pending).
    std::list<std::string>::iterator at;
  };

  void add(const std::string& source, Entry&& e, bool isFirst, Sink& sink) {
    const DynamicValue* v = combineField.get(e);
    if (v == nullptr || !v->isString()) {
      // Without a text to combine the entry goes on as it is.
      sink.send(*this, std::move(e));
      return;
    }
    auto [it, fresh] = batches_.try_emplace(source);
    if (fresh) it->second.at = order_.insert(order_.end(), source);
    Batch& b = it->second;
    if (b.entries.empty()) b.firstMatched = isFirst;
    if (!b.entries.empty()) b.text.append(combineWith);
    b.text.append(v->asString());
    b.entries.push_back(std::move(e));
    const auto n = static_cast<int64_t>(b.entries.size());
    if ((maxLogSize > 0 && static_cast<int64_t>(b.text.size()) >= maxLogSize) ||
        n >= maxBatchSize || (matchFirst && !b.firstMatched && n >= maxUnmatchedBatchSize)) {
      flushSource(source, sink);
    }
  }

  void flushSource(const std::string& source, Sink& sink) {
    auto it = batches_.find(source);
    if (it == batches_.end()) return;
    Batch b = std::move(it->second);
    order_.erase(b.at);
    batches_.erase(it);
    if (b.entries.empty()) return;
    Entry out = std::move(overwriteWithNewest ? b.entries.back() : b.entries.front());
    errors::discard(combineField.set(out, DynamicValue::ofString(std::move(b.text))));
    sink.send(*this, std::move(out));
  }

  std::map<std::string, Batch> batches_;
  std::list<std::string> order_;  // the sources pending, the first to come first
};

}  // namespace

std::unique_ptr<Operator> makeRecombine(OpReader& r) {
  auto op = std::make_unique<Recombine>();
  std::string first, last, overwrite = "oldest", period = "5s", ifText, onError;
  r.str("is_first_entry", first);
  r.str("is_last_entry", last);
  r.str("if", ifText);
  r.str("on_error", onError);
  std::optional<Field> f;
  r.field("combine_field", f);
  if (f) {
    op->combineField = *f;
  } else if (!r.has("combine_field")) {
    r.error("missing required argument 'combine_field'");
  }
  r.str("combine_with", op->combineWith);
  r.integer("max_batch_size", op->maxBatchSize);
  r.integer("max_unmatched_batch_size", op->maxUnmatchedBatchSize);
  r.integer("max_sources", op->maxSources);
  const DynamicValue* size = r.raw("max_log_size");
  if (size != nullptr && size->isNumber()) op->maxLogSize = static_cast<int64_t>(size->toDouble());
  r.str("overwrite_with", overwrite);
  r.str("force_flush_period", period);
  f.reset();
  r.field("source_identifier", f);
  if (f) op->sourceIdentifier = *f;
  if (first.empty() == last.empty()) {
    r.error("only one of is_first_entry and is_last_entry can be set");
  }
  if (overwrite == "newest") {
    op->overwriteWithNewest = true;
  } else if (overwrite != "oldest") {
    r.error(cat("invalid value '", overwrite, "' for parameter 'overwrite_with'"));
  }
  if (!strings::parseDuration(period).ok()) {
    r.error(cat("invalid value '", period, "' for parameter 'force_flush_period'"));
  }
  if (!onError.empty() && onError != "send" && onError != "send_quiet" && onError != "drop" &&
      onError != "drop_quiet") {
    r.error("operator config has an invalid `on_error` field.");
  }
  op->matchFirst = !first.empty();
  if (r.compiling() && !ifText.empty()) {
    auto e = EntryExpr::compile(ifText, true);
    if (!e.ok()) {
      r.error(e.error().text());
    } else {
      op->ifExpr = std::move(*e);
    }
  }
  if (r.compiling() && first.empty() != last.empty()) {
    auto e = EntryExpr::compile(first.empty() ? last : first, true);
    if (!e.ok()) {
      r.error(cat("failed to compile ", first.empty() ? "is_last_entry" : "is_first_entry", ": ",
                  e.error().text()));
    } else {
      op->matcher = std::move(*e);
    }
  }
  return op;
}

}  // namespace platform::processors::logstransform::internal
