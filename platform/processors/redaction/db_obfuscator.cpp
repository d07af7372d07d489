#include "platform/processors/redaction/db_obfuscator.h"

#include <absl/strings/ascii.h>
#include <absl/strings/str_join.h>

#include <algorithm>

namespace platform::processors::redaction {

// --- SQL ---------------------------------------------------------------------------------------

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c) || c == '$' || c == '#'; }
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Runs of digits replaced by one "?" each.
std::string replaceDigits(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (isDigit(s[i])) {
      out += '?';
      while (i < s.size() && isDigit(s[i])) ++i;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The end of a quoted run starting at `start` (the opening quote); the quote doubled or escaped
// with a backslash does not end it. s.size() when unterminated.
size_t quotedEnd(std::string_view s, size_t start, char quote, bool backslash) {
  for (size_t i = start + 1; i < s.size(); ++i) {
    if (backslash && s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  return s.size();
}

bool isTemporalFunction(std::string_view name) {
  const std::string lower = absl::AsciiStrToLower(std::string(name));
  return lower == "extract" || lower == "date_part" || lower == "date_trunc";
}

// The end of a number starting at i (after an optional sign): hexadecimal, or digits with a
// fraction and an exponent.
size_t numberEnd(std::string_view s, size_t i) {
  if (s[i] == '-' || s[i] == '+') ++i;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    i += 2;
    while (i < s.size() && absl::ascii_isxdigit(s[i])) ++i;
    return i;
  }
  ++i;
  while (i < s.size() && (isDigit(s[i]) || s[i] == '.' || s[i] == 'e' || s[i] == 'E')) {
    if ((s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      ++i;
    }
    ++i;
  }
  return i;
}

std::string sql(std::string_view s, int depth) {
  std::string out;
  out.reserve(s.size());
  // A temporal function's first argument names a field ('epoch'), not a value: it is kept,
  // without its quotes.
  enum { None, Function, Open } temporal = None;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (isSpace(c)) {
      out += c;
      ++i;
      continue;
    }
    auto state = temporal;
    temporal = None;
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {  // comment to the end of the line
      size_t end = s.find('\n', i);
      end = end == std::string_view::npos ? s.size() : end;
      out.append(s.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      end = end == std::string_view::npos ? s.size() : end + 2;
      out.append(s.substr(i, end - i));
      i = end;
    } else if (c == '\'') {
      const size_t end = quotedEnd(s, i, '\'', true);
      if (state == Open && end > i + 1 && s[end - 1] == '\'') {
        out.append(s.substr(i + 1, end - i - 2));
      } else {
        out += '?';
      }
      i = end;
    } else if (c == '"' || c == '`') {
      const size_t end = quotedEnd(s, i, c, false);
      out += replaceDigits(s.substr(i, end - i));
      i = end;
    } else if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && i + 1 < s.size() &&
                              (isDigit(s[i + 1]) || (c != '.' && s[i + 1] == '.')))) {
      out += '?';
      i = numberEnd(s, i);
    } else if (c == '$') {
      size_t j = i + 1;
      if (j < s.size() && isDigit(s[j])) {  // positional parameter
        while (j < s.size() && isDigit(s[j])) ++j;
        out += '?';
        i = j;
      } else {
        while (j < s.size() && (isIdentStart(s[j]) || isDigit(s[j]))) ++j;
        if (j < s.size() && s[j] == '$') {  // a dollar-quoted text: $tag$ ... $tag$
          const std::string_view tag = s.substr(i, j + 1 - i);
          const size_t close = s.find(tag, j + 1);
          const std::string_view body =
              s.substr(j + 1, (close == std::string_view::npos ? s.size() : close) - (j + 1));
          if (tag == "$func$" && close != std::string_view::npos && depth < 8) {
            out.append(tag);  // a function body: its own literals go
            out += sql(body, depth + 1);
            out.append(tag);
          } else {
            out += '?';
          }
          i = close == std::string_view::npos ? s.size() : close + tag.size();
        } else {
          out += '$';
          ++i;
        }
      }
    } else if (isIdentStart(c)) {
      size_t j = i + 1;
      while (j < s.size() && (isIdentChar(s[j]) || s[j] == '.')) ++j;
      std::string_view ident = s.substr(i, j - i);
      const std::string upper = absl::AsciiStrToUpper(std::string(ident));
      if (upper == "TRUE" || upper == "FALSE" || upper == "NULL") {
        out += '?';
      } else if (j < s.size() && s[j] == '(') {  // a function name
        out.append(ident);
        if (isTemporalFunction(ident)) temporal = Function;
      } else {
        out += replaceDigits(ident);
      }
      i = j;
    } else {
      if (c == '(' && state == Function) temporal = Open;
      out += c;
      ++i;
    }
  }
  return std::string(trimSpace(out));
}

}  // namespace

std::string obfuscateSql(std::string_view query) { return sql(query, 0); }

// --- Redis -------------------------------------------------------------------------------------

namespace {

void argN(std::vector<std::string>& args, size_t n) {
  if (args.size() > n) args[n].assign(1, '?');
}

// Every step-th argument from start + step - 1 on.
void argsStep(std::vector<std::string>& args, size_t start, size_t step) {
  if (start + step - 1 >= args.size()) return;
  for (size_t i = start + step - 1; i < args.size(); i += step) args[i].assign(1, '?');
}

void redisCommand(std::string* out, const std::string& cmd, std::vector<std::string> args) {
  out->append(cmd);
  if (args.empty()) return;
  out->push_back(' ');
  const std::string upper = absl::AsciiStrToUpper(cmd);
  auto isOne = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), upper) != names.end();
  };
  if (isOne({"AUTH", "MIGRATE", "HELLO"})) {  // everything after the command
    args.resize(1);
    args[0].assign(1, '?');
  } else if (upper == "ACL") {  // everything after the subcommand
    if (args.size() > 1) {
      args.resize(2);
      args[1].assign(1, '?');
    }
  } else if (isOne({"APPEND", "GETSET", "LPUSHX", "GEORADIUSBYMEMBER", "RPUSHX", "SET", "SETNX",
                    "SISMEMBER", "ZRANK", "ZREVRANK", "ZSCORE"})) {
    argN(args, 1);
  } else if (isOne({"HSETNX", "LREM", "LSET", "SETBIT", "SETEX", "PSETEX", "SETRANGE", "ZINCRBY",
                    "SMOVE", "RESTORE"})) {
    argN(args, 2);
  } else if (upper == "LINSERT") {
    argN(args, 3);
  } else if (isOne({"GEOHASH", "GEOPOS", "GEODIST", "LPUSH", "RPUSH", "SREM", "ZREM", "SADD"})) {
    if (args.size() > 1) {
      args.resize(2);
      args[1].assign(1, '?');
    }
  } else if (upper == "GEOADD") {
    argsStep(args, 1, 3);
  } else if (upper == "HSET" || upper == "HMSET") {
    argsStep(args, 1, 2);
  } else if (upper == "MSET" || upper == "MSETNX") {
    argsStep(args, 0, 2);
  } else if (upper == "CONFIG") {
    if (absl::AsciiStrToUpper(args[0]) == "SET") argsStep(args, 1, 2);
  } else if (upper == "BITFIELD") {  // the value of every SET sub-command
    size_t set = 0;
    for (size_t i = 0; i < args.size(); ++i) {
      if (absl::AsciiStrToUpper(args[i]) == "SET") set = i;
      if (set > 0 && i - set == 3) {
        args[i].assign(1, '?');
        set = 0;
      }
    }
  } else if (upper == "ZADD") {  // every member after the optional flags
    size_t i = 0;
    for (; i < args.size(); ++i) {
      if (i == 0) continue;
      const std::string flag = absl::AsciiStrToUpper(args[i]);
      if (flag != "NX" && flag != "XX" && flag != "GT" && flag != "LT" && flag != "CH" &&
          flag != "INCR") {
        break;
      }
    }
    argsStep(args, std::min(i, args.size() - 1), 2);
  }
  out->append(absl::StrJoin(args, " "));
}

