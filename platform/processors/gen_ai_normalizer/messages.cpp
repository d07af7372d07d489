#include "platform/processors/gen_ai_normalizer/messages.h"

#include <simdjson.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/parser_pool.h"
#include "platform/json/writer.h"
#include "platform/memory/unrefused.h"
#include "platform/strings/number.h"

namespace platform::processors::gen_ai_normalizer {

namespace {

// The texts are views: into the batch where an attribute's value is a string, else into the texts
// rebuild() keeps for the values it turned into text.
struct ToolCall {
  std::string_view id;
  std::string_view name;
  std::string_view arguments;
};

struct Message {
  std::string_view role;
  std::string_view content;
  std::string_view toolCallId;
  std::map<int64_t, ToolCall> toolCalls;
};

// "N.rest" -> (N, rest), N a decimal integer.
std::optional<std::pair<int64_t, std::string_view>> splitIndex(std::string_view s) {
  size_t dot = s.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::optional<int64_t> idx = strings::parseInt(s.substr(0, dot));
  if (!idx) return std::nullopt;
  return std::pair{*idx, s.substr(dot + 1)};
}

bool consume(std::string_view* s, std::string_view prefix) {
  if (!s->starts_with(prefix)) return false;
  s->remove_prefix(prefix.size());
  return true;
}

// One field of a message: "role", "content", "tool_call_id" or
// "tool_calls.M.tool_call.{id|function.name|function.arguments}"; other fields are dropped.
void applyField(Message& m, std::string_view field, std::string_view value) {
  if (field == "role") {
    m.role = value;
  } else if (field == "content") {
    m.content = value;
  } else if (field == "tool_call_id") {
    m.toolCallId = value;
  } else if (consume(&field, "tool_calls.")) {
    auto split = splitIndex(field);
    if (!split) return;
    std::string_view rest = split->second;
    if (!consume(&rest, "tool_call.")) return;
    ToolCall& tc = m.toolCalls[split->first];
    if (rest == "id") {
      tc.id = value;
    } else if (rest == "function.name") {
      tc.name = value;
    } else if (rest == "function.arguments") {
      tc.arguments = value;
    }
  }
}

// A parsed JSON value written back as compact JSON: object keys sorted (the last of repeated keys
// kept), every number as a double.
void writeJson(json::Writer& w, simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      simdjson::dom::array items;
      w.beginArray();
      if (e.get(items) == simdjson::SUCCESS) {
        for (simdjson::dom::element item : items) writeJson(w, item);
      }
      w.endArray();
      return;
    }
    case simdjson::dom::element_type::OBJECT: {
      std::map<std::string_view, simdjson::dom::element> fields;
      simdjson::dom::object object;
      if (e.get(object) == simdjson::SUCCESS) {
        for (auto field : object) fields.insert_or_assign(field.key, field.value);
      }
      w.beginObject();
      for (const auto& [k, v] : fields) {
        w.key(k);
        writeJson(w, v);
      }
      w.endObject();
      return;
    }
    case simdjson::dom::element_type::INT64:
      w.number(static_cast<double>(e.get_int64().value_unsafe()));
      return;
    case simdjson::dom::element_type::UINT64:
      w.number(static_cast<double>(e.get_uint64().value_unsafe()));
      return;
    case simdjson::dom::element_type::DOUBLE:
      w.number(e.get_double().value_unsafe());
      return;
    case simdjson::dom::element_type::STRING:
      w.string(e.get_string().value_unsafe());
      return;
    case simdjson::dom::element_type::BOOL:
      w.boolean(e.get_bool().value_unsafe());
      return;
    case simdjson::dom::element_type::NULL_VALUE:
      w.null();
      return;
  }
}

// A tool call's arguments: the JSON value they hold (nothing for a JSON null), else the text.
void writeArguments(json::Writer& w, std::string_view text) {
  auto parser = json::acquireParser();
  simdjson::dom::element e;
  if (parser->parse(text.data(), text.size()).get(e) == simdjson::SUCCESS) {
    if (e.is_null()) return;
    w.key("arguments");
    writeJson(w, e);
    return;
  }
  w.key("arguments");
  w.string(text);
}

void writeMessage(json::Writer& w, const Message& m) {
  w.beginObject();
  w.key("role");
  w.string(!m.toolCallId.empty() && m.role == "user" ? std::string_view("tool") : m.role);
  w.key("parts");
  w.beginArray();
  if (!m.toolCallId.empty()) {
    w.beginObject();
    w.key("type");
    w.string("tool_call_response");
    w.key("id");
    w.string(m.toolCallId);
    w.key("response");
    w.string(m.content);
    w.endObject();
  } else if (!m.toolCalls.empty()) {
    for (const auto& [idx, tc] : m.toolCalls) {
      w.beginObject();
      w.key("type");
      w.string("tool_call");
      if (!tc.id.empty()) {
        w.key("id");
        w.string(tc.id);
      }
      w.key("name");
      w.string(tc.name);
      if (!tc.arguments.empty()) writeArguments(w, tc.arguments);
      w.endObject();
    }
  } else if (!m.content.empty()) {
    w.beginObject();
    w.key("type");
    w.string("text");
    w.key("content");
    w.string(m.content);
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

bool rebuild(pdata::KeyValues* kvs, std::string_view prefix, std::string_view target,
             bool removeOriginals, bool overwrite) {
  std::map<int64_t, Message> messages;
  // The keys and values stay where they are in the batch until the text is written: only the
  // target is written before the originals go.
  // A set: the originals go in one pass over the attributes, however many there are.
  platform::memory::FlatHashSet<std::string_view> flattened;
  std::deque<std::string> texts;  // the values that are not strings, as text
  for (const auto& kv : *kvs) {
    std::string_view rest = kv.key();
    if (!consume(&rest, prefix)) continue;
    auto split = splitIndex(rest);
    if (!split) continue;
    std::string_view field = split->second;
    if (!consume(&field, "message.")) continue;
    const std::string_view value = kv.value().value_case() == pdata::AnyValue::kStringValue
                                       ? kv.value().string_value()
                                       : std::string_view(texts.emplace_back(pdata::asText(kv.value())));
    applyField(messages[split->first], field, value);
    flattened.insert(kv.key());
  }
  if (messages.empty()) return false;
  pdata::AttributeMap attrs(kvs);
  if (!overwrite && attrs.get(target) != nullptr) return false;
  std::string text;
  text.reserve(256);  // a few messages' text, written without growing
  json::Writer w(text);
  w.beginArray();
  for (const auto& [idx, m] : messages) writeMessage(w, m);
  w.endArray();
  attrs.putStr(target, text);
  if (removeOriginals) {
    attrs.removeIf([&flattened](const pdata::KeyValue& kv) {
      return flattened.contains(kv.key());
    });
  }
  return true;
}

}  // namespace

bool rebuildMessages(pdata::KeyValues* kvs, bool removeOriginals, bool overwrite) {
  bool wrote =
      rebuild(kvs, "llm.input_messages.", "gen_ai.input.messages", removeOriginals, overwrite);
  return rebuild(kvs, "llm.output_messages.", "gen_ai.output.messages", removeOriginals,
                 overwrite) ||
         wrote;
}

}  // namespace platform::processors::gen_ai_normalizer
