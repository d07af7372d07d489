// Operators and what they share: the reader of an operator's settings, the sink that carries
// entries to an operator's outputs, expressions over entries, and the common behaviour of
// transformers (`if`, `on_error`) and parsers (`parse_from`, `parse_to`, `body` and the embedded
// timestamp, severity, trace and scope-name blocks).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/exprlang/program.h"
#include "platform/processors/logstransform/internal/entry.h"

namespace platform::processors::logstransform::internal {

// Reads one operator's settings map. Each read marks its key as known; finish() reports the keys
// nobody read, and every problem found on the way, in one error.
class OpReader {
 public:
  OpReader(const DynamicMap& m, bool compile) : m_(m), compile_(compile) {}

  // False while the settings are only being checked (when the configuration is decoded): nothing
  // is compiled then.
  bool compiling() const { return compile_; }

  const DynamicValue* raw(std::string_view key);
  bool has(std::string_view key) const { return m_.find(key) != m_.end(); }
  void str(std::string_view key, std::string& out);
  void boolean(std::string_view key, bool& out);
  void integer(std::string_view key, int64_t& out);
  void number(std::string_view key, double& out);
  void strings(std::string_view key, std::vector<std::string>& out);
  // A text or a list of texts (an operator's outputs).
  void outputs(std::string_view key, std::vector<std::string>& out);
  void field(std::string_view key, std::optional<Field>& out);
  void stringMap(std::string_view key, std::vector<std::pair<std::string, std::string>>& out);
  // A nested map, read by `read` with a reader of its own (its path prefixed with `key`).
  template <class F>
  void section(std::string_view key, F&& read) {
    const DynamicValue* v = raw(key);
    if (v == nullptr || v->isNull()) return;
    if (!v->isMap()) {
      fail(std::string(key), "expected a map");
      return;
    }
    OpReader sub(v->asMap(), compile_);
    read(sub);
    if (Error err = sub.finish()) fail(std::string(key), err.text());
  }
  // Records a problem with a key.
  void fail(const std::string& key, std::string_view what);
  // Records a problem that is not about one key.
  void error(std::string text) { errors_.push_back(std::move(text)); }

  Error finish();

 private:
  const DynamicMap& m_;
  bool compile_;
  std::set<std::string, std::less<>> used_;
  std::vector<std::string> problems_;  // "key: what"
  std::vector<std::string> errors_;
};

// What reaches an operator's outputs.
class Operator;
class Sink {
 public:
  virtual ~Sink() = default;
  // Sends the entry to the operator's outputs (copies for all but the last).
  virtual void send(const Operator& from, Entry&& e) = 0;
  // Sends the entry to the given outputs (operator indices; -1 is the end of the pipeline).
  virtual void sendTo(const std::vector<int>& outputs, Entry&& e) = 0;
};

class Operator {
 public:
  virtual ~Operator() = default;

  std::string id;
  std::string type;
  std::vector<std::string> outputIds;  // configured outputs; empty: the next operator
  std::vector<int> outputs;            // resolved outputs (-1: the end of the pipeline)
  // The request of the run under way (none outside one), whose deadline bounds the operators'
  // pattern searches (strings::checkSearch).
  const RequestContext* request = nullptr;

  virtual void process(Entry&& e, Sink& sink) = 0;
  // Hands on what the operator still holds at the end of the batch.
  virtual void flush(Sink&) {}
  // Turns the configured output ids into operator indices; `next` is the default output (-1: the
  // end of the pipeline).
  using Resolver = std::function<Result<int>(const std::string&)>;
  virtual Error resolve(int next, const Resolver& find);
  // The operators an entry can reach from here besides `outputs` (router routes).
  virtual std::vector<std::vector<int>*> extraOutputs() { return {}; }
  // False for operators that send nowhere but their own routes (router).
  virtual bool hasOutput() const { return true; }
};

// An expression over an entry: body, attributes, resource and timestamp are its variables.
class EntryExpr {
 public:
  static Result<EntryExpr> compile(std::string_view text, bool asBool);
  Result<DynamicValue> eval(const Entry& e) const;
  Result<bool> match(const Entry& e) const;
  bool empty() const { return program_ == nullptr; }

 private:
  std::shared_ptr<const exprlang::Program> program_;
};

// A configured value: a literal, or an EXPR(...) whose result is the value.
class ExprValue {
 public:
  static Result<ExprValue> make(const DynamicValue& v);
  Result<DynamicValue> eval(const Entry& e) const;

 private:
  DynamicValue literal_;
  std::optional<EntryExpr> expr_;
};

enum class OnError { Send, SendQuiet, Drop, DropQuiet };

// An operator with `if` and `on_error`: entries the condition rejects pass unchanged; an entry the
// operator fails on is sent on (send, send_quiet) or dropped (drop, drop_quiet).
class Transformer : public Operator {
 public:
  void process(Entry&& e, Sink& sink) override;
  // Reads `if` and `on_error`.
  void readCommon(OpReader& r);

 protected:
  // Changes the entry; an error is handled by `on_error` with the entry as it is then.
  virtual Error transform(Entry& e) = 0;

 private:
  std::optional<EntryExpr> if_;
  OnError onError_ = OnError::Send;
};

}  // namespace platform::processors::logstransform::internal
