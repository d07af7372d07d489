#include "api/payloads/payloads.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/writer.h"

namespace morvex::api::payloads {
namespace {

TEST(TransformRequest, DecodesTheChain) {
  auto r = decodeTransformRequest(R"({
    "otlp_json_payload": "{\"resourceLogs\":[]}",
    "processors": [
      {"type": "batch"},
      {"type": "mask", "params": {"n": 3, "list": [1.5, "x", null], "nested": {"b": true}}},
      {"type": "geoip", "params": null, "extra": "ignored"}
    ],
    "unknown": {"deep": [1,2,3]}
  })");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->OTLP, R"({"resourceLogs":[]})");
  ASSERT_EQ(r->Processors.size(), 3u);
  EXPECT_EQ(r->Processors[0].ProcessorType, "batch");
  EXPECT_TRUE(r->Processors[0].Params.isNull());
  const auto& p = r->Processors[1].Params;
  ASSERT_TRUE(p.isMap());
  EXPECT_TRUE(*p.find("n") == platform::pdata::DynamicValue::ofInt(3));  // integers stay integers
  EXPECT_EQ(p.find("list")->asList().size(), 3u);
  EXPECT_TRUE(p.find("nested")->find("b")->asBool());
  EXPECT_TRUE(r->Processors[2].Params.isNull());
}

TEST(TransformRequest, NumbersKeepTheirFullValue) {
  namespace pd = platform::pdata;
  auto r = decodeTransformRequest(
      R"({"processors":[{"type":"t","params":{"a":3,"b":-9223372036854775808,)"
      R"("c":9007199254740993,"d":18446744073709551615,"e":3.0,"f":1e3,)"
      R"("g":100000000000000000000,"h":-100000000000000000000,"i":[18446744073709551616]}}],)"
      R"("unknown":123456789012345678901234567890})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto& p = r->Processors[0].Params;
  EXPECT_TRUE(*p.find("a") == pd::DynamicValue::ofInt(3));
  EXPECT_TRUE(*p.find("b") == pd::DynamicValue::ofInt(std::numeric_limits<int64_t>::min()));
  EXPECT_TRUE(*p.find("c") == pd::DynamicValue::ofInt(9007199254740993));  // above 2^53, exact
  EXPECT_TRUE(*p.find("d") == pd::DynamicValue::ofUint64(18446744073709551615u));
  EXPECT_TRUE(*p.find("e") == pd::DynamicValue::ofDouble(3));
  EXPECT_TRUE(*p.find("f") == pd::DynamicValue::ofDouble(1000));
  EXPECT_TRUE(*p.find("g") == pd::DynamicValue::ofDouble(1e20));
  EXPECT_TRUE(*p.find("h") == pd::DynamicValue::ofDouble(-1e20));
  EXPECT_TRUE(p.find("i")->asList()[0] == pd::DynamicValue::ofDouble(18446744073709551616.0));
}

TEST(TransformRequest, AbsentOrNullChainsAreEmpty) {
  for (const char* body :
       {R"({"otlp_json_payload":"{}"})", R"({"otlp_json_payload":"{}","processors":null})",
        R"({"otlp_json_payload":"{}","processors":[]})", "{}"}) {
    auto r = decodeTransformRequest(body);
    ASSERT_TRUE(r.ok()) << body;
    EXPECT_TRUE(r->Processors.empty());
  }
}

TEST(TransformRequest, RefusesMalformedBodies) {
  struct Case {
    std::string body, err;
  } cases[] = {
      {"", "json: unexpected end of JSON input"},
      {"[]", "json: cannot unmarshal array into field TransformRequest of type TransformRequest"},
      {R"({"otlp_json_payload":{"resourceLogs":[]}})",
       "json: cannot unmarshal object into field otlp_json_payload of type string"},
      {R"({"processors":{}})",
       "json: cannot unmarshal object into field processors of type []Processor"},
      {R"({"processors":[null]})", "json: processors[0] must be an object, not null"},
      {R"({"processors":[{"type":"a"},7]})",
       "json: cannot unmarshal number into field processors[1] of type Processor"},
      {R"({"processors":[{"type":5}]})",
       "json: cannot unmarshal number into field processors[0].type of type string"},
      {R"({"processors":[{"type":"a","params":[1]}]})",
       "json: cannot unmarshal array into field processors[0].params of type map[string]interface "
       "{}"},
  };
  for (const auto& c : cases) {
    auto r = decodeTransformRequest(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().text(), c.err);
  }
  for (const char* body : {"{", R"({"a":1} {"b":2})", "{\"a\":\"\xff\"}", "nul"}) {
    auto r = decodeTransformRequest(body);
    EXPECT_FALSE(r.ok()) << body;
  }
  // Anywhere in the body, a syntax error is what is reported, before any member's type.
  for (const std::string body : {
           R"({"otlp_json_payload":{},"x":[1,,2]})",
           R"({"otlp_json_payload":"a","x":[1,,2]})",
           R"({"x":{"a" 1},"otlp_json_payload":"a"})",
           R"({"processors":7,"otlp_json_payload":"ab)",
           R"({"otlp_json_payload":"a\x"})",
           "{\"otlp_json_payload\":\"a\tb\"}",
           R"({"otlp_json_payload":"\ud800"})",
           R"({"otlp_json_payload":"a" "processors":[]})",
           R"({"otlp_json_payload":"a",})",
           R"({"a":,"otlp_json_payload":"b"})",
           R"({"a" 1})",
           R"({,})",
           R"({"processors":[{"type":"a"}])",
           R"({"processors":[}]})",
           "{\"k\xff\":1}",
           R"({"otlp_json_payload":"a"} x)",
       }) {
    auto r = decodeTransformRequest(body);
    ASSERT_FALSE(r.ok()) << body;
    EXPECT_TRUE(r.error().text().starts_with("json: invalid request body: ")) << r.error().text();
  }
  EXPECT_FALSE(decodeTransformRequest(std::string(100000, '[')).ok());
}

TEST(TransformRequest, AsksAboutTheChainWhereItIsDecoded) {
  // What `known` is asked, and what the decoding gives when it answers true: the texts it was
  // asked about, then the error or the number of processors decoded.
  struct Case {
    std::string body;
    std::vector<std::string> asked;
    std::string outcome;
  } cases[] = {
      {R"({"otlp_json_payload":"{}","processors": [{"type":"a"}] })", {R"([{"type":"a"}])"}, "0"},
      {R"({"otlp_json_payload":"{}"})", {""}, "0"},
      {R"({"processors":null})", {"null"}, "0"},
      // The last member counts; the ones before it are decoded as ever.
      {R"({"processors":[{"type":"a"}],"processors":[{"type":"b"}]})", {R"([{"type":"b"}])"}, "0"},
      {R"({"processors":[{"type":5}],"processors":[]})",
       {},
       "json: cannot unmarshal number into field processors[0].type of type string"},
      // Members before it are checked first, members after it after it.
      {R"({"otlp_json_payload":5,"processors":[]})",
       {},
       "json: cannot unmarshal number into field otlp_json_payload of type string"},
      {R"({"processors":[],"otlp_json_payload":5})",
       {"[]"},
       "json: cannot unmarshal number into field otlp_json_payload of type string"},
      // A syntax error anywhere comes before everything.
      {R"({"processors":[],"x":[1,,2]})", {}, "json: invalid request body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<std::string> asked;
    auto r = decodeTransformRequest(c.body, [&](std::string_view chain) {
      asked.emplace_back(chain);
      return true;
    });
    EXPECT_EQ(asked, c.asked);
    if (r.ok()) {
      EXPECT_EQ(std::to_string(r->Processors.size()), c.outcome);
    } else {
      EXPECT_TRUE(r.error().text().starts_with(c.outcome)) << r.error().text();
    }
  }
  // Answered false, the chain is decoded as without the question.
  auto r = decodeTransformRequest(R"({"processors":[{"type":"a"},{"type":"b"}]})",
                                  [](std::string_view) { return false; });
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Processors.size(), 2u);
}

TEST(TransformRequest, PayloadIsReadInPlaceAndOutlivesTheBody) {
  // Payloads with escapes of every kind, non-ASCII text and a long one, each decoded from a body
  // with room after it (parsed in place) and from one without (copied): the same text, which
  // stays valid after the body is gone.
  std::string longPayload;
  for (int i = 0; i < 50000; ++i) longPayload += "{\"k\":\"v<" + std::to_string(i) + ">\"}";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"otlp_json_payload":"{\"a\":\"\\u003c\\\\\\\"\"}"})", R"({"a":"\u003c\\\""})"},
      {"{\"otlp_json_payload\":\"caf\\u00e9 \xe2\x82\xac \\ud83d\\ude00\\n\\t\"}",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n\t"},
      {R"({"processors":[],"otlp_json_payload":""})", ""},
      {"{\"otlp_json_payload\":\"" +
           [&] {
             std::string escaped;
             for (char c : longPayload) {
               if (c == '"' || c == '\\') escaped += '\\';
               escaped += c;
             }
             return escaped;
           }() +
           "\",\"processors\":[{\"type\":\"batch\"}]}",
       longPayload},
  };
  for (const auto& [text, want] : cases) {
    for (const bool room : {true, false}) {
      std::string body = text;
      if (room) {
        body.reserve(body.size() + kOTLPPadding);
      } else {
        body.shrink_to_fit();
      }
      const char* where = body.data();
      auto r = decodeTransformRequest(std::move(body));
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r->OTLP, want);
      // With room to spare, the payload lies in the body it came in.
      if (room && !want.empty()) {
        EXPECT_GE(r->OTLP.data(), where);
        EXPECT_LT(r->OTLP.data(), where + text.size());
      }
    }
  }
}

