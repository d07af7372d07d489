#include "internal/settingsref/examples.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "api/transform.h"
#include "internal/factories/factories.h"
#include "platform/json/writer.h"

namespace morvex::internal::settingsref {

namespace component = platform::component;

namespace {

// `json` without the white space between its tokens (strings are kept as they are).
std::string compact(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < json.size()) {
        out.push_back(json[++i]);
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    if (c == '"') inString = true;
    out.push_back(c);
  }
  return out;
}

// `text` without the line breaks at its ends.
std::string_view trimmed(std::string_view text) {
  while (text.starts_with('\n')) text.remove_prefix(1);
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

template <class API>
ExampleAnswer send(const std::shared_ptr<const otelcomponent::Factory>& factory,
                   const std::string& body) {
  API endpoint(factory->logger(), factory, api::kDefaultRequestTimeout);
  api::Request request{platform::RequestContext::background(), "example",
                       [](std::string_view) { return std::nullopt; }, body};
  ExampleAnswer answer;
  endpoint.transformHandler(request, [&](const api::payloads::Rendered& r) {
    answer.status = r.status;
    answer.body = r.body;
  });
  return answer;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string endpointOf(component::Signal signal) {
  std::string path(1, '/');
  path.append(component::signalName(signal));
  return path;
}

std::string exampleBody(const component::ProcessorExample& example) {
  std::string out = "{\"otlp_json_payload\": ";
  platform::json::appendString(out, compact(example.payload));
  out.append(",\n \"processors\":");
  std::string_view chain = trimmed(example.chain);
  for (size_t at = 0; at <= chain.size();) {
    size_t end = chain.find('\n', at);
    if (end == std::string_view::npos) end = chain.size();
    out.append("\n ").append(chain.substr(at, end - at));
    at = end + 1;
  }
  out.append("}");
  return out;
}

ExampleAnswer sendExample(const std::shared_ptr<const otelcomponent::Factory>& factory,
                          component::Signal signal, const std::string& body) {
  switch (signal) {
    case component::Signal::Logs:
      return send<api::logsAPI>(factory, body);
    case component::Signal::Metrics:
      return send<api::metricsAPI>(factory, body);
    case component::Signal::Traces:
      return send<api::traceAPI>(factory, body);
  }
  return {};
}

std::shared_ptr<const otelcomponent::Factory> registeredService() {
  auto made = otelcomponent::Factory::NewFactory(platform::log::Logger(),
                                                 internal::factories::DefaultFactories);
  // The registration table is checked when the program starts; a table that cannot be made here
  // is a fault of the build.
  if (!made.ok()) throw std::logic_error(made.error().text());
  return *made;
}

std::string maskVarying(std::string_view answer, absl::Time now) {
  // A value within a day of `now` was taken from the clock while the request ran: the examples'
  // own times lie further from any day the reference is made on.
  const absl::Duration window = absl::Hours(24);
  auto recent = [&](absl::Time t) { return absl::AbsDuration(t - now) <= window; };
  std::string out;
  out.reserve(answer.size());
  for (size_t i = 0; i < answer.size();) {
    const bool atStart = i == 0 || !isDigit(answer[i - 1]);
    // A date and time: YYYY-MM-DDTHH:MM:SS, a fraction, then Z or an offset.
    if (atStart && i + 19 <= answer.size() && answer[i + 4] == '-' && answer[i + 10] == 'T') {
      size_t end = i + 19;
      if (end < answer.size() && answer[end] == '.') {
        ++end;
        while (end < answer.size() && isDigit(answer[end])) ++end;
      }
      if (end < answer.size() && answer[end] == 'Z') {
        ++end;
      } else if (end + 6 <= answer.size() && (answer[end] == '+' || answer[end] == '-') &&
                 answer[end + 3] == ':') {
        end += 6;
      }
      absl::Time t;
      std::string err;
      if (absl::ParseTime(absl::RFC3339_full, std::string(answer.substr(i, end - i)), &t, &err) &&
          recent(t)) {
        out.append("<date>");
        i = end;
        continue;
      }
    }
    // Nanoseconds since 1970: a run of exactly 19 digits.
    if (atStart && isDigit(answer[i])) {
      size_t end = i;
      while (end < answer.size() && isDigit(answer[end])) ++end;
      int64_t ns = 0;
      if (end - i == 19 &&
          std::from_chars(answer.data() + i, answer.data() + end, ns).ec == std::errc() &&
          recent(absl::FromUnixNanos(ns))) {
        out.append("<time>");
        i = end;
        continue;
      }
      out.append(answer.substr(i, end - i));
      i = end;
      continue;
    }
    out.push_back(answer[i]);
    ++i;
  }
  return out;
}

}  // namespace morvex::internal::settingsref
