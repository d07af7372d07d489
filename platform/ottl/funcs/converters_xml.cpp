// XML and severity converters: ParseXML, ParseSimplifiedXML, the XPath family (GetXML,
// InsertXML, RemoveXML, ConvertAttributesToElementsXML, ConvertTextToElementsXML), ParseSeverity.
//
// The XML reader handles elements, attributes, character data with the predefined and numeric
// entities, CDATA sections, comments, processing instructions and a DOCTYPE line; it refuses
// anything else, nesting deeper than kMaxValueDepth and mismatched tags.
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/ottl/funcs/families.h"
#include "platform/ottl/funcs/xmldoc.h"
#include "platform/ottl/function_util.h"
#include "platform/ottl/gotext.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/format.h"
#include "platform/strings/utf8.h"

namespace platform::ottl::fn {

namespace {

struct XmlNode {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string content;
  std::vector<std::unique_ptr<XmlNode>> children;
  bool empty = true;  // nothing at all between its tags (or a self-closing tag)
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view s) : s_(s) {}

  Result<std::unique_ptr<XmlNode>> document() {
    if (Error e = skipMisc()) return e;
    if (!at("<")) return fail("expected an element");
    auto root = element(0);
    if (!root.ok()) return root;
    if (Error e = skipMisc()) return e;
    if (i_ != s_.size()) return fail("unexpected content after the root element");
    return root;
  }

 private:
  Error fail(std::string_view what) const {
    return errors::make(absl::StrCat("XML syntax error at offset ", i_, ": ", av(what)));
  }
  bool at(std::string_view p) const { return s_.compare(i_, p.size(), p) == 0; }
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  Error skipUntil(std::string_view end) {
    const size_t e = s_.find(end, i_);
    if (e == std::string_view::npos) return fail("unterminated markup");
    i_ = e + end.size();
    return {};
  }
  // Comments, processing instructions, a DOCTYPE and blanks.
  Error skipMisc() {
    while (true) {
      skipSpace();
      if (at("<?")) {
        if (Error e = skipUntil("?>")) return e;
      } else if (at("<!--")) {
        if (Error e = skipUntil("-->")) return e;
      } else if (at("<!DOCTYPE")) {
        if (Error e = skipUntil(">")) return e;
      } else {
        return {};
      }
    }
  }
  static bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == ':' || static_cast<unsigned char>(c) >= 0x80;
  }
  Result<std::string> name() {
    const size_t start = i_;
    while (i_ < s_.size() && nameChar(s_[i_])) ++i_;
    if (i_ == start) return fail("expected a name");
    return std::string(s_.substr(start, i_ - start));
  }
  Error decode(std::string_view raw, std::string& out) {
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] != '&') {
        out.push_back(raw[k]);
        continue;
      }
      const size_t semi = raw.find(';', k);
      if (semi == std::string_view::npos || semi - k > 12) return fail("invalid entity");
      const std::string_view ent = raw.substr(k + 1, semi - k - 1);
      if (ent == "lt") {
        out.push_back('<');
      } else if (ent == "gt") {
        out.push_back('>');
      } else if (ent == "amp") {
        out.push_back('&');
      } else if (ent == "quot") {
        out.push_back('"');
      } else if (ent == "apos") {
        out.push_back('\'');
      } else if (!ent.empty() && ent[0] == '#') {
        uint32_t cp = 0;
        const bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
        const std::string_view digits = ent.substr(hex ? 2 : 1);
        if (digits.empty()) return fail("invalid character reference");
        for (char c : digits) {
          int d;
          if (c >= '0' && c <= '9') {
            d = c - '0';
          } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            d = (c | 0x20) - 'a' + 10;
          } else {
            return fail("invalid character reference");
          }
          cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
          if (cp > 0x10FFFF) return fail("invalid character reference");
        }
        strings::appendRune(out, cp);
      } else {
        return fail("unknown entity &" + std::string(ent) + ";");
      }
      k = semi;
    }
    return {};
  }

  Result<std::unique_ptr<XmlNode>> element(int depth) {
    if (depth > kMaxValueDepth) return fail("elements nested too deeply");
    ++i_;  // '<'
    auto node = std::make_unique<XmlNode>();
    OTTL_ASSIGN(node->tag, name());
    while (true) {
      skipSpace();
      if (at("/>")) {
        i_ += 2;
        return node;
      }
      if (at(">")) {
        ++i_;
        break;
      }
      OTTL_ASSIGN(std::string attr, name());
      skipSpace();
      if (!at("=")) return fail("expected '=' after attribute name");
      ++i_;
      skipSpace();
      if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\''))
        return fail("expected a quoted value");
      const char q = s_[i_++];
      const size_t end = s_.find(q, i_);
      if (end == std::string_view::npos) return fail("unterminated attribute value");
      std::string value;
      if (Error e = decode(s_.substr(i_, end - i_), value)) return e;
      i_ = end + 1;
      node->attributes.emplace_back(std::move(attr), std::move(value));
    }
    std::string text;
    while (true) {
      if (i_ >= s_.size()) return fail("unclosed element <" + node->tag + ">");
      if (!at("</")) node->empty = false;
      if (at("</")) {
        i_ += 2;
        OTTL_ASSIGN(std::string closing, name());
        skipSpace();
        if (!at(">")) return fail("expected '>'");
        ++i_;
        if (closing != node->tag) {
          return fail("element <" + node->tag + "> closed by </" + closing + ">");
        }
        break;
      }
      if (at("<!--")) {
        if (Error e = skipUntil("-->")) return e;
      } else if (at("<![CDATA[")) {
        i_ += 9;
        const size_t end = s_.find("]]>", i_);
        if (end == std::string_view::npos) return fail("unterminated CDATA section");
        text += s_.substr(i_, end - i_);
        i_ = end + 3;
      } else if (at("<?")) {
        if (Error e = skipUntil("?>")) return e;
      } else if (at("<")) {
        OTTL_ASSIGN(auto child, element(depth + 1));
        node->children.push_back(std::move(child));
      } else {
        const size_t end = s_.find('<', i_);
        const std::string_view raw =
            s_.substr(i_, end == std::string_view::npos ? s_.size() - i_ : end - i_);
        if (Error e = decode(raw, text)) return e;
        i_ += raw.size();
      }
    }
    node->content = std::string(absl::StripAsciiWhitespace(text));
    return node;
  }

  std::string_view s_;
  size_t i_ = 0;
};