// Splits commands into a command word and its arguments: spaces separate words, a new line ends
// a command, and double quotes (with backslash escapes) keep spaces and new lines in an argument.
class RedisTokenizer {
 public:
  explicit RedisTokenizer(std::string_view data) : data_(trimSpace(data)) {}

  struct Token {
    std::string text;
    bool command;
    bool done;
  };

  Token scan() { return argument_ ? scanArgument() : scanCommand(); }

 private:
  void next() {
    if (pos_ + 1 < data_.size()) {
      ch_ = data_[++pos_];
      return;
    }
    pos_ = data_.size();
    done_ = true;
  }
  void unread() {
    if (pos_ == npos || pos_ < 1) return;
    ch_ = data_[--pos_];
  }
  // Past a run of blanks; a new line there starts a command.
  void skipSpace() {
    while (!done_ && (ch_ == ' ' || ch_ == '\t' || ch_ == '\r')) next();
    if (ch_ == '\n') {
      argument_ = false;
    } else {
      unread();
    }
  }
  Token scanCommand() {
    std::string str;
    bool started = false;
    while (true) {
      next();
      if (done_) return {std::move(str), true, true};
      if (ch_ == ' ') {
        if (started) {
          argument_ = true;
          skipSpace();
          return {std::move(str), true, done_};
        }
        skipSpace();
      } else if (ch_ == '\n') {
        return {std::move(str), true, done_};
      } else {
        str.push_back(ch_);
      }
      started = true;
    }
  }
  Token scanArgument() {
    std::string str;
    bool quoted = false, escape = false;
    while (true) {
      next();
      if (done_) return {std::move(str), false, true};
      switch (ch_) {
        case '\\':
          str.push_back('\\');
          if (!escape) {
            escape = true;
            continue;
          }
          break;
        case '\n':
          if (!quoted) {
            argument_ = false;
            return {std::move(str), false, done_};
          }
          str.push_back('\n');
          break;
        case '"':
          str.push_back('"');
          if (!escape) quoted = !quoted;
          break;
        case ' ':
          if (!quoted) {
            skipSpace();
            return {std::move(str), false, done_};
          }
          str.push_back(' ');
          break;
        default:
          str.push_back(ch_);
      }
      escape = false;
    }
  }

