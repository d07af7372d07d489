#include "platform/confmap/yaml_provider.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/confmap/text_format.h"

namespace platform::confmap {

namespace {

using pdata::DynamicList;
using pdata::DynamicMap;
using pdata::DynamicValue;

// Thrown from the event handler to stop the parser; carries the finished error text.
struct Refusal {
  std::string text;
};

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";
constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";

bool allOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
bool isDec(char c) { return c >= '0' && c <= '9'; }
bool isOct(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isCoreFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t intDigits = 0;
  while (i < s.size() && isDec(s[i])) ++i, ++intDigits;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDec(s[i])) ++i, ++fracDigits;
  }
  if (intDigits == 0 && fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && isDec(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> parseDouble(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ptr != s.data() + s.size()) return std::nullopt;
  // Out of range: from_chars leaves v untouched; the value is an infinity (or zero) then.
  if (res.ec == std::errc::result_out_of_range) {
    bool tiny = false;
    const size_t e = s.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-') tiny = true;
    const bool neg = !s.empty() && s[0] == '-';
    v = tiny ? (neg ? -0.0 : 0.0)
             : (neg ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity());
  }
  return v;
}

// Types a plain scalar by the core schema.
DynamicValue resolvePlain(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return DynamicValue();
  if (s == "true" || s == "True" || s == "TRUE") return DynamicValue::ofBool(true);
  if (s == "false" || s == "False" || s == "FALSE") return DynamicValue::ofBool(false);

  std::string_view body = s;
  bool signedForm = false;
  if (body[0] == '-' || body[0] == '+') {
    body.remove_prefix(1);
    signedForm = true;
  }
  if (allOf(body, isDec)) {
    int64_t v = 0;
    std::string_view digits = s;
    if (digits[0] == '+') digits.remove_prefix(1);
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) {
      return DynamicValue::ofInt(v);
    }
    // Above the signed range an unsigned 64-bit integer keeps its value.
    if (s[0] != '-') {
      uint64_t u = 0;
      auto ures = std::from_chars(digits.data(), digits.data() + digits.size(), u);
      if (ures.ec == std::errc() && ures.ptr == digits.data() + digits.size()) {
        return DynamicValue::ofUint64(u);
      }
    }
    // Beyond 64 bits a decimal integer is read as a float.
    if (auto d = parseDouble(s)) return DynamicValue::ofDouble(*d);
    return DynamicValue::ofString(s);
  }
  if (!signedForm && s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    const bool hex = s[1] == 'x';
    std::string_view digits = std::string_view(s).substr(2);
    if (allOf(digits, hex ? isHex : isOct)) {
      int64_t v = 0;
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 8);
      if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) {
        return DynamicValue::ofInt(v);
      }
      return DynamicValue::ofString(s);
    }
  }
  if (isCoreFloat(s)) {
    if (auto d = parseDouble(s)) return DynamicValue::ofDouble(*d);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    const double inf = std::numeric_limits<double>::infinity();
    return DynamicValue::ofDouble(s[0] == '-' ? -inf : inf);
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    return DynamicValue::ofDouble(std::numeric_limits<double>::quiet_NaN());
  }
  return DynamicValue::ofString(s);
}

std::string markPrefix(const YAML::Mark& mark) {
  if (mark.is_null()) return "yaml: ";
  return concat("yaml: line ", mark.line + 1, ", column ", mark.column + 1, ": ");
}

// Builds the value tree from the parser's events, enforcing the limits as it goes.
class TreeBuilder : public YAML::EventHandler {
 public:
  std::optional<DynamicValue> root;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t) override {
    count();
    if (expectingKey()) {
      setKey(mark, "");
      return;
    }
    next();  // stays null
  }

  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {
    throw Refusal{"yaml aliases are not supported"};
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t,
                const std::string& value) override {
    count();
    if (expectingKey()) {
      setKey(mark, value);
      return;
    }
    add(typed(mark, tag, value));
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {
    open(mark, false);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {
    open(mark, true);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    bool isMap = false;
    DynamicList list;
    DynamicMap map;
    std::optional<std::string> key;  // a map's pending key
    YAML::Mark mark;                 // where the collection starts
  };

  void count() {
    if (++nodes_ > kMaxYamlNodes) {
      throw Refusal{concat("yaml document with more than ", kMaxYamlNodes, " nodes")};
    }
  }

  bool expectingKey() const { return !stack_.empty() && stack_.back().isMap && !stack_.back().key; }

  void setKey(const YAML::Mark& mark, const std::string& key) {
    Frame& top = stack_.back();
    if (top.map.find(key) != top.map.end()) {
      throw Refusal{concat(markPrefix(mark), "duplicate map key ", quote(key))};
    }
    top.key = key;
  }

  void open(const YAML::Mark& mark, bool isMap) {
    count();
    if (stack_.size() >= kMaxYamlDepth) {
      throw Refusal{concat("yaml nesting deeper than ", kMaxYamlDepth, " levels")};
    }
    stack_.emplace_back();
    stack_.back().isMap = isMap;
    stack_.back().mark = mark;
  }

  void close() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    // A list or map as a key is refused once it is complete, so that the parser's own error for a
    // malformed collection comes first.
    if (expectingKey()) throw Refusal{markPrefix(done.mark) + "map keys must be scalars"};
    add(done.isMap ? DynamicValue::ofMap(std::move(done.map))
                   : DynamicValue::ofList(std::move(done.list)));
  }

  void add(DynamicValue v) { next() = std::move(v); }

  // Makes the place of the next value (the root, a list's next element or the value of the
  // pending key), null until assigned.
  DynamicValue& next() {
    if (stack_.empty()) return root.emplace();
    Frame& top = stack_.back();
    if (!top.isMap) return top.list.emplace_back();
    DynamicValue& slot = top.map.try_emplace(std::move(*top.key)).first->second;
    top.key.reset();
    return slot;
  }

  static DynamicValue typed(const YAML::Mark& mark, const std::string& tag,
                            const std::string& value) {
    if (tag == "!" || tag == kStrTag) return DynamicValue::ofString(value);
    DynamicValue v = resolvePlain(value);
    auto mismatch = [&](std::string_view want) {
      return Refusal{concat(markPrefix(mark), "cannot read ", quote(value), " as ", want)};
    };
    if (tag == kIntTag) {
      if (!v.isInteger() && !v.isUint64()) throw mismatch("!!int");
    } else if (tag == kFloatTag) {
      if (v.isInteger() || v.isUint64()) return DynamicValue::ofDouble(v.toDouble());
      if (!v.isDouble()) throw mismatch("!!float");
    } else if (tag == kBoolTag) {
      if (!v.isBool()) throw mismatch("!!bool");
    } else if (tag == kNullTag) {
      if (!v.isNull()) throw mismatch("!!null");
    }
    return v;
  }

  std::vector<Frame> stack_;
  size_t nodes_ = 0;
};

}  // namespace

Result<DynamicValue> parseYaml(std::string_view text) {
  if (text.size() > kMaxYamlBytes) {
    return errors::make(concat("yaml text longer than ", kMaxYamlBytes, " bytes"));
  }
  TreeBuilder builder;
  try {
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
  } catch (const Refusal& r) {
    return errors::make(r.text);
  } catch (const YAML::Exception& e) {
    return errors::make(markPrefix(e.mark) + e.msg);
  } catch (const std::exception& e) {
    return errors::make(concat("yaml: ", e.what()));
  } catch (...) {
    return errors::make("yaml: unreadable document");
  }
  if (!builder.root) return DynamicValue();
  return std::move(*builder.root);
}

}  // namespace platform::confmap