TEST(TransformRequest, NamesWhatIsWrongWithALongPayloadWhereverItLies) {
  // A payload of the common kind (escaped quotes every few bytes) that goes wrong after `before`
  // bytes of it, for offsets all around the blocks the un-escaping reads at once: the same error
  // text wherever the fault lies, and for a sound payload the text itself.
  struct Case {
    std::string tail, err;
  } cases[] = {
      {R"(\u00e9\ud83d\ude00\\\"\/x"})", ""},
      {R"(\x"})", "json: invalid request body: Problem while parsing a string"},
      {R"(\\\q"})", "json: invalid request body: Problem while parsing a string"},
      {R"(\ud800\u0041"})", "json: invalid request body: Problem while parsing a string"},
      {R"(\udc00"})", "json: invalid request body: Problem while parsing a string"},
      {"\x01\"}",
       "json: invalid request body: Within strings, some characters must be escaped, we found "
       "unescaped characters"},
      {R"(\)", "json: invalid request body: A string is opened, but never closed."},
      {R"(\ud83d\ude0)", "json: invalid request body: A string is opened, but never closed."},
      {"\xc3\"}", "json: invalid request body: The input is not valid UTF-8"},
  };
  const std::string common = R"({\"k\":\"v\",\"key\":\"value\"},)";
  for (const auto& c : cases) {
    for (size_t before = 0; before < 160; before += 3) {
      std::string payload;
      while (payload.size() < before) payload += common;
      payload.resize(before);
      // Never cut inside an escape.
      while (!payload.empty() && payload.back() == '\\') payload.pop_back();
      std::string body = R"({"otlp_json_payload":")";
      body += payload;
      body += c.tail;
      auto r = decodeTransformRequest(body);
      if (c.err.empty()) {
        ASSERT_TRUE(r.ok()) << body << ": " << r.error().text();
        simdjson::dom::parser parser;
        simdjson::dom::element e;
        ASSERT_EQ(parser.parse(body).get(e), simdjson::SUCCESS);
        EXPECT_EQ(r->OTLP, e["otlp_json_payload"].get_string().value_unsafe()) << body;
        continue;
      }
      ASSERT_FALSE(r.ok()) << body;
      EXPECT_EQ(r.error().text(), c.err) << body;
    }
  }
}