  static constexpr size_t npos = static_cast<size_t>(-1);
  std::string_view data_;
  size_t pos_ = npos;  // before the first character
  char ch_ = 0;
  bool done_ = false;
  bool argument_ = false;
};

}  // namespace

std::string obfuscateRedis(std::string_view commands) {
  RedisTokenizer t(commands);
  std::string out;
  std::string cmd;
  std::vector<std::string> args;
  while (true) {
    RedisTokenizer::Token tok = t.scan();
    if (tok.command) {
      if (!cmd.empty()) {  // the command before is complete
        redisCommand(&out, cmd, std::move(args));
        out.push_back('\n');
      }
      cmd = std::move(tok.text);
      args.clear();
    } else {
      args.push_back(std::move(tok.text));
    }
    if (tok.done) {
      redisCommand(&out, cmd, std::move(args));
      return out;
    }
  }
}

std::string obfuscateMemcached(std::string_view command) {
  const size_t end = command.find("\r\n");
  return std::string(trimSpace(command.substr(0, end)));
}

// --- JSON --------------------------------------------------------------------------------------

namespace {

constexpr int kJsonDepth = 512;

class JsonObfuscator {
 public:
  explicit JsonObfuscator(std::string_view s) : s_(s) {}

  bool run(std::string* out) {
    out_ = out;
    skipSpace();
    if (!value(0)) return false;
    skipSpace();
    return pos_ == s_.size();
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool string(bool copy) {
    const size_t start = pos_++;
    while (pos_ < s_.size()) {
      const unsigned char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        if (copy) out_->append(s_.substr(start, pos_ - start));
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++pos_ >= s_.size()) return false;
        const char e = s_[pos_];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k) {
            if (++pos_ >= s_.size() || !absl::ascii_isxdigit(s_[pos_])) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++pos_;
    }
    return false;
  }
  bool number() {
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size() || !isDigit(s_[pos_])) return false;
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size() || !isDigit(s_[pos_])) return false;
      while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size() || !isDigit(s_[pos_])) return false;
      while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    }
    return true;
  }
  bool word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  bool value(int depth) {
    if (pos_ >= s_.size() || depth > kJsonDepth) return false;
    const char c = s_[pos_];
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      out_->push_back(c);
      ++pos_;
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == close) {
        out_->push_back(close);
        ++pos_;
        return true;
      }
      while (true) {
        if (c == '{') {
          if (pos_ >= s_.size() || s_[pos_] != '"' || !string(true)) return false;
          skipSpace();
          if (pos_ >= s_.size() || s_[pos_] != ':') return false;
          out_->push_back(':');
          ++pos_;
          skipSpace();
        }
        if (!value(depth + 1)) return false;
        skipSpace();
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == ',') {
          out_->push_back(',');
          ++pos_;
          skipSpace();
          continue;
        }
        if (s_[pos_] != close) return false;
        out_->push_back(close);
        ++pos_;
        return true;
      }
    }
    bool ok = false;
    if (c == '"') {
      ok = string(false);
    } else if (c == '-' || isDigit(c)) {
      ok = number();
    } else {
      ok = word("true") || word("false") || word("null");
    }
    if (ok) out_->append("\"?\"");
    return ok;
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string* out_ = nullptr;
};

}  // namespace