void toParsedMap(const XmlNode& n, KeyValues* out) {
  pdata::AttributeMap m(out);
  m.putStr("tag", n.tag);
  if (!n.attributes.empty()) {
    pdata::AttributeMap attrs(m.put("attributes")->mutable_kvlist_value()->mutable_values());
    for (const auto& [k, v] : n.attributes) attrs.putStr(k, v);
  }
  if (!n.content.empty()) m.putStr("content", n.content);
  if (!n.children.empty()) {
    auto* items = m.put("children")->mutable_array_value()->mutable_values();
    for (const auto& c : n.children)
      toParsedMap(*c, items->Add()->mutable_kvlist_value()->mutable_values());
  }
}

// Simplified form of the child elements of `parent`, into `out`: a child with child elements
// becomes a map of them, one without becomes its text; children sharing a tag gather into a list.
// Empty elements and elements that come out empty are left out, but an empty element still makes
// its siblings of the same tag a list.
void simplifiedChildren(const std::vector<std::unique_ptr<XmlNode>>& children, KeyValues* out) {
  std::unordered_map<std::string_view, int> sharing;
  for (const auto& c : children) ++sharing[c->tag];
  pdata::AttributeMap m(out);
  for (const auto& c : children) {
    if (c->empty) continue;
    pdata::Scratch<AnyValue> v(out->GetArena());
    bool kept;
    if (c->children.empty()) {
      kept = !c->content.empty();
      v->set_string_value(c->content);
    } else {
      KeyValues* inner = v->mutable_kvlist_value()->mutable_values();
      simplifiedChildren(c->children, inner);
      kept = !inner->empty();
    }
    if (sharing[c->tag] > 1) {
      AnyValue* list = m.getMutable(c->tag);
      if (list == nullptr) {
        list = m.put(c->tag);
        list->mutable_array_value();
      }
      if (kept) list->mutable_array_value()->add_values()->Swap(v.get());
    } else if (kept) {
      m.put(c->tag)->Swap(v.get());
    }
  }
}

Result<std::unique_ptr<XmlNode>> readXml(const std::string& s) {
  XmlReader r(s);
  auto doc = r.document();
  if (!doc.ok()) return errors::wrap("unmarshal xml", doc.error());
  return doc;
}

