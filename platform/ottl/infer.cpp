#include "platform/ottl/infer.h"

#include <absl/strings/str_cat.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>

#include "platform/ottl/ast.h"
#include "platform/strings/format.h"

namespace platform::ottl {

namespace {

// The published order, with span links and exemplars after the span events and data points
// that share their level.
constexpr std::string_view kPriority[] = {"log",     "datapoint", "exemplar",
                                          "metric",  "spanevent", "spanlink",
                                          "span",    "scope",     "instrumentation_scope",
                                          "resource"};

size_t priorityOf(std::string_view name) {
  for (size_t i = 0; i < std::size(kPriority); ++i) {
    if (kPriority[i] == name) return i;
  }
  return std::numeric_limits<size_t>::max();
}

// ["a" "b"], as the error texts list names and statements.
std::string quotedList(const auto& items) {
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out.push_back(' ');
    out += strings::quote(item);
  }
  return out + "]";
}

// What the texts use: the contexts their paths name (in the order met), the functions they call
// and the enum symbols they name.
struct Hints {
  std::vector<std::string> contexts;
  std::vector<std::string> unprefixed;  // paths whose first segment names no context
  std::set<std::string, std::less<>> functions;
  std::set<std::string, std::less<>> enums;

  void visit(const ast::Node* n) {
    if (n == nullptr) return;
    switch (n->kind) {
      case ast::Node::Kind::Path: {
        const auto& first = n->fields.front();
        if (n->fields.size() > 1 || (first.keys.empty() && contextFromPrefix(first.name))) {
          addContext(first.name);
        }
        if (!contextFromPrefix(first.name)) unprefixed.push_back(pathText(*n));
        for (const auto& f : n->fields) visitKeys(f.keys);
        break;
      }
      case ast::Node::Kind::Call:
        functions.insert(n->s);
        for (const auto& a : n->args) visit(a.value.get());
        visitKeys(n->keys);
        break;
      case ast::Node::Kind::Enum:
        enums.insert(n->s);
        break;
      default:
        for (const auto& item : n->items) visit(item.get());
        break;
    }
  }
  // The path as the refusal names it: segments joined by dots, keys in brackets unquoted.
  static std::string pathText(const ast::Node& path) {
    std::string out;
    for (const auto& f : path.fields) {
      if (!out.empty()) out.push_back('.');
      out += f.name;
      for (const auto& k : f.keys) {
        if (k.kind == ast::Key::Kind::String) {
          absl::StrAppend(&out, "[", k.s, "]");
        } else if (k.kind == ast::Key::Kind::Int) {
          absl::StrAppend(&out, "[", k.i, "]");
        } else {
          out += "[...]";
        }
      }
    }
    return out;
  }
  void visitKeys(const std::vector<ast::Key>& keys) {
    for (const auto& k : keys) visit(k.expr.get());
  }
  void addContext(const std::string& name) {
    if (std::find(contexts.begin(), contexts.end(), name) == contexts.end()) {
      contexts.push_back(name);
    }
  }
};

const ContextCandidate* findCandidate(std::span<const ContextCandidate> candidates,
                                      ContextKind kind) {
  for (const auto& c : candidates) {
    if (c.kind == kind) return &c;
  }
  return nullptr;
}

// Why `c` cannot run the texts (empty when it can); `name` is how the texts named it.
Error unsupported(const ContextCandidate& c, std::string_view name, const Hints& h) {
  for (const auto& fn : h.functions) {
    if (c.functions == nullptr || c.functions->find(fn) == c.functions->end()) {
      return errors::make(absl::StrCat("inferred context ", strings::quote(name),
                                       " does not support the function ", strings::quote(fn)));
    }
  }
  for (const auto& sym : h.enums) {
    if (!lookupEnum(c.kind, sym)) {
      return errors::make(absl::StrCat("inferred context ", strings::quote(name),
                                       " does not support the enum symbol ", strings::quote(sym)));
    }
  }
  return {};
}

Result<ContextKind> choose(const Hints& h, std::span<const ContextCandidate> candidates) {
  if (h.contexts.empty()) {
    return errors::make("path's first segment must be a valid context name");
  }
  const std::string* best = &h.contexts.front();
  for (const auto& name : h.contexts) {
    if (priorityOf(name) < priorityOf(*best)) best = &name;
  }
  // A context named together with one above it wins over it (an exemplar over its data point).
  for (bool moved = true; moved;) {
    moved = false;
    const auto at = contextFromPrefix(*best);
    for (const auto& name : h.contexts) {
      const auto k = contextFromPrefix(name);
      if (at && k && contextReaches(*k, *at)) {
        best = &name;
        moved = true;
        break;
      }
    }
  }
  const auto kind = contextFromPrefix(*best);
  const ContextCandidate* inferred = kind ? findCandidate(candidates, *kind) : nullptr;
  if (inferred == nullptr) {
    return errors::make(
        absl::StrCat("inferred context ", strings::quote(*best), " is not a valid candidate"));
  }
  Error why = unsupported(*inferred, *best, h);
  if (!why) return inferred->kind;

  std::vector<const ContextCandidate*> lower;
  for (const auto& c : candidates) {
    if (contextReaches(c.kind, inferred->kind)) lower.push_back(&c);
  }
  std::stable_sort(lower.begin(), lower.end(), [](const auto* a, const auto* b) {
    return priorityOf(contextName(a->kind)) < priorityOf(contextName(b->kind));
  });
  for (const auto* c : lower) {
    if (!unsupported(*c, contextName(c->kind), h)) return c->kind;
  }
  return why;
}

}  // namespace

Result<ContextKind> inferContext(const std::vector<std::string>& statements,
                                 const std::vector<std::string>& conditions,
                                 std::span<const ContextCandidate> candidates) {
  std::vector<std::string_view> names;
  for (const auto& c : candidates) names.push_back(contextName(c.kind));
  auto fail = [&](Error cause) -> Error {
    return errors::wrap(
        absl::StrCat("unable to infer a valid context (", quotedList(names), ") from statements ",
                     quotedList(statements), " and conditions ", quotedList(conditions)),
        std::move(cause));
  };

  Hints h;
  for (const auto& text : statements) {
    auto st = ast::parsedStatement(text);
    if (!st.ok()) return fail(errors::wrap("statement has invalid syntax", st.error()));
    h.visit((*st)->editor.get());
    h.visit((*st)->where.get());
  }
  for (const auto& text : conditions) {
    auto cond = ast::parsedExpression(text);
    if (!cond.ok()) return fail(errors::wrap("condition has invalid syntax", cond.error()));
    h.visit(cond->get());
  }
  auto kind = choose(h, candidates);
  if (!kind.ok()) return fail(kind.error());
  // The context is read from the prefixes, so every other path must have one too.
  if (!h.unprefixed.empty()) {
    return errors::make("missing context name for path " + strings::quote(h.unprefixed.front()));
  }
  return *kind;
}

}  // namespace platform::ottl
