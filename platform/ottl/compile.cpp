// Turns syntax trees into getters, conditions and bound function calls; implements the Parser.
#include <absl/strings/str_cat.h>

#include "platform/ottl/ast.h"
#include "platform/ottl/gotext.h"
#include "platform/ottl/ottl.h"
#include "platform/strings/format.h"

namespace platform::ottl {

namespace {

// "resolveConflicts" -> "resolve_conflicts"; a snake case name is returned as it is.
std::string snakeCase(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty() && out.back() != '_') out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

using ast::Node;
using NK = ast::Node::Kind;

// Reads value[key]... on a converter's result.
Result<Value> indexValue(Value v, const std::vector<PathKey>& keys, TransformContext& ctx) {
  for (const auto& k : keys) {
    bool isString = k.isString;
    std::string s = k.s;
    int64_t i = k.i;
    if (k.expr) {
      auto kv = k.expr->get(ctx);
      if (!kv.ok()) return kv.error();
      if (kv->isString()) {
        isString = true;
        s = kv->asString();
      } else if (kv->isInt()) {
        isString = false;
        i = kv->asInt();
      } else {
        return errors::make("invalid key type: " + std::string(kv->typeName()));
      }
    }
    std::shared_ptr<void> owner = v.owner();
    if (v.isMap()) {
      if (!isString) return errors::make("map values must be indexed by a string");
      AnyValue* found = pdata::getAttribute(*v.asMap(), s);
      if (found == nullptr) return Value();
      v = fromAny(*found, std::move(owner));
    } else if (v.isSlice()) {
      if (isString) return errors::make("slice values must be indexed by an int64");
      if (i < 0 || i >= v.asSlice()->size()) {
        return errors::make(absl::StrCat("index ", i, " out of bounds"));
      }
      v = fromAny(*v.asSlice()->Mutable(static_cast<int>(i)), std::move(owner));
    } else {
      return errors::make(absl::StrCat("type ", av(v.typeName()), " does not support ",
                                       isString ? "string" : "int", " indexing"));
    }
  }
  return v;
}

// A comparison of a path's value where it lies in the record with a literal (on the left when
// `litLeft`): a value of the literal's own kind is compared as it lies, any other one as compare()
// takes it. None for a literal of another kind.
std::optional<BoolFunc> inPlaceCompare(Place place, Value lit, CompareOp op, bool litLeft) {
  const auto general = [op, litLeft](AnyValue* v, const Value& lit) {
    const Value a = v != nullptr ? fromAny(*v) : Value();
    return litLeft ? compare(lit, a, op) : compare(a, lit, op);
  };
  const auto make = [&](auto has, auto read, auto literal) {
    return BoolFunc([place = std::move(place), lit = std::move(lit), op, litLeft, general, has,
                     read, literal](TransformContext& c) -> Result<bool> {
      AnyValue* v = place.find(c);
      if (v == nullptr || !has(*v)) return general(v, lit);
      const auto x = read(*v);
      const auto y = literal(lit);
      return litLeft ? ordered(y, x, op) : ordered(x, y, op);
    });
  };
  switch (lit.kind()) {
    case Value::Kind::Int:
      return make([](const AnyValue& v) { return v.has_int_value(); },
                  [](const AnyValue& v) { return v.int_value(); },
                  [](const Value& l) { return l.asInt(); });
    case Value::Kind::Double:
      return make([](const AnyValue& v) { return v.has_double_value(); },
                  [](const AnyValue& v) { return v.double_value(); },
                  [](const Value& l) { return l.asDouble(); });
    case Value::Kind::String:
      return make([](const AnyValue& v) { return v.has_string_value(); },
                  [](const AnyValue& v) { return v.string_value(); },
                  [](const Value& l) { return l.asString(); });
    case Value::Kind::Bool:
      return make([](const AnyValue& v) { return v.has_bool_value(); },
                  [](const AnyValue& v) { return static_cast<int>(v.bool_value()); },
                  [](const Value& l) { return static_cast<int>(l.asBool()); });
    default:
      return std::nullopt;
  }
}

class Compiler {
 public:
  Compiler(ContextKind kind, const FunctionTable& table) : kind_(kind), table_(table) {}