// Whether `v` meets one criterion of a severity mapping: an equal string (case-insensitive), an
// "Nxx" HTTP status class, or a {"min": a, "max": b} range of integers.
// Whether `v` meets one criterion of a severity mapping: {"equals": [texts]} for texts,
// {"range": {"min": a, "max": b}} (bounds included) or {"range": "2xx"} ("2xx" to "5xx") for
// integers. Malformed criteria are errors; a map with neither key matches nothing.
Result<bool> severityMatches(const Value& v, const AnyValue& criterion) {
  if (!criterion.has_kvlist_value()) {
    return errors::make("severity mapping criteria items must be map[string]any");
  }
  const KeyValues& c = criterion.kvlist_value().values();
  if (const AnyValue* equals = pdata::getAttribute(c, "equals"); equals != nullptr) {
    if (!equals->has_array_value()) {
      return errors::make("invalid severity mapping criteria: equals must be a list");
    }
    if (v.isString()) {
      for (const auto& e : equals->array_value().values()) {
        if (e.has_string_value() && e.string_value() == v.asString()) return true;
      }
    }
  }
  if (const AnyValue* range = pdata::getAttribute(c, "range"); range != nullptr) {
    int64_t min = 0, max = 0;
    if (range->has_string_value()) {
      const std::string_view r = range->string_value();
      if (r.size() != 3 || r[0] < '2' || r[0] > '5' || r.substr(1) != "xx") {
        return errors::make("invalid severity mapping criteria: unknown range placeholder " +
                            strings::quote(r));
      }
      min = (r[0] - '0') * 100;
      max = min + 99;
    } else if (range->has_kvlist_value()) {
      const KeyValues& bounds = range->kvlist_value().values();
      const AnyValue* lo = pdata::getAttribute(bounds, "min");
      const AnyValue* hi = pdata::getAttribute(bounds, "max");
      if (lo == nullptr) {
        return errors::make("invalid severity mapping criteria: range must have a min value");
      }
      if (hi == nullptr) {
        return errors::make("invalid severity mapping criteria: range must have a max value");
      }
      if (!lo->has_int_value()) {
        return errors::make("invalid severity mapping criteria: min must be an int64");
      }
      if (!hi->has_int_value()) {
        return errors::make("invalid severity mapping criteria: max must be an int64");
      }
      min = lo->int_value();
      max = hi->int_value();
    } else {
      return errors::make("invalid severity mapping criteria: range must be a map or a text");
    }
    if (v.isInt() && v.asInt() >= min && v.asInt() <= max) return true;
  }
  return false;
}

// The XPath of an argument, compiled (and so checked) when the statement is parsed.
Result<XPathExpr> xpathArg(const Args& a, size_t i, const std::string& fallback) {
  return XPathExpr::compile(a.has(i) ? a.str(i) : fallback);
}

// Parses the target, runs `edit` on it and returns the document written back.
template <class Edit>
ExprFunc xmlEdit(Getter target, Edit edit) {
  return ExprFunc([target, edit](TransformContext& c) -> Result<Value> {
    OTTL_ASSIGN(std::string s, getString(target, c));
    OTTL_ASSIGN(XmlDoc doc, XmlDoc::parse(s));
    if (Error e = edit(doc, c)) return e;
    std::string out = doc.write();
    if (Error e = checkSize(out.size())) return e;
    return Value::ofString(std::move(out));
  });
}

