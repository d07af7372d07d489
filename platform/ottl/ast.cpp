#include "platform/ottl/ast.h"

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>

#include "platform/lru/lru.h"
#include "platform/memory/budget.h"
#include "platform/ottl/gotext.h"
#include "platform/pdata/string_keys.h"
#include "platform/strings/escapes.h"
#include "platform/strings/format.h"
#include "platform/strings/utf8.h"

namespace platform::ottl::ast {

std::string Node::pathText() const {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back('.');
    out += fields[i].name;
  }
  return out;
}

namespace {

enum class Tok {
  End,
  Ident,
  Int,
  Float,
  String,
  Bytes,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Assign,
  Plus,
  Minus,
  Star,
  Slash,
  LParen,
  RParen,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  Comma,
  Dot,
  Colon
};

struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;
  std::string text;  // identifier text, unquoted string, decoded bytes
  uint64_t u = 0;    // Int magnitude
  double d = 0;      // Float
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c); }

Error errorAt(size_t pos, std::string_view msg) {
  return errors::make(absl::StrCat("1:", pos + 1, ": ", av(msg)));
}

// Decodes the body of a double-quoted literal with Go's escapes.
Result<std::string> unquote(std::string_view body, size_t pos) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= body.size()) return errorAt(pos + i, "invalid escape sequence");
    if (!strings::decodeGoEscape(body, i, "\"'", out)) {
      return errorAt(pos + i, "invalid escape sequence");
    }
  }
  return out;
}

Result<std::vector<Token>> lex(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    Token t;
    t.pos = i;
    if (i >= s.size()) {
      t.kind = Tok::End;
      out.push_back(std::move(t));
      return out;
    }
    const char c = s[i];
    if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      size_t j = i + 2;
      while (j < s.size() && isHex(s[j])) ++j;
      if (j == i + 2) return errorAt(i, "invalid bytes literal");
      std::string_view hex = s.substr(i + 2, j - i - 2);
      if (hex.size() % 2 != 0) return errorAt(i, "invalid bytes literal: odd number of hex digits");
      t.kind = Tok::Bytes;
      t.text = absl::HexStringToBytes(av(hex));
      i = j;
    } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
      size_t j = i;
      while (j < s.size() && isDigit(s[j])) ++j;
      bool isFloat = false;
      if (j < s.size() && s[j] == '.' && j + 1 < s.size() && isDigit(s[j + 1])) {
        isFloat = true;
        ++j;
        while (j < s.size() && isDigit(s[j])) ++j;
        if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
          size_t k = j + 1;
          if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
          if (k < s.size() && isDigit(s[k])) {
            while (k < s.size() && isDigit(s[k])) ++k;
            j = k;
          }
        }
      }
      if (j < s.size() && isIdentChar(s[j])) return errorAt(j, "invalid number literal");
      std::string_view num = s.substr(i, j - i);
      if (isFloat) {
        t.kind = Tok::Float;
        std::string tmp(num);
        if (tmp[0] == '.') tmp.insert(tmp.begin(), '0');
        auto r = std::from_chars(tmp.data(), tmp.data() + tmp.size(), t.d);
        if (r.ec != std::errc()) return errorAt(i, "invalid float literal");
      } else {
        t.kind = Tok::Int;
        auto r = std::from_chars(num.data(), num.data() + num.size(), t.u);
        if (r.ec != std::errc()) return errorAt(i, "integer literal out of range");
      }
      i = j;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '"') {
        if (s[j] == '\\') ++j;
        ++j;
      }
      if (j >= s.size()) return errorAt(i, "unterminated string literal");
      auto text = unquote(s.substr(i + 1, j - i - 1), i + 1);
      if (!text.ok()) return text.error();
      t.kind = Tok::String;
      t.text = std::move(*text);
      i = j + 1;
    } else if (isIdentStart(c)) {
      size_t j = i;
      while (j < s.size() && isIdentChar(s[j])) ++j;
      t.kind = Tok::Ident;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else {
      auto two = [&](char next) { return i + 1 < s.size() && s[i + 1] == next; };
      switch (c) {
        case '=':
          t.kind = two('=') ? Tok::Eq : Tok::Assign;
          i += two('=') ? 2 : 1;
          break;
        case '!':
          if (!two('=')) return errorAt(i, "unexpected character \"!\"");
          t.kind = Tok::Ne;
          i += 2;
          break;
        case '<':
          t.kind = two('=') ? Tok::Le : Tok::Lt;
          i += two('=') ? 2 : 1;
          break;
        case '>':
          t.kind = two('=') ? Tok::Ge : Tok::Gt;
          i += two('=') ? 2 : 1;
          break;
        case '+':
          t.kind = Tok::Plus, ++i;
          break;
        case '-':
          t.kind = Tok::Minus, ++i;
          break;
        case '*':
          t.kind = Tok::Star, ++i;
          break;
        case '/':
          t.kind = Tok::Slash, ++i;
          break;
        case '(':
          t.kind = Tok::LParen, ++i;
          break;
        case ')':
          t.kind = Tok::RParen, ++i;
          break;
        case '[':
          t.kind = Tok::LBracket, ++i;
          break;
        case ']':
          t.kind = Tok::RBracket, ++i;
          break;
        case '{':
          t.kind = Tok::LBrace, ++i;
          break;
        case '}':
          t.kind = Tok::RBrace, ++i;
          break;
        case ',':
          t.kind = Tok::Comma, ++i;
          break;
        case '.':
          t.kind = Tok::Dot, ++i;
          break;
        case ':':
          t.kind = Tok::Colon, ++i;
          break;
        default: {
          std::string ch(1, c);
          return errorAt(i, "unexpected character " + strings::quote(ch));
        }
      }
    }
    out.push_back(std::move(t));
  }
}

