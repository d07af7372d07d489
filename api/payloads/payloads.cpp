#include "api/payloads/payloads.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "platform/json/numbers.h"
#include "platform/json/parser_pool.h"
#include "platform/json/scan.h"
#include "platform/json/writer.h"

namespace morvex::api::payloads {

namespace pd = platform::pdata;
namespace errors = platform::errors;
namespace json = platform::json;

namespace {

// The payload is un-escaped where it lay in the body, which keeps SIMDJSON_PADDING readable bytes
// after its end.
static_assert(kOTLPPadding <= simdjson::SIMDJSON_PADDING);
static_assert(json::kScanPadding <= simdjson::SIMDJSON_PADDING);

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

void writeRendered(Rendered& r, absl::FunctionRef<void(json::Writer&)> fields) {
  json::Writer w(r.body);
  w.beginObject();
  fields(w);
  w.endObject();
  r.body.push_back('\n');
}

}  // namespace

namespace {

Error syntaxError(simdjson::error_code err) {
  // Memory the parser could not have is the service's failure, not the body's.
  if (err == simdjson::MEMALLOC) throw std::bad_alloc();
  if (err == simdjson::EMPTY) return errors::make("json: unexpected end of JSON input");
  return errors::make(std::string("json: invalid request body: ") + simdjson::error_message(err));
}

// Parses `text`, which has SIMDJSON_PADDING readable bytes after it.
simdjson::error_code parseValue(simdjson::dom::parser& parser, std::string_view text,
                                simdjson::dom::element* out) {
  auto err = parser.parse(text.data(), text.size(), false).get(*out);
  if (err == simdjson::NUMBER_ERROR) {
    // Whole numbers beyond 64 bits are doubles to a standard decoder.
    if (auto wide = json::widenLongIntegers(text)) err = parser.parse(*wide).get(*out);
  }
  return err;
}

// One member of the request object: its un-escaped key and its value's text, or for a payload
// string, the payload un-escaped where it lay.
struct Member {
  std::string_view key;
  std::string_view value;
  bool payload = false;
  size_t quotedSize = 0;  // of a payload string, as it stood in the body
};

// The members of the request object in `text` (which has SIMDJSON_PADDING readable bytes after
// it), in order; string values of "otlp_json_payload" are un-escaped where they lie. Sets
// *notObject, leaving the rest to a parse of the whole, when the text is not an object.
simdjson::error_code scanMembers(char* text, size_t size, std::vector<Member>* members,
                                 bool* notObject) {
  const char* end = text + size;
  const char* p = json::skipSpace(text, end);
  if (p == end) return simdjson::EMPTY;
  if (*p != '{') {
    *notObject = true;
    return simdjson::SUCCESS;
  }
  p = json::skipSpace(p + 1, end);
  if (p < end && *p == '}')
    return json::skipSpace(p + 1, end) == end ? simdjson::SUCCESS : simdjson::TAPE_ERROR;
  for (;;) {
    if (p == end) return simdjson::TAPE_ERROR;
    if (*p != '"') return simdjson::TAPE_ERROR;
    Member m;
    if (auto err = json::unescapeInPlace(text + (p + 1 - text), end, &m.key, &p)) return err;
    p = json::skipSpace(p, end);
    if (p == end || *p != ':') return simdjson::TAPE_ERROR;
    p = json::skipSpace(p + 1, end);
    if (p == end) return simdjson::TAPE_ERROR;
    if (m.key == "otlp_json_payload" && *p == '"') {
      const char* start = p + 1;
      if (auto err = json::unescapeInPlace(text + (start - text), end, &m.value, &p)) return err;
      m.payload = true;
      m.quotedSize = static_cast<size_t>(p - 1 - start);
    } else {
      const char* valueEnd = json::skipValue(p, end);
      if (valueEnd == nullptr) return *p == '"' ? simdjson::UNCLOSED_STRING : simdjson::TAPE_ERROR;
      if (valueEnd == p) return simdjson::TAPE_ERROR;
      m.value = std::string_view(p, static_cast<size_t>(valueEnd - p));
      p = valueEnd;
    }
    members->push_back(m);
    p = json::skipSpace(p, end);
    if (p == end) return simdjson::TAPE_ERROR;
    if (*p == '}') break;
    if (*p != ',') return simdjson::TAPE_ERROR;
    p = json::skipSpace(p + 1, end);
  }
  return json::skipSpace(p + 1, end) == end ? simdjson::SUCCESS : simdjson::TAPE_ERROR;
}

Result<std::vector<Processor>> decodeProcessors(const simdjson::dom::element& e) {
  std::vector<Processor> out;
  if (e.is_null()) return out;
  if (!e.is_array()) return typeError(e, "processors", "[]Processor");
  size_t i = 0;
  for (auto item : asArray(e)) {
    auto p = decodeProcessor(item, i++);
    if (!p.ok()) return p.error();
    out.push_back(std::move(*p));
  }
  return out;
}

// decodeTransformRequest, with `known` when given.
Result<TransformRequest> decodeRequest(std::string body, const KnownChain* known) {
  // The body is read where it lies, and kept by the request: the payload is un-escaped over its
  // own bytes there, and the parses below read a little past the text they are given.
  auto owned = std::make_shared<std::string>(std::move(body));
  std::string& text = *owned;
  if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING) {
    text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  }
  if (!simdjson::validate_utf8(text.data(), text.size())) return syntaxError(simdjson::UTF8_ERROR);
  std::vector<Member> members;
  bool notObject = false;
  if (auto err = scanMembers(text.data(), text.size(), &members, &notObject)) {
    return syntaxError(err);
  }
  auto parser = json::acquireParser();
  simdjson::dom::element doc;
  if (notObject) {
    if (auto err = parseValue(*parser, text, &doc)) return syntaxError(err);
    return typeError(doc, "TransformRequest", "TransformRequest");
  }
  // The whole body is checked before any member is looked at, so that a syntax error anywhere
  // comes first; with one member to parse (the payload string is checked already), its own parse
  // below does that.
  const auto parsed =
      std::count_if(members.begin(), members.end(), [](const Member& m) { return !m.payload; });
  if (parsed > 1) {
    for (const Member& m : members) {
      if (m.payload) continue;
      if (auto err = parseValue(*parser, m.value, &doc)) return syntaxError(err);
    }
  }
  // The member whose chain counts: the last one.
  const Member* chain = nullptr;
  for (const Member& m : members) {
    if (m.key == "processors") chain = &m;
  }
  if (chain == nullptr && known) (*known)("");
  TransformRequest req;
  for (const Member& m : members) {
    if (m.payload) {
      req.OTLP = m.value;
      req.quotedOTLPSize = m.quotedSize;
      continue;
    }
    // A chain that decoded before decodes again: its parse and its records can be left out.
    if (&m == chain && known && (*known)(m.value)) {
      req.Processors.clear();  // what a member before it gave
      continue;
    }
    const bool declared = m.key == "otlp_json_payload" || m.key == "processors";
    if (!declared && parsed > 1) continue;  // checked above
    if (auto err = parseValue(*parser, m.value, &doc)) return syntaxError(err);
    if (!declared) continue;
    if (m.key == "otlp_json_payload") {
      if (!doc.is_null()) return typeError(doc, "otlp_json_payload", "string");
    } else {
      auto processors = decodeProcessors(doc);
      if (!processors.ok()) return processors.error();
      req.Processors = std::move(*processors);
    }
  }
  req.storage = std::move(owned);
  return req;
}

}  // namespace