void addXPathConverters(FunctionTable& t) {
  define(t, "GetXML", {getter("target"), str("xpath")}, [](const Args& a) -> Result<ExprFunc> {
    OTTL_ASSIGN(XPathExpr xp, xpathArg(a, 1, ""));
    return ExprFunc([g = a.getter(0), xp](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, getString(g, c));
      OTTL_ASSIGN(XmlDoc doc, XmlDoc::parse(s));
      OTTL_ASSIGN(auto nodes, doc.select(xp));
      std::string out;
      for (const auto& n : nodes) out += doc.text(n);
      if (Error e = checkSize(out.size())) return e;
      return Value::ofString(std::move(out));
    });
  });

  define(t, "InsertXML", {getter("target"), str("xpath"), getter("value")},
         [](const Args& a) -> Result<ExprFunc> {
           OTTL_ASSIGN(XPathExpr xp, xpathArg(a, 1, ""));
           return xmlEdit(
               a.getter(0), [xp, vg = a.getter(2)](XmlDoc& doc, TransformContext& c) -> Error {
                 auto sub = getString(vg, c);
                 if (!sub.ok()) return sub.error();
                 auto subdoc = XmlDoc::parse(*sub);
                 if (!subdoc.ok()) return subdoc.error();
                 auto nodes = doc.select(xp);
                 if (!nodes.ok()) return nodes.error();
                 for (const auto& n : *nodes) {
                   if (n.kind != XmlDoc::Kind::Element && n.kind != XmlDoc::Kind::Document) {
                     return errors::make("InsertXML XPath selected non-element: " +
                                         strings::quote(doc.describe(n)));
                   }
                 }
                 for (const auto& n : *nodes) doc.appendCopies(n, *subdoc);
                 return {};
               });
         });

  define(t, "RemoveXML", {getter("target"), str("xpath")}, [](const Args& a) -> Result<ExprFunc> {
    OTTL_ASSIGN(XPathExpr xp, xpathArg(a, 1, ""));
    return xmlEdit(a.getter(0), [xp](XmlDoc& doc, TransformContext&) -> Error {
      auto nodes = doc.select(xp);
      if (!nodes.ok()) return nodes.error();
      doc.remove(*nodes);
      return {};
    });
  });

  define(t, "ConvertAttributesToElementsXML", {getter("target"), optStr("xpath")},
         [](const Args& a) -> Result<ExprFunc> {
           OTTL_ASSIGN(XPathExpr xp, xpathArg(a, 1, "//@*"));
           return xmlEdit(a.getter(0), [xp](XmlDoc& doc, TransformContext&) -> Error {
             auto nodes = doc.select(xp);
             if (!nodes.ok()) return nodes.error();
             for (const auto& n : *nodes) doc.attributeToElement(n);
             return {};
           });
         });

  define(t, "ConvertTextToElementsXML", {getter("target"), optStr("xpath"), optStr("element_name")},
         [](const Args& a) -> Result<ExprFunc> {
           OTTL_ASSIGN(XPathExpr xp, xpathArg(a, 1, "/"));
           const std::string name = a.has(2) && !a.str(2).empty() ? a.str(2) : "value";
           return xmlEdit(a.getter(0), [xp, name](XmlDoc& doc, TransformContext&) -> Error {
             auto nodes = doc.select(xp);
             if (!nodes.ok()) return nodes.error();
             for (const auto& n : *nodes) {
               if (Error e = doc.wrapMixedText(n, name)) return e;
             }
             return {};
           });
         });
}

}  // namespace

void addXmlConverters(FunctionTable& t) {
  addXPathConverters(t);
  define(t, "ParseXML", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, getString(g, c));
      OTTL_ASSIGN(auto root, readXml(s));
      Value out = Value::newMap();
      toParsedMap(*root, out.asMap());
      return out;
    });
  });

  define(t, "ParseSimplifiedXML", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(std::string s, getString(g, c));
      OTTL_ASSIGN(auto root, readXml(s));
      Value out = Value::newMap();
      std::vector<std::unique_ptr<XmlNode>> document;
      document.push_back(std::move(root));
      simplifiedChildren(document, out.asMap());
      return out;
    });
  });

  define(
      t, "ParseSeverity", {getter("target"), getter("mapping")},
      [](const Args& a) -> Result<ExprFunc> {
        return ExprFunc([g = a.getter(0), mg = a.getter(1)](TransformContext& c) -> Result<Value> {
          auto got = g.get(c);
          if (!got.ok()) return errors::wrap("could not get log level", got.error());
          const Value& v = *got;
          OTTL_ASSIGN(Value mapping, getMap(mg, c));
          if (!v.isInt() && !v.isString()) {
            return errors::make("could not map log level: could not evaluate log level of value '" +
                                pdata::formatValue(toDynamic(v)) + "'");
          }
          for (const auto& kv : *mapping.asMap()) {
            if (!kv.value().has_array_value()) {
              return errors::make("severity mapping criteria must be []any");
            }
            for (const auto& criterion : kv.value().array_value().values()) {
              OTTL_ASSIGN(bool matched, severityMatches(v, criterion));
              if (matched) return Value::ofString(std::string(kv.key()));
            }
          }
          return errors::make("could not map log level: no matching log level found for value '" +
                              pdata::formatValue(toDynamic(v)) + "'");
        });
      });
}

}  // namespace platform::ottl::fn