bool isKeyword(std::string_view s) {
  return s == "where" || s == "and" || s == "or" || s == "not" || s == "true" || s == "false" ||
         s == "nil";
}
bool isUpperName(std::string_view s) { return !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }
bool isLowerName(std::string_view s) {
  return !s.empty() && s[0] >= 'a' && s[0] <= 'z' && !isKeyword(s);
}

class Grammar {
 public:
  explicit Grammar(std::vector<Token> toks) : toks_(std::move(toks)) {}

  Result<Statement> statement() {
    Statement st;
    const Token& t = peek();
    if (t.kind != Tok::Ident || !isLowerName(t.text) || peek(1).kind != Tok::LParen) {
      if (t.kind == Tok::Ident && isUpperName(t.text) && peek(1).kind == Tok::LParen) {
        return errorAt(t.pos, "a statement must start with an editor (a lower-case function); " +
                                  strings::quote(t.text) + " is a converter");
      }
      return unexpected("an editor invocation");
    }
    auto call = callNode();
    if (!call.ok()) return call.error();
    st.editor = std::move(*call);
    if (peekIdent("where")) {
      next();
      auto cond = orExpr();
      if (!cond.ok()) return cond.error();
      st.where = std::move(*cond);
    }
    if (peek().kind != Tok::End) return unexpected("end of statement or \"where\"");
    return st;
  }

  Result<NodePtr> expression() {
    auto e = orExpr();
    if (!e.ok()) return e;
    if (peek().kind != Tok::End) return unexpected("end of expression");
    return e;
  }

 private:
  struct DepthGuard {
    explicit DepthGuard(int& d) : d_(d) { ++d_; }
    ~DepthGuard() { --d_; }
    int& d_;
  };

