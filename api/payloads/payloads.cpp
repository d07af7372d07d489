#include "api/payloads/payloads.h"

#include <simdjson.h>

#include <cmath>
#include <functional>

#include "platform/json/numbers.h"
#include "platform/json/parser_pool.h"
#include "platform/json/writer.h"

namespace morvex::api::payloads {

namespace pd = platform::pdata;
namespace errors = platform::errors;
namespace json = platform::json;

namespace {

// A string of a parsed document lies in the parser's string buffer, stored as a length, the
// bytes and a terminating zero. A document needs at least three bytes per string (two quotes and
// a separator) where the buffer takes five more than the string's bytes, and the parser sizes the
// buffer for the worst case, five thirds of the document, plus its padding: so every string is
// followed by at least the padding in the same allocation.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3,
              "check the string buffer's layout of this version");
static_assert(kOTLPPadding <= simdjson::SIMDJSON_PADDING);

std::string_view typeOf(const simdjson::dom::element& e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY:
      return "array";
    case simdjson::dom::element_type::OBJECT:
      return "object";
    case simdjson::dom::element_type::STRING:
      return "string";
    case simdjson::dom::element_type::BOOL:
      return "bool";
    case simdjson::dom::element_type::NULL_VALUE:
      return "null";
    default:
      return "number";
  }
}

Error typeError(const simdjson::dom::element& e, std::string_view field, std::string_view want) {
  return errors::make("json: cannot unmarshal " + std::string(typeOf(e)) + " into field " +
                      std::string(field) + " of type " + std::string(want));
}

simdjson::dom::array asArray(const simdjson::dom::element& e) {
  simdjson::dom::array a;
  if (e.get_array().get(a)) return {};
  return a;
}

simdjson::dom::object asObject(const simdjson::dom::element& e) {
  simdjson::dom::object o;
  if (e.get_object().get(o)) return {};
  return o;
}

// A JSON value as a value tree. Integer literals stay integers with their full value (Int, or
// Uint64 above the int64 range), as a YAML reading of the same settings gives them; every other
// number is a double. Depth is bounded by the parser's limit.
pd::DynamicValue toValue(const simdjson::dom::element& e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      pd::DynamicList list;
      for (auto item : asArray(e)) list.push_back(toValue(item));
      return pd::DynamicValue::ofList(std::move(list));
    }
    case simdjson::dom::element_type::OBJECT: {
      pd::DynamicMap map;
      for (auto field : asObject(e)) {
        map.insert_or_assign(std::string(field.key), toValue(field.value));  // the last one wins
      }
      return pd::DynamicValue::ofMap(std::move(map));
    }
    case simdjson::dom::element_type::STRING:
      return pd::DynamicValue::ofString(std::string(e.get_string().value_unsafe()));
    case simdjson::dom::element_type::BOOL:
      return pd::DynamicValue::ofBool(e.get_bool().value_unsafe());
    case simdjson::dom::element_type::NULL_VALUE:
      return pd::DynamicValue();
    case simdjson::dom::element_type::INT64:
      return pd::DynamicValue::ofInt(e.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
      return pd::DynamicValue::ofUint64(e.get_uint64().value_unsafe());
    default:
      return pd::DynamicValue::ofDouble(e.get_double().value_unsafe());
  }
}

Result<Processor> decodeProcessor(const simdjson::dom::element& e, size_t index) {
  const std::string where = "processors[" + std::to_string(index) + "]";
  if (e.is_null()) return errors::make("json: " + where + " must be an object, not null");
  if (!e.is_object()) return typeError(e, where, "Processor");
  Processor p;
  for (auto field : asObject(e)) {
    if (field.key == "type") {
      if (field.value.is_null()) {
        p.ProcessorType.clear();
      } else if (!field.value.is_string()) {
        return typeError(field.value, where + ".type", "string");
      } else {
        p.ProcessorType = std::string(field.value.get_string().value_unsafe());
      }
    } else if (field.key == "params") {
      if (field.value.is_null()) {
        p.Params = pd::DynamicValue();
      } else if (!field.value.is_object()) {
        return typeError(field.value, where + ".params", "map[string]interface {}");
      } else {
        p.Params = toValue(field.value);
      }
    }
  }
  return p;
}

void writeRendered(Rendered& r, const std::function<void(json::Writer&)>& fields) {
  json::Writer w(r.body);
  w.beginObject();
  fields(w);
  w.endObject();
  r.body.push_back('\n');
}

}  // namespace

Result<TransformRequest> decodeTransformRequest(std::string_view body, size_t readable) {
  // The parser stays with the request: the payload is left in its string buffer.
  auto parser = json::acquireParser();
  simdjson::dom::element doc;
  const bool padded = readable >= body.size() + simdjson::SIMDJSON_PADDING;
  auto err = parser->parse(body.data(), body.size(), !padded).get(doc);
  if (err == simdjson::NUMBER_ERROR) {
    // Whole numbers beyond 64 bits are doubles to a standard decoder.
    if (auto wide = json::widenLongIntegers(body)) err = parser->parse(*wide).get(doc);
  }
  if (err) {
    if (err == simdjson::EMPTY) return errors::make("json: unexpected end of JSON input");
    return errors::make(std::string("json: invalid request body: ") + simdjson::error_message(err));
  }
  if (!doc.is_object()) return typeError(doc, "TransformRequest", "TransformRequest");
  TransformRequest req;
  for (auto field : asObject(doc)) {
    if (field.key == "otlp_json_payload") {
      if (field.value.is_null()) continue;
      if (!field.value.is_string()) return typeError(field.value, "otlp_json_payload", "string");
      req.OTLP = field.value.get_string().value_unsafe();
    } else if (field.key == "processors") {
      req.Processors.clear();
      if (field.value.is_null()) continue;
      if (!field.value.is_array()) return typeError(field.value, "processors", "[]Processor");
      size_t i = 0;
      for (auto item : asArray(field.value)) {
        auto p = decodeProcessor(item, i++);
        if (!p.ok()) return p.error();
        req.Processors.push_back(std::move(*p));
      }
    }
  }
  req.storage = std::move(parser);
  return req;
}

Rendered TransformResponse::Render() const {
  Rendered r{200, {}};
  // The payload is most of the answer: size the body for it exactly, so it is written once.
  const size_t room = json::quotedRoom(OTLP);
  r.body.reserve(room + 256);
  writeRendered(r, [&](json::Writer& w) {
    w.key("otlp_json_payload");
    w.string(OTLP, room);
    w.key("percent_change");
    w.number(std::isfinite(PercentChange) ? PercentChange : 0.0);
    w.key("input_size_bytes");
    w.number(InputSizeBytes);
    w.key("result_size_bytes");
    w.number(ResultSizeBytes);
  });
  return r;
}

Rendered ErrorResponse::Render() const {
  Rendered r{HTTPStatusCode, {}};
  writeRendered(r, [&](json::Writer& w) {
    w.key("status");
    w.string(StatusText);
    w.key("message");
    w.string(Message);
  });
  return r;
}

Rendered CollectorVersionResponse::Render() const {
  Rendered r{200, {}};
  writeRendered(r, [&](json::Writer& w) {
    w.key("supported_version");
    w.string(SupportedVersion);
  });
  return r;
}

ErrorResponse badRequest(const Error& err) { return {400, "Bad Request", err.text()}; }

ErrorResponse unexpectedError(const Error& err) { return {500, "Unexpected Error", err.text()}; }

}  // namespace morvex::api::payloads