  Result<Getter> value(const Node& n) {
    switch (n.kind) {
      case NK::Nil:
        return Getter::constant(Value());
      case NK::Bool:
        return Getter::constant(Value::ofBool(n.b));
      case NK::Int:
        return Getter::constant(Value::ofInt(n.i));
      case NK::Float:
        return Getter::constant(Value::ofDouble(n.d));
      case NK::String:
        return Getter::constant(Value::ofString(n.s));
      case NK::Bytes:
        return Getter::constant(Value::ofBytes(n.s));
      case NK::Enum: {
        auto v = lookupEnum(kind_, n.s);
        if (!v) return errors::make("enum symbol, " + n.s + ", not found");
        return Getter::constant(Value::ofInt(*v));
      }
      case NK::Path: {
        auto gs = path(n);
        if (!gs.ok()) return gs.error();
        return gs->getter;
      }
      case NK::Call:
        return converter(n);
      case NK::List:
        return list(n);
      case NK::Map:
        return map(n);
      case NK::Neg:
        return negate(n);
      case NK::Math:
        return math(n);
      case NK::Compare:
      case NK::And:
      case NK::Or:
      case NK::Not:
        return errors::make(
            absl::StrCat("1:", n.pos + 1, ": a boolean expression cannot be used as a value"));
    }
    return errors::make("unknown expression");
  }

  Result<BoolFunc> boolean(const Node& n) {
    switch (n.kind) {
      case NK::Bool: {
        const bool b = n.b;
        return BoolFunc([b](TransformContext&) -> Result<bool> { return b; });
      }
      case NK::Not: {
        auto inner = boolean(*n.items[0]);
        if (!inner.ok()) return inner;
        return BoolFunc([f = std::move(*inner)](TransformContext& c) -> Result<bool> {
          auto r = f(c);
          if (!r.ok()) return r;
          return !*r;
        });
      }
      case NK::And:
      case NK::Or: {
        std::vector<BoolFunc> parts;
        for (const auto& item : n.items) {
          auto f = boolean(*item);
          if (!f.ok()) return f;
          parts.push_back(std::move(*f));
        }
        const bool isAnd = n.kind == NK::And;
        return BoolFunc([parts = std::move(parts), isAnd](TransformContext& c) -> Result<bool> {
          for (const auto& p : parts) {
            auto r = p(c);
            if (!r.ok()) return r;
            if (*r != isAnd) return *r;
          }
          return isAnd;
        });
      }
      case NK::Compare: {
        auto l = value(*n.items[0]);
        if (!l.ok()) return l.error();
        auto r = value(*n.items[1]);
        if (!r.ok()) return r.error();
        const CompareOp op = n.compareOp;
        // A literal on either side is compared as it stands, without running its getter for a
        // copy at each record; against a path, with the path's value where it lies.
        if (r->literal() && l->place()) {
          if (auto f = inPlaceCompare(*l->place(), *r->literal(), op, false)) return std::move(*f);
        }
        if (l->literal() && r->place()) {
          if (auto f = inPlaceCompare(*r->place(), *l->literal(), op, true)) return std::move(*f);
        }
        if (const std::optional<Value>& lit = r->literal()) {
          return BoolFunc([l = std::move(*l), lit = *lit, op](TransformContext& c) -> Result<bool> {
            auto a = l.get(c);
            if (!a.ok()) return a.error();
            return compare(*a, lit, op);
          });
        }
        if (const std::optional<Value>& lit = l->literal()) {
          return BoolFunc([lit = *lit, r = std::move(*r), op](TransformContext& c) -> Result<bool> {
            auto b = r.get(c);
            if (!b.ok()) return b.error();
            return compare(lit, *b, op);
          });
        }
        return BoolFunc(
            [l = std::move(*l), r = std::move(*r), op](TransformContext& c) -> Result<bool> {
              auto a = l.get(c);
              if (!a.ok()) return a.error();
              auto b = r.get(c);
              if (!b.ok()) return b.error();
              return compare(*a, *b, op);
            });
      }
      case NK::Call: {
        auto g = converter(n);
        if (!g.ok()) return g.error();
        std::string name = n.s;
        return BoolFunc([g = std::move(*g), name](TransformContext& c) -> Result<bool> {
          auto v = g.get(c);
          if (!v.ok()) return v.error();
          if (!v->isBool()) {
            return errors::make("value returned from converter " + name + " is not a bool, it is " +
                                std::string(v->typeName()));
          }
          return v->asBool();
        });
      }
      default:
        return errors::make(absl::StrCat(
            "1:", n.pos + 1,
            ": a condition must be a comparison, true, false, a converter, or a combination of "
            "those with and, or, not"));
    }
  }