  const Token& peek(size_t ahead = 0) const {
    const size_t i = std::min(pos_ + ahead, toks_.size() - 1);
    return toks_[i];
  }
  Token& next() {
    Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  bool peekIdent(std::string_view word) const {
    return peek().kind == Tok::Ident && peek().text == word;
  }

  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::End:
        return "end of text";
      case Tok::Ident:
        return strings::quote(t.text);
      case Tok::Int:
        return "number " + std::to_string(t.u);
      case Tok::Float:
        return "number";
      case Tok::String:
        return "string " + strings::quote(t.text);
      case Tok::Bytes:
        return "bytes literal";
      case Tok::Eq:
        return "\"==\"";
      case Tok::Ne:
        return "\"!=\"";
      case Tok::Lt:
        return "\"<\"";
      case Tok::Le:
        return "\"<=\"";
      case Tok::Gt:
        return "\">\"";
      case Tok::Ge:
        return "\">=\"";
      case Tok::Assign:
        return "\"=\"";
      case Tok::Plus:
        return "\"+\"";
      case Tok::Minus:
        return "\"-\"";
      case Tok::Star:
        return "\"*\"";
      case Tok::Slash:
        return "\"/\"";
      case Tok::LParen:
        return "\"(\"";
      case Tok::RParen:
        return "\")\"";
      case Tok::LBracket:
        return "\"[\"";
      case Tok::RBracket:
        return "\"]\"";
      case Tok::LBrace:
        return "\"{\"";
      case Tok::RBrace:
        return "\"}\"";
      case Tok::Comma:
        return "\",\"";
      case Tok::Dot:
        return "\".\"";
      case Tok::Colon:
        return "\":\"";
    }
    return "token";
  }

  Error unexpected(std::string_view expected) const {
    return errorAt(peek().pos,
                   "unexpected " + describe(peek()) + " (expected " + std::string(expected) + ")");
  }

  Error expect(Tok kind, std::string_view what) {
    if (peek().kind != kind) return unexpected(what);
    next();
    return {};
  }

  Error tooDeep() const { return errorAt(peek().pos, "expression is nested too deeply"); }

  static NodePtr make(Node::Kind k, size_t pos) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->pos = pos;
    return n;
  }

  // Sets the height from the children; false when the tree grew too tall.
  static bool finish(Node& n) {
    int h = 0;
    for (const auto& c : n.items) h = std::max(h, c->height);
    for (const auto& a : n.args) h = std::max(h, a.value->height);
    for (const auto& k : n.keys) {
      if (k.expr) h = std::max(h, k.expr->height);
    }
    for (const auto& f : n.fields) {
      for (const auto& k : f.keys) {
        if (k.expr) h = std::max(h, k.expr->height);
      }
    }
    n.height = h + 1;
    return n.height <= kMaxNesting;
  }

  Result<NodePtr> checked(NodePtr n) {
    if (!finish(*n)) return tooDeep();
    return n;
  }

  Result<NodePtr> orExpr() {
    auto first = andExpr();
    if (!first.ok() || !peekIdent("or")) return first;
    auto n = make(Node::Kind::Or, (*first)->pos);
    n->items.push_back(std::move(*first));
    while (peekIdent("or")) {
      next();
      auto more = andExpr();
      if (!more.ok()) return more;
      n->items.push_back(std::move(*more));
    }
    return checked(std::move(n));
  }

  Result<NodePtr> andExpr() {
    auto first = notExpr();
    if (!first.ok() || !peekIdent("and")) return first;
    auto n = make(Node::Kind::And, (*first)->pos);
    n->items.push_back(std::move(*first));
    while (peekIdent("and")) {
      next();
      auto more = notExpr();
      if (!more.ok()) return more;
      n->items.push_back(std::move(*more));
    }
    return checked(std::move(n));
  }

  Result<NodePtr> notExpr() {
    if (peekIdent("not")) {
      DepthGuard g(depth_);
      if (depth_ > kMaxNesting) return tooDeep();
      const size_t pos = next().pos;
      auto inner = notExpr();
      if (!inner.ok()) return inner;
      auto n = make(Node::Kind::Not, pos);
      n->items.push_back(std::move(*inner));
      return checked(std::move(n));
    }
    return comparison();
  }

  std::optional<CompareOp> compareOp() const {
    switch (peek().kind) {
      case Tok::Eq:
        return CompareOp::Eq;
      case Tok::Ne:
        return CompareOp::Ne;
      case Tok::Lt:
        return CompareOp::Lt;
      case Tok::Le:
        return CompareOp::Le;
      case Tok::Gt:
        return CompareOp::Gt;
      case Tok::Ge:
        return CompareOp::Ge;
      default:
        return std::nullopt;
    }
  }

  Result<NodePtr> comparison() {
    auto left = sum();
    if (!left.ok()) return left;
    auto op = compareOp();
    if (!op) return left;
    const size_t pos = next().pos;
    auto right = sum();
    if (!right.ok()) return right;
    if (compareOp()) return errorAt(peek().pos, "comparisons cannot be chained");
    auto n = make(Node::Kind::Compare, pos);
    n->compareOp = *op;
    n->items.push_back(std::move(*left));
    n->items.push_back(std::move(*right));
    return checked(std::move(n));
  }

  Result<NodePtr> sum() {
    auto left = term();
    if (!left.ok()) return left;
    while (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
      const Token& t = next();
      const MathOp op = t.kind == Tok::Plus ? MathOp::Add : MathOp::Sub;
      auto right = term();
      if (!right.ok()) return right;
      auto n = make(Node::Kind::Math, t.pos);
      n->mathOp = op;
      n->items.push_back(std::move(*left));
      n->items.push_back(std::move(*right));
      auto c = checked(std::move(n));
      if (!c.ok()) return c;
      left = std::move(c);
    }
    return left;
  }

  Result<NodePtr> term() {
    auto left = unary();
    if (!left.ok()) return left;
    while (peek().kind == Tok::Star || peek().kind == Tok::Slash) {
      const Token& t = next();
      const MathOp op = t.kind == Tok::Star ? MathOp::Mul : MathOp::Div;
      auto right = unary();
      if (!right.ok()) return right;
      auto n = make(Node::Kind::Math, t.pos);
      n->mathOp = op;
      n->items.push_back(std::move(*left));
      n->items.push_back(std::move(*right));
      auto c = checked(std::move(n));
      if (!c.ok()) return c;
      left = std::move(c);
    }
    return left;
  }

  Result<NodePtr> unary() {
    if (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
      DepthGuard g(depth_);
      if (depth_ > kMaxNesting) return tooDeep();
      const Token& sign = next();
      const bool neg = sign.kind == Tok::Minus;
      // A signed number literal stays a literal (this is how the smallest int64 is written).
      if (peek().kind == Tok::Int) {
        const Token& t = next();
        const uint64_t limit = neg ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
        if (t.u > limit) return errorAt(t.pos, "integer literal out of range");
        auto n = make(Node::Kind::Int, sign.pos);
        n->i = neg ? static_cast<int64_t>(0 - t.u) : static_cast<int64_t>(t.u);
        return n;
      }
      if (peek().kind == Tok::Float) {
        const Token& t = next();
        auto n = make(Node::Kind::Float, sign.pos);
        n->d = neg ? -t.d : t.d;
        return n;
      }
      auto inner = unary();
      if (!inner.ok() || !neg) return inner;
      auto n = make(Node::Kind::Neg, sign.pos);
      n->items.push_back(std::move(*inner));
      return checked(std::move(n));
    }
    return primary();
  }

  Result<NodePtr> primary() {
    DepthGuard g(depth_);
    if (depth_ > kMaxNesting) return tooDeep();
    const Token& t = peek();
    switch (t.kind) {
      case Tok::Int: {
        next();
        if (t.u > static_cast<uint64_t>(INT64_MAX))
          return errorAt(t.pos, "integer literal out of range");
        auto n = make(Node::Kind::Int, t.pos);
        n->i = static_cast<int64_t>(t.u);
        return n;
      }
      case Tok::Float: {
        next();
        auto n = make(Node::Kind::Float, t.pos);
        n->d = t.d;
        return n;
      }
      case Tok::String: {
        auto n = make(Node::Kind::String, t.pos);
        n->s = std::move(next().text);
        return n;
      }
      case Tok::Bytes: {
        auto n = make(Node::Kind::Bytes, t.pos);
        n->s = std::move(next().text);
        return n;
      }
      case Tok::LBracket:
        return list();
      case Tok::LBrace:
        return map();
      case Tok::LParen: {
        next();
        auto inner = orExpr();
        if (!inner.ok()) return inner;
        if (Error e = expect(Tok::RParen, "\")\"")) return e;
        return inner;
      }
      case Tok::Ident: {
        if (t.text == "true" || t.text == "false") {
          auto n = make(Node::Kind::Bool, t.pos);
          n->b = t.text == "true";
          next();
          return n;
        }
        if (t.text == "nil") {
          next();
          return make(Node::Kind::Nil, t.pos);
        }
        if (isKeyword(t.text)) return unexpected("a value");
        if (isUpperName(t.text)) {
          if (peek(1).kind == Tok::LParen) return callNode();
          auto n = make(Node::Kind::Enum, t.pos);
          n->s = std::move(next().text);
          return n;
        }
        if (isLowerName(t.text)) {
          if (peek(1).kind == Tok::LParen) {
            return errorAt(t.pos, "editor " + strings::quote(t.text) +
                                      " cannot be used as a value; converters start with an "
                                      "upper-case letter");
          }
          return path();
        }
        return unexpected("a value");
      }
      default:
        return unexpected("a value");
    }
  }

  Result<NodePtr> list() {
    auto n = make(Node::Kind::List, next().pos);
    if (peek().kind != Tok::RBracket) {
      while (true) {
        auto item = orExpr();
        if (!item.ok()) return item;
        n->items.push_back(std::move(*item));
        if (peek().kind != Tok::Comma) break;
        next();
      }
    }
    if (Error e = expect(Tok::RBracket, "\",\" or \"]\"")) return e;
    return checked(std::move(n));
  }

  Result<NodePtr> map() {
    auto n = make(Node::Kind::Map, next().pos);
    if (peek().kind != Tok::RBrace) {
      while (true) {
        if (peek().kind != Tok::String) return unexpected("a string map key");
        std::string key = std::move(next().text);
        if (Error e = expect(Tok::Colon, "\":\"")) return e;
        auto item = orExpr();
        if (!item.ok()) return item;
        n->mapKeys.push_back(std::move(key));
        n->items.push_back(std::move(*item));
        if (peek().kind != Tok::Comma) break;
        next();
      }
    }
    if (Error e = expect(Tok::RBrace, "\",\" or \"}\"")) return e;
    return checked(std::move(n));
  }

  Error keys(std::vector<Key>& out) {
    while (peek().kind == Tok::LBracket) {
      if (out.size() >= kMaxKeys) return errorAt(peek().pos, "too many keys");
      DepthGuard g(depth_);
      if (depth_ > kMaxNesting) return tooDeep();
      next();
      Key k;
      const Token& t = peek();
      if (t.kind == Tok::String) {
        k.kind = Key::Kind::String;
        k.s = std::move(next().text);
      } else if (t.kind == Tok::Int || t.kind == Tok::Minus || t.kind == Tok::Plus) {
        bool neg = false;
        if (t.kind != Tok::Int) {
          neg = next().kind == Tok::Minus;
          if (peek().kind != Tok::Int) return unexpected("an integer index");
        }
        const Token& num = next();
        const uint64_t limit = neg ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
        if (num.u > limit) return errorAt(num.pos, "integer literal out of range");
        k.kind = Key::Kind::Int;
        k.i = neg ? static_cast<int64_t>(0 - num.u) : static_cast<int64_t>(num.u);
      } else if (t.kind == Tok::Ident && !isKeyword(t.text) &&
                 (isUpperName(t.text) ? peek(1).kind == Tok::LParen : isLowerName(t.text))) {
        auto e = primary();
        if (!e.ok()) return e.error();
        k.kind = Key::Kind::Expr;
        k.expr = std::move(*e);
      } else {
        return unexpected("a string, an integer, a path or a converter as key");
      }
      if (Error e = expect(Tok::RBracket, "\"]\"")) return e;
      out.push_back(std::move(k));
    }
    return {};
  }

  Result<NodePtr> path() {
    auto n = make(Node::Kind::Path, peek().pos);
    while (true) {
      const Token& t = peek();
      if (t.kind != Tok::Ident || !isLowerName(t.text)) return unexpected("a path segment");
      Field f;
      f.name = std::move(next().text);
      if (Error e = keys(f.keys)) return e;
      n->fields.push_back(std::move(f));
      if (peek().kind != Tok::Dot) break;
      next();
    }
    return checked(std::move(n));
  }

  Result<NodePtr> callNode() {
    auto n = make(Node::Kind::Call, peek().pos);
    n->s = std::move(next().text);
    if (Error e = expect(Tok::LParen, "\"(\"")) return e;
    if (peek().kind != Tok::RParen) {
      while (true) {
        Arg a;
        if (peek().kind == Tok::Ident && isLowerName(peek().text) && peek(1).kind == Tok::Assign) {
          a.name = std::move(next().text);
          next();
        }
        auto v = orExpr();
        if (!v.ok()) return v;
        a.value = std::move(*v);
        n->args.push_back(std::move(a));
        if (peek().kind != Tok::Comma) break;
        next();
      }
    }
    if (Error e = expect(Tok::RParen, "\",\" or \")\"")) return e;
    if (Error e = keys(n->keys)) return e;
    return checked(std::move(n));
  }

  std::vector<Token> toks_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Result<Statement> parseStatement(std::string_view text) {
  auto toks = lex(text);
  if (!toks.ok()) return toks.error();
  Grammar g(std::move(*toks));
  return g.statement();
}

