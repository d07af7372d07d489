#include "platform/processors/logstransform/internal/pipeline.h"

#include <absl/strings/str_cat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "platform/processors/logstransform/internal/registry.h"

namespace platform::processors::logstransform::internal {

namespace {

constexpr int64_t kMaxCopies = 1000;

// All output lists of an operator.
std::vector<std::vector<int>*> outputLists(Operator& op) {
  std::vector<std::vector<int>*> out = op.extraOutputs();
  if (op.hasOutput()) out.push_back(&op.outputs);
  return out;
}

}  // namespace

// Carries entries from operator to operator in depth-first order, as nested calls would, but on
// a work list of its own, so that a long chain of operators cannot exhaust the thread's stack.
// What an operator sends goes straight onto the work list, and is turned round there once the
// operator is done, so that its first output runs first. An operator that hands on just the entry
// it was given, to one output, has it run there next in place, without the trip over the list.
class Pipeline::Runner : public Sink {
 public:
  Runner(Pipeline& p, Reached reached) : p_(p), reached_(std::move(reached)) {}

  void send(const Operator& from, Entry&& e) override { sendTo(from.outputs, std::move(e)); }

  void sendTo(const std::vector<int>& outputs, Entry&& e) override {
    if (next_ != kNone) {
      // The entry handed on in place is followed by more: it takes its place on the list first.
      work_.emplace_back(next_, std::move(*current_));
      next_ = kNone;
    }
    if (&e == current_ && outputs.size() == 1 && work_.size() == mark_) {
      next_ = outputs[0];
      return;
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (i + 1 == outputs.size()) {
        work_.emplace_back(outputs[i], std::move(e));
      } else {
        work_.emplace_back(outputs[i], Entry(e));
      }
    }
  }

  // Runs the entry through operator `to` and everything it reaches.
  void drive(int to, Entry&& e) {
    runFrom(to, e);
    drain();
  }
  // Hands on what the operators still hold, upstream first.
  void finishBatch() {
    for (int i : p_.flushOrder_) flush(*p_.ops_[static_cast<size_t>(i)]);
  }

 private:
  // Hands on what operator `op` still holds, and runs it through what it reaches.
  void flush(Operator& op) {
    const size_t mark = work_.size();
    op.flush(*this);
    std::reverse(work_.begin() + static_cast<std::ptrdiff_t>(mark), work_.end());
    drain();
  }

  static constexpr int kNone = -2;

  // Runs `e` through operator `to`, and on through the operators it is handed on to in place.
  void runFrom(int to, Entry& e) {
    while (true) {
      if (to < 0) {
        reached_(std::move(e));
        return;
      }
      mark_ = work_.size();
      current_ = &e;
      next_ = kNone;
      p_.ops_[static_cast<size_t>(to)]->process(std::move(e), *this);
      current_ = nullptr;
      if (next_ == kNone) {
        std::reverse(work_.begin() + static_cast<std::ptrdiff_t>(mark_), work_.end());
        return;
      }
      to = next_;
      next_ = kNone;
    }
  }

  void drain() {
    while (!work_.empty()) {
      auto [to, e] = std::move(work_.back());
      work_.pop_back();
      runFrom(to, e);
    }
  }