  // An editor call (the statement's function).
  Result<ExprFunc> editor(const Node& n) { return call(n, true); }

 private:
  Result<std::vector<PathKey>> keys(const std::vector<ast::Key>& in) {
    std::vector<PathKey> out;
    out.reserve(in.size());
    for (const auto& k : in) {
      PathKey pk;
      switch (k.kind) {
        case ast::Key::Kind::String:
          pk.isString = true;
          pk.s = k.s;
          break;
        case ast::Key::Kind::Int:
          pk.isString = false;
          pk.i = k.i;
          break;
        case ast::Key::Kind::Expr: {
          auto g = value(*k.expr);
          if (!g.ok()) return g.error();
          pk.expr = std::move(*g);
          break;
        }
      }
      out.push_back(std::move(pk));
    }
    return out;
  }

  Result<GetSetter> path(const Node& n) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n.fields.size(); ++i) {
      if (i + 1 < n.fields.size() && !n.fields[i].keys.empty()) {
        return errors::make("path " + strings::quote(n.pathText()) +
                            ": keys are only allowed after the last segment");
      }
      names.push_back(n.fields[i].name);
    }
    auto k = keys(n.fields.back().keys);
    if (!k.ok()) return k.error();
    return resolvePath(kind_, names, std::move(*k));
  }

  Result<Getter> converter(const Node& n) {
    auto fn = call(n, false);
    if (!fn.ok()) return fn.error();
    if (n.keys.empty()) return Getter(std::move(*fn));
    auto k = keys(n.keys);
    if (!k.ok()) return k.error();
    return Getter([fn = std::move(*fn), k = std::move(*k)](TransformContext& c) -> Result<Value> {
      auto v = fn(c);
      if (!v.ok()) return v;
      return indexValue(std::move(*v), k, c);
    });
  }

  Result<Getter> list(const Node& n) {
    std::vector<Getter> items;
    for (const auto& item : n.items) {
      auto g = value(*item);
      if (!g.ok()) return g;
      items.push_back(std::move(*g));
    }
    return Getter([items = std::move(items)](TransformContext& c) -> Result<Value> {
      Value out = Value::newSlice();
      for (const auto& g : items) {
        auto v = g.get(c);
        if (!v.ok()) return v;
        if (Error e = toAny(*v, out.asSlice()->Add(), 2)) return e;
      }
      return out;
    });
  }

  Result<Getter> map(const Node& n) {
    std::vector<std::pair<std::string, Getter>> items;
    for (size_t i = 0; i < n.items.size(); ++i) {
      auto g = value(*n.items[i]);
      if (!g.ok()) return g;
      items.emplace_back(n.mapKeys[i], std::move(*g));
    }
    return Getter([items = std::move(items)](TransformContext& c) -> Result<Value> {
      Value out = Value::newMap();
      pdata::AttributeMap m(out.asMap());
      for (const auto& [k, g] : items) {
        auto v = g.get(c);
        if (!v.ok()) return v;
        if (Error e = toAny(*v, m.put(k), 2)) return e;
      }
      return out;
    });
  }

  static bool mathOperand(const Node& n) {
    switch (n.kind) {
      case NK::Int:
      case NK::Float:
      case NK::Path:
      case NK::Call:
      case NK::Math:
      case NK::Neg:
      case NK::Enum:
        return true;
      default:
        return false;
    }
  }

  Result<Getter> negate(const Node& n) {
    if (!mathOperand(*n.items[0])) {
      return errors::make(absl::StrCat("1:", n.pos + 1, ": invalid operand for \"-\""));
    }
    auto inner = value(*n.items[0]);
    if (!inner.ok()) return inner;
    return Getter([g = std::move(*inner)](TransformContext& c) -> Result<Value> {
      auto v = g.get(c);
      if (!v.ok()) return v;
      if (v->isInt())
        return Value::ofInt(static_cast<int64_t>(0 - static_cast<uint64_t>(v->asInt())));
      if (v->isDouble()) return Value::ofDouble(-v->asDouble());
      if (v->isDuration()) return Value::ofDuration(-v->asDuration());
      return errors::make("unsupported math operation: -" + std::string(v->typeName()));
    });
  }