TEST(TransformRequest, KnowsThePayloadsEscapedLength) {
  auto r = decodeTransformRequest(R"({"otlp_json_payload":"{\"a\":\"\u003c\"}","processors":[]})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->OTLP, R"({"a":"<"})");
  EXPECT_EQ(r->quotedOTLPSize, std::string_view(R"({\"a\":\"\u003c\"})").size());
}

TEST(Render, SizesTheBodyForALongPayload) {
  std::string payload;
  for (int i = 0; i < 50000; ++i) payload += "{\"k\":\"<" + std::to_string(i) + ">&\"}";
  const Rendered r = TransformResponse{payload, 0.5, 10, 15}.Render();
  std::string want = "{\"otlp_json_payload\":";
  platform::json::appendString(want, payload);
  want += ",\"percent_change\":0.5,\"input_size_bytes\":10,\"result_size_bytes\":15}\n";
  EXPECT_EQ(r.body, want);
}

TEST(Render, WithAPayloadWriter) {
  const TransformResponse t{R"({"a":"<&>"})", -0.25, 400, 300};
  auto same =
      TransformResponse{"", -0.25, 400, 300}.RenderWith([&](std::string& body, TransformResponse&) {
        platform::json::appendString(body, t.OTLP);
        return platform::Error();
      });
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->body, t.Render().body);
  EXPECT_EQ(same->status, 200);
  auto failed = TransformResponse{t}.RenderWith([](std::string& body, TransformResponse&) {
    body += "\"partial";
    return platform::errors::make("no room");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "no room");
}