  Pipeline& p_;
  Reached reached_;
  std::vector<std::pair<int, Entry>> work_;
  // While an operator runs: the entry it was given, where that entry goes next when the operator
  // handed it on in place (kNone: it did not), and the length of the work list before it ran.
  Entry* current_ = nullptr;
  int next_ = kNone;
  size_t mark_ = 0;
};

Result<std::unique_ptr<Pipeline>> Pipeline::build(const std::vector<DynamicMap>& operators) {
  if (operators.empty())
    return errors::make("no operators were configured for this logs transform processor");
  auto p = std::make_unique<Pipeline>();
  for (size_t i = 0; i < operators.size(); ++i) {
    auto op = makeOperator(operators[i], true);
    if (!op.ok()) {
      return errors::wrap(cat("build operator ", i), op.error());
    }
    p->ops_.push_back(std::move(*op));
  }
  // Operators that carry their type as id get distinct ids: the first keeps it, the next ones are
  // numbered ("add", "add1", "add2", ...), skipping ids already taken.
  std::set<std::string, std::less<>> taken;
  for (const auto& op : p->ops_) taken.insert(op->id);
  std::map<std::string, int, std::less<>> seen;
  for (auto& op : p->ops_) {
    if (op->id != op->type) continue;
    int& count = seen[op->type];
    if (count == 0) {
      count = 1;
      continue;
    }
    std::string id;
    do {
      id = cat(op->type, count++);
    } while (taken.count(id) != 0);
    taken.insert(id);
    op->id = id;
  }
  std::map<std::string, int, std::less<>> ids;
  for (size_t i = 0; i < p->ops_.size(); ++i) {
    if (!ids.emplace(p->ops_[i]->id, static_cast<int>(i)).second) {
      return errors::make(cat("operator with id '", p->ops_[i]->id, "' already exists"));
    }
  }
  const auto resolve = [&](const Operator& op, const std::string& id) -> Result<int> {
    auto it = ids.find(id);
    if (it == ids.end()) {
      return errors::make(
          cat("operator '", op.id, "' has output '", id, "', which is not the id of an operator"));
    }
    return it->second;
  };
  for (size_t i = 0; i < p->ops_.size(); ++i) {
    Operator& op = *p->ops_[i];
    const int next = i + 1 < p->ops_.size() ? static_cast<int>(i + 1) : -1;
    if (Error err = op.resolve(next, [&](const std::string& id) { return resolve(op, id); })) {
      return err;
    }
  }
  // Cycle check and flush order (depth-first, upstream first).
  const size_t n = p->ops_.size();
  std::vector<int> state(n, 0);
  std::vector<int> post;
  // Depth-first on a stack of its own: each frame is an operator and its outputs still to visit.
  std::vector<std::vector<int>> targets(n);
  for (size_t i = 0; i < n; ++i) {
    for (std::vector<int>* list : outputLists(*p->ops_[i])) {
      for (int to : *list) {
        if (to >= 0) targets[i].push_back(to);
      }
    }
  }
  for (size_t root = 0; root < n; ++root) {
    if (state[root] != 0) continue;
    std::vector<std::pair<int, size_t>> stack{{static_cast<int>(root), 0}};
    state[root] = 1;
    while (!stack.empty()) {
      auto& [at, next] = stack.back();
      const auto& outs = targets[static_cast<size_t>(at)];
      if (next < outs.size()) {
        const int to = outs[next++];
        if (state[static_cast<size_t>(to)] == 1) {
          return errors::make("circular dependency detected in the operator pipeline");
        }
        if (state[static_cast<size_t>(to)] == 0) {
          state[static_cast<size_t>(to)] = 1;
          stack.emplace_back(to, 0);
        }
        continue;
      }
      state[static_cast<size_t>(at)] = 2;
      post.push_back(at);
      stack.pop_back();
    }
  }
  p->flushOrder_.assign(post.rbegin(), post.rend());
  // How many copies of one entry can leave the pipeline: outputs copy an entry, a router sends it
  // along one route. Graphs that multiply entries beyond reason are refused, so that a small
  // request cannot make an unbounded batch.
  std::vector<int64_t> copies(n, 0);
  const auto along = [&](const std::vector<int>& outputs) {
    int64_t sum = 0;
    for (int to : outputs) sum += to < 0 ? 1 : copies[static_cast<size_t>(to)];
    return std::min<int64_t>(sum, kMaxCopies + 1);
  };
  for (int i : post) {
    Operator& op = *p->ops_[static_cast<size_t>(i)];
    int64_t most = op.hasOutput() ? along(op.outputs) : 0;
    for (std::vector<int>* list : op.extraOutputs()) most = std::max(most, along(*list));
    copies[static_cast<size_t>(i)] = most;
  }
  if (copies[0] > kMaxCopies) {
    return errors::make(
        cat("the operators can hand one entry on along more than ", kMaxCopies, " paths"));
  }
  p->leavesOnce_ = copies[0] <= 1;
  return p;
}

Pipeline::Run::Run(Pipeline& p, const RequestContext& request, Reached reached)
    : runner_(std::make_unique<Runner>(p, std::move(reached))), pipeline_(&p), request_(&request) {
  for (auto& op : pipeline_->ops_) op->request = request_;
}
Pipeline::Run::Run(Run&& o) noexcept
    : runner_(std::move(o.runner_)), pipeline_(o.pipeline_), request_(o.request_), fed_(o.fed_) {
  o.pipeline_ = nullptr;
}
Pipeline::Run::~Run() {
  if (pipeline_ == nullptr) return;
  for (auto& op : pipeline_->ops_) op->request = nullptr;
}

Error Pipeline::Run::feed(Entry&& e) {
  constexpr size_t kEntriesPerCheck = 256;
  if (++fed_ % kEntriesPerCheck == 0) {
    if (Error done = request_->err()) return done;
  }
  runner_->drive(0, std::move(e));
  return {};
}

Error Pipeline::Run::finish() {
  runner_->finishBatch();
  return request_->err();
}

Result<std::vector<Entry>> Pipeline::run(const RequestContext& request,
                                         std::vector<Entry> entries) {
  std::vector<Entry> out;
  out.reserve(entries.size());
  Run r = start(request, [&](Entry&& e) { out.push_back(std::move(e)); });
  for (auto& e : entries) {
    if (Error done = r.feed(std::move(e))) return done;
  }
  if (Error done = r.finish()) return done;
  return out;
}

}  // namespace platform::processors::logstransform::internal