  Result<Getter> math(const Node& n) {
    for (const auto& item : n.items) {
      if (!mathOperand(*item)) {
        return errors::make(absl::StrCat("1:", item->pos + 1,
                                         ": invalid math operand (expected a number, a path, a "
                                         "converter or a math expression)"));
      }
    }
    auto l = value(*n.items[0]);
    if (!l.ok()) return l;
    auto r = value(*n.items[1]);
    if (!r.ok()) return r;
    const MathOp op = n.mathOp;
    return Getter([l = std::move(*l), r = std::move(*r), op](TransformContext& c) -> Result<Value> {
      auto a = l.get(c);
      if (!a.ok()) return a;
      auto b = r.get(c);
      if (!b.ok()) return b;
      return applyMath(*a, *b, op);
    });
  }

  Result<Args::Slot> bind(const Param& p, const Node& n) {
    Args::Slot s;
    s.present = true;
    switch (p.kind) {
      case ParamKind::Getter: {
        auto g = value(n);
        if (!g.ok()) return g.error();
        s.getter = std::move(*g);
        return s;
      }
      case ParamKind::GetSetter: {
        if (n.kind != NK::Path) return errors::make("must be a path");
        auto gs = path(n);
        if (!gs.ok()) return gs.error();
        if (!gs->setter) {
          return errors::make("path " + strings::quote(n.pathText()) + " is read-only");
        }
        s.getter = std::move(gs->getter);
        s.setter = std::move(gs->setter);
        return s;
      }
      case ParamKind::String:
        if (n.kind != NK::String) return errors::make("must be a string literal");
        s.str = n.s;
        return s;
      case ParamKind::Int:
        if (n.kind != NK::Int) return errors::make("must be an int64 literal");
        s.i = n.i;
        return s;
      case ParamKind::Float:
        if (n.kind == NK::Int) {
          s.d = static_cast<double>(n.i);
          return s;
        }
        if (n.kind != NK::Float) return errors::make("must be a float64 literal");
        s.d = n.d;
        return s;
      case ParamKind::Bool:
        if (n.kind != NK::Bool) return errors::make("must be a bool literal");
        s.b = n.b;
        return s;
      case ParamKind::Enum: {
        if (n.kind != NK::Enum) return errors::make("must be an enum");
        auto v = lookupEnum(kind_, n.s);
        if (!v) return errors::make("enum symbol, " + n.s + ", not found");
        s.i = *v;
        return s;
      }
      case ParamKind::GetterList: {
        if (n.kind != NK::List) return errors::make("must be a list");
        for (const auto& item : n.items) {
          auto g = value(*item);
          if (!g.ok()) return g.error();
          s.getters.push_back(std::move(*g));
        }
        return s;
      }
      case ParamKind::StringList: {
        if (n.kind != NK::List) return errors::make("must be a list of string literals");
        for (const auto& item : n.items) {
          if (item->kind != NK::String) return errors::make("must be a list of string literals");
          s.strings.push_back(item->s);
        }
        return s;
      }
      case ParamKind::Function: {
        if (n.kind != NK::Enum) return errors::make("must be the name of a converter");
        auto it = table_.find(n.s);
        if (it == table_.end() || it->second.isEditor()) {
          return errors::make("undefined function " + strings::quote(n.s));
        }
        s.function = std::make_shared<const FunctionFactory>(it->second);
        return s;
      }
    }
    return errors::make("unsupported parameter kind");
  }