bool obfuscateJson(std::string_view json, std::string* out) {
  std::string result;
  if (!JsonObfuscator(json).run(&result)) return false;
  *out = std::move(result);
  return true;
}

// --- The set of enabled obfuscators ------------------------------------------------------------

DbObfuscator::DbObfuscator(const DbSanitizer& cfg) : fallback_(cfg.allow_fallback_without_system) {
  struct Row {
    const DbEngine& engine;
    Kind kind;
    std::vector<std::string> systems;
  };
  const Row rows[] = {
      {cfg.sql, Kind::Sql, {"other_sql", "mysql", "postgresql", "mariadb", "sqlite"}},
      {cfg.redis, Kind::Redis, {"redis"}},
      {cfg.valkey, Kind::Redis, {"valkey"}},
      {cfg.memcached, Kind::Memcached, {"memcached"}},
      {cfg.mongo, Kind::Json, {"mongodb"}},
      {cfg.opensearch, Kind::Json, {"opensearch"}},
      {cfg.es, Kind::Json, {"elasticsearch"}},
  };
  for (const Row& r : rows) {
    if (!r.engine.enabled) continue;
    engines_.push_back({r.kind,
                        {r.engine.attributes.begin(), r.engine.attributes.end()},
                        {r.systems.begin(), r.systems.end()}});
    attributes_ = attributes_ || !r.engine.attributes.empty();
  }
}

std::string DbObfuscator::run(Kind kind, std::string value) {
  switch (kind) {
    case Kind::Sql:
      return obfuscateSql(value);
    case Kind::Redis:
      return obfuscateRedis(value);
    case Kind::Memcached:
      return obfuscateMemcached(value);
    case Kind::Json: {
      // Only a JSON document is a query here; anything else is left as it is.
      if (trimSpace(value).empty()) return value;
      std::string out;
      return obfuscateJson(value, &out) ? out : value;
    }
  }
  return value;
}

std::string DbObfuscator::obfuscate(std::string value) const {
  for (const Engine& e : engines_) value = run(e.kind, std::move(value));
  return value;
}

std::string DbObfuscator::obfuscateAttribute(const std::string& value, const std::string& key,
                                             const std::string& dbSystem) const {
  if (!attributes_) return value;
  if (dbSystem.empty()) {
    if (!fallback_) return value;
    std::string out = value;
    for (const Engine& e : engines_) {
      if (e.attributes.count(key) != 0) out = run(e.kind, std::move(out));
    }
    return out;
  }
  for (const Engine& e : engines_) {
    if (e.systems.count(dbSystem) == 0 || e.attributes.count(key) == 0) continue;
    return run(e.kind, value);
  }
  return value;
}

std::string DbObfuscator::obfuscateWithSystem(const std::string& value,
                                              const std::string& dbSystem) const {
  if (dbSystem.empty()) return value;
  for (const Engine& e : engines_) {
    if (e.systems.count(dbSystem) != 0) return run(e.kind, value);
  }
  return value;
}

std::string DbObfuscator::systemOf(const pdata::KeyValues& attrs) {
  for (std::string_view key : {"db.system.name", "db.system"}) {
    for (const auto& kv : attrs) {
      if (kv.key() == key && kv.value().value_case() == pdata::AnyValue::kStringValue &&
          !kv.value().string_value().empty()) {
        return absl::AsciiStrToLower(std::string(kv.value().string_value()));
      }
    }
  }
  return "";
}

}  // namespace platform::processors::redaction