TEST(Render, WithAPayloadWriterIntoGivenStorage) {
  // The answer is written over the storage it is given (a request body read no more): its text is
  // dropped and, with room enough, its buffer holds the answer.
  const TransformResponse t{R"({"a":"<&>"})", -0.25, 400, 300};
  std::string storage(4096, 'x');
  const char* buffer = storage.data();
  auto got = TransformResponse{"", -0.25, 400, 300}.RenderWith(
      [&](std::string& body, TransformResponse&) {
        platform::json::appendString(body, t.OTLP);
        return platform::Error();
      },
      std::move(storage));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->body, t.Render().body);
  EXPECT_EQ(got->body.data(), buffer);
}

TEST(Render, WithAPayloadWriterThatSetsTheFigures) {
  // The figures written after the payload are those the writer leaves on the response.
  for (const double percent : {-0.25, std::numeric_limits<double>::quiet_NaN()}) {
    TransformResponse want{R"({"a":"<&>"})", percent, 400, 300};
    TransformResponse resp;
    auto got = resp.RenderWith([&](std::string& body, TransformResponse& figures) {
      platform::json::appendString(body, want.OTLP);
      figures.PercentChange = want.PercentChange;
      figures.InputSizeBytes = want.InputSizeBytes;
      figures.ResultSizeBytes = want.ResultSizeBytes;
      return platform::Error();
    });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->body, want.Render().body);
  }
}

TEST(Render, WritesKeysInOrderWithEscapes) {
  TransformResponse t{R"({"a":"<&>"})", -0.25, 400, 300};
  auto r = t.Render();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            "{\"otlp_json_payload\":\"{\\\"a\\\":\\\"\\u003c\\u0026\\u003e\\\"}\",\"percent_"
            "change\":-0.25,"
            "\"input_size_bytes\":400,\"result_size_bytes\":300}\n");
  t.PercentChange = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(t.Render().body.find("\"percent_change\":0,"), std::string::npos);

  auto e = badRequest(platform::errors::make("invalid OTLP data: x")).Render();
  EXPECT_EQ(e.status, 400);
  EXPECT_EQ(e.body, "{\"status\":\"Bad Request\",\"message\":\"invalid OTLP data: x\"}\n");
  auto u = unexpectedError(platform::errors::make("boom")).Render();
  EXPECT_EQ(u.status, 500);
  EXPECT_EQ(u.body, "{\"status\":\"Unexpected Error\",\"message\":\"boom\"}\n");
  auto n = notFound().Render();
  EXPECT_EQ(n.status, 404);
  EXPECT_EQ(n.body, "{\"status\":\"Not Found\",\"message\":\"404 page not found\"}\n");
  EXPECT_EQ(CollectorVersionResponse{"v1.113.0"}.Render().body,
            "{\"supported_version\":\"v1.113.0\"}\n");
}

}  // namespace
}  // namespace morvex::api::payloads
