#include "platform/processors/logstransform/internal/operator.h"

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

namespace platform::processors::logstransform::internal {

const DynamicValue* OpReader::raw(std::string_view key) {
  used_.emplace(key);
  auto it = m_.find(key);
  return it == m_.end() ? nullptr : &it->second;
}

void OpReader::fail(const std::string& key, std::string_view what) {
  problems_.push_back(cat(key, ": ", what));
}

void OpReader::str(std::string_view key, std::string& out) {
  const DynamicValue* v = raw(key);
  if (v == nullptr || v->isNull()) return;
  if (!v->isString()) return fail(std::string(key), cat("expected a string, got ", v->typeName()));
  out = v->asString();
}

void OpReader::boolean(std::string_view key, bool& out) {
  const DynamicValue* v = raw(key);
  if (v == nullptr || v->isNull()) return;
  if (!v->isBool()) return fail(std::string(key), cat("expected a bool, got ", v->typeName()));
  out = v->asBool();
}

void OpReader::integer(std::string_view key, int64_t& out) {
  const DynamicValue* v = raw(key);
  if (v == nullptr || v->isNull()) return;
  if (v->isInteger()) {
    out = v->asInt();
    return;
  }
  if (v->isDouble() && v->asDouble() >= -9.2e18 && v->asDouble() <= 9.2e18 &&
      v->asDouble() == static_cast<double>(static_cast<int64_t>(v->asDouble()))) {
    out = static_cast<int64_t>(v->asDouble());
    return;
  }
  fail(std::string(key), cat("expected an integer, got ", v->typeName()));
}

void OpReader::number(std::string_view key, double& out) {
  const DynamicValue* v = raw(key);
  if (v == nullptr || v->isNull()) return;
  if (!v->isNumber()) return fail(std::string(key), cat("expected a number, got ", v->typeName()));
  out = v->toDouble();
}

void OpReader::strings(std::string_view key, std::vector<std::string>& out) {
  const DynamicValue* v = raw(key);
  if (v == nullptr || v->isNull()) return;
  if (!v->isList()) return fail(std::string(key), cat("expected a list, got ", v->typeName()));
  out.clear();
  for (const auto& item : v->asList()) {
    if (!item.isString()) {
      return fail(std::string(key),
                  cat("expected a list of strings, got an element of type ", item.typeName()));
    }
    out.push_back(item.asString());
  }
}

void OpReader::outputs(std::string_view key, std::vector<std::string>& out) {
  const DynamicValue* v = raw(key);
  if (v == nullptr || v->isNull()) return;
  if (v->isString()) {
    out = {v->asString()};
    return;
  }
  strings(key, out);
}

void OpReader::field(std::string_view key, std::optional<Field>& out) {
  const DynamicValue* v = raw(key);
  if (v == nullptr || v->isNull()) return;
  if (!v->isString()) return fail(std::string(key), cat("expected a field, got ", v->typeName()));
  auto f = Field::parse(v->asString());
  if (!f.ok()) return fail(std::string(key), f.error().text());
  out = std::move(*f);
}

void OpReader::stringMap(std::string_view key,
                         std::vector<std::pair<std::string, std::string>>& out) {
  const DynamicValue* v = raw(key);
  if (v == nullptr || v->isNull()) return;
  if (!v->isMap()) return fail(std::string(key), cat("expected a map, got ", v->typeName()));
  out.clear();
  for (const auto& [k, item] : v->asMap()) {
    if (!item.isString()) {
      return fail(cat(key, ".", k), cat("expected a string, got ", item.typeName()));
    }
    out.emplace_back(k, item.asString());
  }
}

Error OpReader::finish() {
  std::vector<std::string> unknown;
  for (const auto& [k, v] : m_) {
    if (used_.find(k) == used_.end()) unknown.push_back(k);
  }
  std::vector<std::string> all;
  for (auto& p : problems_) all.push_back(p);
  if (!unknown.empty()) all.push_back(cat("has invalid keys: ", absl::StrJoin(unknown, ", ")));
  for (auto& e : errors_) all.push_back(e);
  if (all.empty()) return {};
  return errors::make(absl::StrJoin(all, "; "));
}

Result<EntryExpr> EntryExpr::compile(std::string_view text, bool asBool) {
  std::vector<exprlang::Option> opts{exprlang::Option::AllowUndefinedVariables};
  if (asBool) opts.push_back(exprlang::Option::AsBool);
  auto p = exprlang::compile(text, opts);
  if (!p.ok()) return p.error();
  EntryExpr e;
  e.program_ = std::move(*p);
  return e;
}

Result<DynamicValue> EntryExpr::eval(const Entry& e) const {
  DynamicMap env;
  env.emplace("body", e.body.value());
  env.emplace("$", e.body.value());  // the body's older name, as routes may still use it
  env.emplace("attributes", e.attributes.asValue());
  env.emplace("resource", e.resource);
  env.emplace("timestamp", e.timestamp == 0
                               ? DynamicValue()
                               : DynamicValue::ofTime(absl::FromUnixNanos(e.timestamp)));
  return program_->run(env);
}

Result<bool> EntryExpr::match(const Entry& e) const {
  auto v = eval(e);
  if (!v.ok()) return v.error();
  if (!v->isBool()) {
    return errors::make(cat("expression did not return a boolean, got ", v->typeName()));
  }
  return v->asBool();
}

Result<ExprValue> ExprValue::make(const DynamicValue& v) {
  ExprValue out;
  if (v.isString()) {
    std::string_view s = v.asString();
    if (s.size() >= 6 && s.substr(0, 5) == "EXPR(" && s.back() == ')') {
      auto e = EntryExpr::compile(s.substr(5, s.size() - 6), false);
      if (!e.ok()) return e.error();
      out.expr_ = std::move(*e);
      return out;
    }
  }
  out.literal_ = v;
  return out;
}

Result<DynamicValue> ExprValue::eval(const Entry& e) const {
  if (expr_) return expr_->eval(e);
  return literal_;
}

Error Operator::resolve(int next, const Resolver& find) {
  outputs.clear();
  if (outputIds.empty()) {
    outputs.push_back(next);
    return {};
  }
  for (const auto& id : outputIds) {
    auto to = find(id);
    if (!to.ok()) return to.error();
    outputs.push_back(*to);
  }
  return {};
}

void Transformer::readCommon(OpReader& r) {
  std::string ifText;
  r.str("if", ifText);
  std::string onError = "send";
  r.str("on_error", onError);
  if (onError == "send") {
    onError_ = OnError::Send;
  } else if (onError == "send_quiet") {
    onError_ = OnError::SendQuiet;
  } else if (onError == "drop") {
    onError_ = OnError::Drop;
  } else if (onError == "drop_quiet") {
    onError_ = OnError::DropQuiet;
  } else {
    r.error("operator config has an invalid `on_error` field.");
  }
  if (!ifText.empty() && r.compiling()) {
    auto e = EntryExpr::compile(ifText, true);
    if (!e.ok()) {
      r.error(e.error().text());
    } else {
      if_ = std::move(*e);
    }
  }
}

void Transformer::process(Entry&& e, Sink& sink) {
  Error err;
  if (if_) {
    auto m = if_->match(e);
    if (!m.ok()) {
      err = errors::wrap("running if expr", m.error());
    } else if (!*m) {
      sink.send(*this, std::move(e));
      return;
    }
  }
  if (!err) err = transform(e);
  if (err && (onError_ == OnError::Drop || onError_ == OnError::DropQuiet)) return;
  sink.send(*this, std::move(e));
}

}  // namespace platform::processors::logstransform::internal