  Result<ExprFunc> call(const Node& n, bool asEditor) {
    auto it = table_.find(n.s);
    if (it == table_.end()) return errors::make("undefined function " + strings::quote(n.s));
    const FunctionFactory& f = it->second;
    if (asEditor != f.isEditor()) {
      return errors::make(asEditor
                              ? "converter " + strings::quote(n.s) + " cannot be used as an editor"
                              : "editor " + strings::quote(n.s) + " cannot be used as a converter");
    }
    if (asEditor && !n.keys.empty()) {
      return errors::make("editor " + strings::quote(n.s) + " cannot be indexed");
    }
    auto fail = [&](Error cause) {
      return errors::wrap("error while parsing arguments for call to " + strings::quote(n.s),
                          cause);
    };
    const auto& params = f.params;
    size_t required = 0;
    for (const auto& p : params) required += p.optional ? 0 : 1;
    std::vector<Args::Slot> slots(params.size());
    size_t positional = 0;
    bool named = false;
    for (size_t ai = 0; ai < n.args.size(); ++ai) {
      const auto& a = n.args[ai];
      size_t index;
      if (a.name.empty()) {
        if (named) {
          return fail(errors::make("positional argument at position " + std::to_string(ai) +
                                   " follows a named argument"));
        }
        index = positional++;
        if (index >= params.size()) {
          return fail(errors::make(absl::StrCat("incorrect number of arguments. Expected: ",
                                                params.size(), " Received: ", n.args.size())));
        }
      } else {
        named = true;
        index = params.size();
        // A name may be written in snake case or in camel case ("resolve_conflicts",
        // "resolveConflicts"): the parameter's name is its snake case form.
        const std::string wanted = snakeCase(a.name);
        for (size_t pi = 0; pi < params.size(); ++pi) {
          if (params[pi].name == wanted) index = pi;
        }
        if (index == params.size()) {
          return fail(errors::make("no such parameter: " + a.name));
        }
        if (slots[index].present) {
          return fail(errors::make("duplicate argument: " + a.name));
        }
      }
      auto slot = bind(params[index], *a.value);
      if (!slot.ok()) {
        return fail(
            errors::wrap("invalid argument at position " + std::to_string(ai), slot.error()));
      }
      slots[index] = std::move(*slot);
    }
    for (size_t pi = 0; pi < params.size(); ++pi) {
      if (!params[pi].optional && !slots[pi].present) {
        if (!named) {
          return fail(errors::make(absl::StrCat("incorrect number of arguments. Expected: ",
                                                required, " Received: ", n.args.size())));
        }
        return fail(errors::make("missing required argument: " + params[pi].name));
      }
    }
    auto fn = f.create(Args(std::move(slots)));
    if (!fn.ok()) {
      return errors::wrap("couldn't create function " + strings::quote(n.s), fn.error());
    }
    return std::move(*fn);
  }

  ContextKind kind_;
  const FunctionTable& table_;
};

}  // namespace

Result<Parser> Parser::make(ContextKind kind, FunctionTable functions) {
  return make(kind, std::make_shared<const FunctionTable>(std::move(functions)));
}

Result<Parser> Parser::make(ContextKind kind, std::shared_ptr<const FunctionTable> functions) {
  for (const auto& [name, f] : *functions) {
    if (name != f.name) {
      return errors::make("function table entry " + strings::quote(name) + " holds function " +
                          strings::quote(f.name));
    }
    if (!f.create) return errors::make("function " + strings::quote(name) + " has no create step");
  }
  return Parser(kind, std::move(functions));
}

Result<Statement> Parser::parseStatement(std::string_view text) const {
  auto fail = [&](const Error& cause) {
    return errors::wrap("unable to parse OTTL statement " + strings::quote(text), cause);
  };
  auto parsed = ast::parsedStatement(text);
  if (!parsed.ok()) return fail(parsed.error());
  const ast::Statement& tree = **parsed;
  Compiler c(kind_, *functions_);
  Statement st;
  st.text_ = std::string(text);
  auto ed = c.editor(*tree.editor);
  if (!ed.ok()) return fail(ed.error());
  st.editor_ = std::move(*ed);
  if (tree.where) {
    auto w = c.boolean(*tree.where);
    if (!w.ok()) return fail(w.error());
    st.where_ = std::move(*w);
  }
  return st;
}

Result<std::vector<Statement>> Parser::parseStatements(
    const std::vector<std::string>& texts) const {
  std::vector<Statement> out;
  std::vector<Error> errs;
  for (const auto& t : texts) {
    auto st = parseStatement(t);
    if (!st.ok()) {
      errs.push_back(st.error());
      continue;
    }
    out.push_back(std::move(*st));
  }
  if (!errs.empty()) return errors::join(errs);
  return out;
}