Result<NodePtr> parseExpression(std::string_view text) {
  auto toks = lex(text);
  if (!toks.ok()) return toks.error();
  Grammar g(std::move(*toks));
  return g.expression();
}

namespace {

// The trees of the texts parsed last, by their text.
template <class Tree>
class ParsedTrees {
 public:
  template <class Parse>
  Result<std::shared_ptr<const Tree>> get(std::string_view text, const Parse& parse) {
    if (text.size() > kMaxParsedTextBytes) {
      auto tree = parse(text);
      if (!tree.ok()) return tree.error();
      return std::shared_ptr<const Tree>(std::move(*tree));
    }
    {
      std::lock_guard lock(mu_);
      if (auto* found = trees_.get(text)) return found->value;
    }
    // A tree that is kept outlives the request that parsed it: it is made, kept and dropped
    // outside the request's budget, which counts what the request's own work holds.
    memory::BudgetScope outside(nullptr);
    auto tree = parse(text);
    if (!tree.ok()) return tree.error();
    std::shared_ptr<const Tree> shared = std::move(*tree);
    std::lock_guard lock(mu_);
    if (trees_.put(std::string(text), shared).second) bytes_ += text.size();
    while (trees_.size() > kMaxParsedTexts || bytes_ > kMaxParsedBytes) {
      bytes_ -= trees_.takeOldest().key.size();
    }
    return shared;
  }

 private:
  std::mutex mu_;
  lru::Map<std::string, std::shared_ptr<const Tree>, pdata::StringKeyHash, pdata::StringKeyEq>
      trees_;         // guarded by mu_
  size_t bytes_ = 0;  // the texts' bytes, guarded by mu_
};

}  // namespace

Result<std::shared_ptr<const Statement>> parsedStatement(std::string_view text) {
  // Never destroyed: threads may parse until the process ends.
  static auto* trees = new ParsedTrees<Statement>;
  return trees->get(text, [](std::string_view t) -> Result<std::unique_ptr<const Statement>> {
    auto st = parseStatement(t);
    if (!st.ok()) return st.error();
    return std::make_unique<const Statement>(std::move(*st));
  });
}

Result<std::shared_ptr<const Node>> parsedExpression(std::string_view text) {
  static auto* trees = new ParsedTrees<Node>;
  return trees->get(text, [](std::string_view t) -> Result<std::unique_ptr<const Node>> {
    auto e = parseExpression(t);
    if (!e.ok()) return e.error();
    return std::unique_ptr<const Node>(std::move(*e));
  });
}

}  // namespace platform::ottl::ast
