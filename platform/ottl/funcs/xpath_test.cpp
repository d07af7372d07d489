// The XPath family of converters, with the published examples' documents and results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ottl/funcs/xmldoc.h"
#include "platform/ottl/test_fixture.h"

namespace platform::ottl {
namespace {

using testing::Fixture;
using ::testing::HasSubstr;

class XPathTest : public Fixture {
 protected:
  // Evaluates `call` (which reads the document as attributes["doc"] and a second one as
  // attributes["sub"]); the text result, or "error: ..." / "parse: ...".
  std::string run(const std::string& doc, const std::string& call, const std::string& sub = "") {
    log.Clear();
    SetUp();
    pdata::AttributeMap attrs(log.mutable_attributes());
    attrs.putStr("doc", doc);
    attrs.putStr("sub", sub);
    auto e = parser(ContextKind::Log).parseValueExpression(call);
    if (!e.ok()) return "parse: " + e.error().text();
    auto ctx = ctxFor(ContextKind::Log);
    auto r = e->eval(ctx);
    if (!r.ok()) return "error: " + r.error().text();
    return r->isString() ? std::string(r->asString()) : "<not a string>";
  }
};

struct Case {
  std::string doc;
  std::string call;
  std::string want;  // the result, or "error: <substring>" / "parse: <substring>"
  std::string sub = "";
};

void expectCase(const Case& c, const std::string& got) {
  if (c.want.rfind("error: ", 0) == 0 || c.want.rfind("parse: ", 0) == 0) {
    EXPECT_EQ(got.substr(0, 7), c.want.substr(0, 7)) << c.call << " on " << c.doc << ": " << got;
    EXPECT_THAT(got, HasSubstr(c.want.substr(7))) << c.call << " on " << c.doc;
  } else {
    EXPECT_EQ(got, c.want) << c.call << " on " << c.doc;
  }
}

TEST_F(XPathTest, GetXML) {
  const Case cases[] = {
      {"<a><b/></a>", R"(GetXML(attributes["doc"], "/a/b"))", "<b></b>"},
      {R"(<a foo="bar"><b>hello</b></a>)", R"(GetXML(attributes["doc"], "/a"))",
       R"(<a foo="bar"><b>hello</b></a>)"},
      {"<a><b>hello</b><b>world</b></a>", R"(GetXML(attributes["doc"], "/a/b"))",
       "<b>hello</b><b>world</b>"},
      {"<a><b>hello</b><b><c>world</c></b><d/></a>", R"(GetXML(attributes["doc"], "/a/*"))",
       "<b>hello</b><b><c>world</c></b><d></d>"},
      {"<a><x>1</x><b><x>2</x></b><d><e><f><x>3</x></f></e></d></a>",
       R"(GetXML(attributes["doc"], "/a//x"))", "<x>1</x><x>2</x><x>3</x>"},
      {R"(<a><x env="prod">1</x><b><x env="dev">2</x></b><d><e><f><x env="prod">3</x></f></e></d></a>)",
       R"(GetXML(attributes["doc"], "/a//x[@env='prod']"))",
       R"(<x env="prod">1</x><x env="prod">3</x>)"},
      {"", R"(GetXML(attributes["doc"], "/"))", ""},
      {R"(<?xml version="1.0" encoding="UTF-8"?><a></a>)", R"(GetXML(attributes["doc"], "/*"))",
       "<a></a>"},
      {"<!-- comment --><a></a><!-- comment -->", R"(GetXML(attributes["doc"], "/*"))", "<a></a>"},
      {R"(<a foo="bar"></a>)", R"(GetXML(attributes["doc"], "/a/@foo"))", "bar"},
      {"<a>hello</a>", R"~(GetXML(attributes["doc"], "/a/text()"))~", "hello"},
      {"<a><![CDATA[hello]]></a>", R"~(GetXML(attributes["doc"], "/a/text()"))~", "hello"},
      // Character data is written escaped; several roots are one document.
      {"<a>x &amp; &lt;y&gt;</a><a>2</a>", R"(GetXML(attributes["doc"], "/a"))",
       "<a>x &amp; &lt;y&gt;</a><a>2</a>"},
      {"<a>>>>>>>", R"(GetXML(attributes["doc"], "/"))", "error: parse xml"},
      {"<a>&bogus;</a>", R"(GetXML(attributes["doc"], "/"))", "error: parse xml"},
      {"<a/>", R"(GetXML(attributes["doc"], "!"))", "parse: invalid xpath: !"},
  };
  for (const auto& c : cases) expectCase(c, run(c.doc, c.call));
}

TEST_F(XPathTest, InsertXML) {
  const std::string call = R"(InsertXML(attributes["doc"], "XP", attributes["sub"]))";
  auto at = [&](const std::string& xpath) {
    std::string s = call;
    s.replace(s.find("XP"), 2, xpath);
    return s;
  };
  const Case cases[] = {
      {"<a></a>", at("/a"), "<a><b></b></a>", "<b/>"},
      {"<a></a><a></a>", at("/a"), "<a><b></b></a><a><b></b></a>", "<b/>"},
      {"<a></a><z><a></a></z>", at("//a"), "<a><b></b></a><z><a><b></b></a></z>", "<b/>"},
      {"<a></a>", at("/"), "<a></a><b></b><c></c>", "<b/><c/>"},
      {"<a></a>", at("/a"), "<a><b></b><c></c></a>", "<b/><c/>"},
      {"<a></a><z><a></a></z>", at("//a"), "<a><b></b><c></c></a><z><a><b></b><c></c></a></z>",
       "<b/><c/>"},
      {"<a></a>", at("/a"),
       R"(<a><x foo="bar"><b>text</b><c><d><e>1</e><e><![CDATA[two]]></e></d></c></x></a>)",
       R"(<x foo="bar"><b>text</b><c><d><e>1</e><e><![CDATA[two]]></e></d></c></x>)"},
      {"", at("/"), "<a></a>", "<a/>"},
      {"<a></a>", at("/"), "<a></a><a></a>", "<a/>"},
      {R"(<a foo="bar"></a>)", at("/a/@foo"),
       R"(error: InsertXML XPath selected non-element: "foo")", "<b/>"},
      {"<a>foo</a>", at("/a/text()"), R"~(error: InsertXML XPath selected non-element: "foo")~",
       "<b/>"},
      {"<a><b>has b</b></a><a></a><a><b>also has b</b></a>", at("//a[not(b)]"),
       "<a><b>has b</b></a><a><b></b></a><a><b>also has b</b></a>", "<b></b>"},
      {"<a/>", at("/"), "error: parse xml", "<a>>>>>>>"},
  };
  for (const auto& c : cases) expectCase(c, run(c.doc, c.call, c.sub));
}

TEST_F(XPathTest, RemoveXML) {
  auto at = [](const std::string& xpath) {
    return R"(RemoveXML(attributes["doc"], ")" + xpath + R"("))";
  };
  const Case cases[] = {
      {"<a><b/></a>", at("/a/b"), "<a></a>"},
      {"<a><b/><b/></a>", at("/a/b"), "<a></a>"},
      {"<a><b/><b><c/></b></a>", at("/a/b"), "<a></a>"},
      {"<a><b/><b/><c><b><d/></b></c></a>", at("/a//b"), "<a><c></c></a>"},
      {R"(<a foo="bar"/>)", at("/a/@foo"), "<a></a>"},
      {R"(<a><b foo="bar"/><b foo="notbar"/></a>)", at("/a/b[@foo='bar']"),
       R"(<a><b foo="notbar"></b></a>)"},
      {R"(<a><b foo="bar"/><c foo="bar"/></a>)", at("//@foo"), "<a><b></b><c></c></a>"},
      {R"~(<a><b foo="bar" hello="world" keep="this"/></a>)~", at("//@*[local-name() != 'keep']"),
       R"(<a><b keep="this"></b></a>)"},
      {"<a>delete this</a>", at("//text()['*delete*']"), "<a></a>"},
      {"<a><b><c><!-- delete this --></c><!-- this too--></b></a>", at("//comment()"),
       "<a><b><c></c></b></a>"},
      {"<a><b><![CDATA[text content possibly containing literal <or &characters ]]></b></a>",
       at("//text()['<![CDATA[*']"), "<a><b></b></a>"},
      {R"~(<?xml version="1.0" encoding="UTF-8"?><a>delete this</a>)~", at("//text()['*delete*']"),
       R"(<?xml version="1.0" encoding="UTF-8"?><a></a>)"},
      {"", at("/"), ""},
      // An element and its own attribute removed together.
      {R"(<a><b foo="x"/></a>)", at("//b | //@foo"), "<a></a>"},
  };
  for (const auto& c : cases) expectCase(c, run(c.doc, c.call));
}

TEST_F(XPathTest, ConvertAttributesToElementsXML) {
  const std::string all = R"(ConvertAttributesToElementsXML(attributes["doc"]))";
  auto at = [](const std::string& xpath) {
    return R"(ConvertAttributesToElementsXML(attributes["doc"], ")" + xpath + R"("))";
  };
  const Case cases[] = {
      {"<a><b/></a>", all, "<a><b></b></a>"},
      {R"(<?xml version="1.0" encoding="UTF-8"?><a><b/></a>)", all,
       R"(<?xml version="1.0" encoding="UTF-8"?><a><b></b></a>)"},
      {R"(<a foo="bar"/>)", all, "<a><foo>bar</foo></a>"},
      {R"(<a foo="bar" hello="world"/>)", all, "<a><foo>bar</foo><hello>world</hello></a>"},
      {R"(<a hello="world" foo="bar"/>)", all, "<a><hello>world</hello><foo>bar</foo></a>"},
      {R"(<a hello="world" foo="bar"><b/><c/><b/></a>)", all,
       "<a><b></b><c></c><b></b><hello>world</hello><foo>bar</foo></a>"},
      {R"(<a hello="world" foo="bar">free value</a>)", all,
       "<a>free value<hello>world</hello><foo>bar</foo></a>"},
      {R"(<a hello="world" foo="bar">free value<b/>2<c/></a>)", all,
       "<a>free value<b></b>2<c></c><hello>world</hello><foo>bar</foo></a>"},
      {R"(<a hello="world" foo="bar"><b href="www.example.com"></b></a>)", all,
       "<a><b><href>www.example.com</href></b><hello>world</hello><foo>bar</foo></a>"},
      {R"(<a hello="world" foo="bar"><b href="www.example.com"></b></a>)", at("/a/b/@*"),
       R"(<a hello="world" foo="bar"><b><href>www.example.com</href></b></a>)"},
      {R"(<a hello="world" foo="bar"><b href="www.example.com"></b></a>)", at("/a/b"),
       R"(<a hello="world" foo="bar"><b href="www.example.com"></b></a>)"},
      {R"(<a q="x&amp;&lt;"/>)", all, "<a><q>x&amp;&lt;</q></a>"},
  };
  for (const auto& c : cases) expectCase(c, run(c.doc, c.call));
}

TEST_F(XPathTest, ConvertTextToElementsXML) {
  const std::string all = R"(ConvertTextToElementsXML(attributes["doc"]))";
  const Case cases[] = {
      {"<a><b/></a>", all, "<a><b></b></a>"},
      {R"(<?xml version="1.0" encoding="UTF-8"?><a><b/></a>)", all,
       R"(<?xml version="1.0" encoding="UTF-8"?><a><b></b></a>)"},
      {R"(<a foo="bar" hello="world"/>)", all, R"(<a foo="bar" hello="world"></a>)"},
      {"<a>hello world</a>", all, "<a>hello world</a>"},
      {"<a><b/>foo</a>", all, "<a><b></b><value>foo</value></a>"},
      {"<a><b/>foo</a>", R"(ConvertTextToElementsXML(attributes["doc"], element_name="bar"))",
       "<a><b></b><bar>foo</bar></a>"},
      {"<a>foo<b/>bar</a>", all, "<a><value>foo</value><b></b><value>bar</value></a>"},
      {"<a>foo<b/>bar<c/>1<d>not</d>2<e><f/><f/></e></a>",
       R"(ConvertTextToElementsXML(attributes["doc"], element_name="v"))",
       "<a><v>foo</v><b></b><v>bar</v><c></c><v>1</v><d>not</d><v>2</v><e><f></f><f></f></e></a>"},
      {"<a><b><c/>foo</b><d><c/>bar</d><b><c/>baz</b></a>",
       R"(ConvertTextToElementsXML(attributes["doc"], "/a/b"))",
       "<a><b><c></c><value>foo</value></b><d><c></c>bar</d><b><c></c><value>baz</value></b></a>"},
      {"<a><b><c/>foo</b><d><c/>bar</d><b><c/>baz</b></a>",
       R"(ConvertTextToElementsXML(attributes["doc"], "/a/b", "V"))",
       "<a><b><c></c><V>foo</V></b><d><c></c>bar</d><b><c></c><V>baz</V></b></a>"},
      // White space between elements stays as it is.
      {"<a>\n  <b/>\n</a>", all, "<a>\n  <b></b>\n</a>"},
  };
  for (const auto& c : cases) expectCase(c, run(c.doc, c.call));
}

TEST_F(XPathTest, DeepDocumentsAreRefusedNotWalked) {
  const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "<a>";
    for (int i = 0; i < 5000; ++i) s += "</a>";
    return s;
  }();
  for (const char* call :
       {R"(GetXML(attributes["doc"], "//a"))", R"(ConvertTextToElementsXML(attributes["doc"]))",
        R"(RemoveXML(attributes["doc"], "//a"))"}) {
    EXPECT_THAT(run(deep, call), HasSubstr("error: parse xml")) << call;
  }
}

}  // namespace
}  // namespace platform::ottl