Result<Condition> Parser::parseCondition(std::string_view text) const {
  auto fail = [&](const Error& cause) {
    return errors::wrap("unable to parse OTTL condition " + strings::quote(text), cause);
  };
  auto tree = ast::parsedExpression(text);
  if (!tree.ok()) return fail(tree.error());
  Compiler c(kind_, *functions_);
  auto f = c.boolean(**tree);
  if (!f.ok()) return fail(f.error());
  Condition cond;
  cond.text_ = std::string(text);
  cond.fn_ = std::move(*f);
  return cond;
}

Result<std::vector<Condition>> Parser::parseConditions(
    const std::vector<std::string>& texts) const {
  std::vector<Condition> out;
  std::vector<Error> errs;
  for (const auto& t : texts) {
    auto c = parseCondition(t);
    if (!c.ok()) {
      errs.push_back(c.error());
      continue;
    }
    out.push_back(std::move(*c));
  }
  if (!errs.empty()) return errors::join(errs);
  return out;
}

Result<ValueExpression> Parser::parseValueExpression(std::string_view text) const {
  auto fail = [&](const Error& cause) {
    return errors::wrap("unable to parse OTTL value expression " + strings::quote(text), cause);
  };
  auto tree = ast::parsedExpression(text);
  if (!tree.ok()) return fail(tree.error());
  Compiler c(kind_, *functions_);
  auto g = c.value(**tree);
  if (!g.ok()) return fail(g.error());
  ValueExpression v;
  v.text_ = std::string(text);
  v.getter_ = std::move(*g);
  return v;
}

Outcome Statement::execute(TransformContext& ctx) const {
  Outcome out;
  if (where_) {
    auto held = where_(ctx);
    if (!held.ok()) {
      out.error = held.error();
      return out;
    }
    if (!*held) return out;
  }
  out.conditionHeld = true;
  auto v = editor_(ctx);
  if (!v.ok()) {
    out.error = v.error();
    return out;
  }
  // Editors mostly give nil: nothing to hand over then.
  if (!v->isNull()) out.value = std::move(*v).owned();
  return out;
}

Result<ErrorMode> parseErrorMode(std::string_view text) {
  if (text == "ignore") return ErrorMode::Ignore;
  if (text == "silent") return ErrorMode::Silent;
  if (text == "propagate") return ErrorMode::Propagate;
  return errors::make("unknown error mode " + std::string(text));
}

std::string_view errorModeName(ErrorMode mode) {
  switch (mode) {
    case ErrorMode::Ignore:
      return "ignore";
    case ErrorMode::Silent:
      return "silent";
    case ErrorMode::Propagate:
      return "propagate";
  }
  return "propagate";
}

namespace {

// A sequence looks whether its request is done before its first statement or condition and then
// before every fourth: a look reads the clock, which costs as much as a plain statement, and a few
// statements past the deadline are soon run.
constexpr size_t kLookEvery = 4;

// Whether the request is done, looked at before item `i` of a sequence.
bool doneBefore(size_t i, const TransformContext& ctx) {
  const RequestContext* request = ctx.request();
  return i % kLookEvery == 0 && request != nullptr && request->done();
}

}  // namespace

Error StatementSequence::execute(TransformContext& ctx) const {
  for (size_t i = 0; i < statements_.size(); ++i) {
    if (doneBefore(i, ctx)) return ctx.request()->err();
    const Statement& st = statements_[i];
    const Error error = st.run(ctx);
    if (!error) continue;
    if (mode_ == ErrorMode::Propagate) {
      return errors::wrapText("failed to execute statement: " + st.text() + ", " + error.text(),
                              error);
    }
    if (mode_ == ErrorMode::Ignore && sink_) sink_(st.text(), error);
  }
  return {};
}

Result<bool> ConditionSequence::eval(TransformContext& ctx) const {
  const bool isAnd = logic_ == ConditionLogic::And;
  for (size_t i = 0; i < conditions_.size(); ++i) {
    if (doneBefore(i, ctx)) return ctx.request()->err();
    const Condition& c = conditions_[i];
    auto r = c.eval(ctx);
    bool held = false;
    if (!r.ok()) {
      if (mode_ == ErrorMode::Propagate) {
        return errors::wrapText("failed to eval condition: " + c.text() + ", " + r.error().text(),
                                r.error());
      }
      if (mode_ == ErrorMode::Ignore && sink_) sink_(c.text(), r.error());
    } else {
      held = *r;
    }
    if (held != isAnd) return held;
  }
  return isAnd;
}

}  // namespace platform::ottl