Result<TransformRequest> decodeTransformRequest(std::string body) {
  return decodeRequest(std::move(body), nullptr);
}

Result<TransformRequest> decodeTransformRequest(std::string body, KnownChain known) {
  return decodeRequest(std::move(body), &known);
}

Result<Rendered> TransformResponse::RenderWith(
    absl::FunctionRef<Error(std::string& body, TransformResponse& response)> writePayload,
    std::string storage) {
  storage.clear();
  // The figures are read once the payload is written.
  return renderInto(Rendered{200, std::move(storage)},
                    [&](std::string& body) { return writePayload(body, *this); });
}

Result<Rendered> TransformResponse::renderInto(
    Rendered r, absl::FunctionRef<Error(std::string&)> writePayload) const {
  Error err;
  writeRendered(r, [&](json::Writer& w) {
    w.key("otlp_json_payload");
    w.rawWith([&](std::string& body) { err = writePayload(body); });
    if (err) return;
    w.key("percent_change");
    w.number(std::isfinite(PercentChange) ? PercentChange : 0.0);
    w.key("input_size_bytes");
    w.number(InputSizeBytes);
    w.key("result_size_bytes");
    w.number(ResultSizeBytes);
  });
  if (err) return err;
  return r;
}

Rendered TransformResponse::Render() const {
  // The payload is most of the answer: size the body for it exactly, so it is written once.
  const size_t room = json::quotedRoom(OTLP);
  Rendered r{200, {}};
  r.body.reserve(room + 256);
  auto out = renderInto(std::move(r), [&](std::string& body) {
    json::Writer(body).string(OTLP, room);
    return Error();
  });
  return std::move(*out);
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

ErrorResponse notFound() { return {404, "Not Found", "404 page not found"}; }

}  // namespace morvex::api::payloads
