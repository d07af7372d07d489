#include "internal/settingsref/reference.h"

#include <absl/time/clock.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/factories/factories.h"
#include "internal/settingsref/examples.h"
#include "platform/component/config_record.h"
#include "platform/otelcol/config.h"
#include "platform/otelcol/nop.h"

namespace morvex::internal::settingsref {

namespace component = platform::component;
namespace confmap = platform::confmap;
namespace errors = platform::errors;
using platform::Error;

namespace {

constexpr std::string_view kPreamble =
    "# Processor settings\n"
    "\n"
    "Generated from the registered processor types (their paragraphs, example requests and\n"
    "configuration records) and from the service's answers to the examples; do not edit it by\n"
    "hand. After changing a type, write it again from the repository's root:\n"
    "\n"
    "```sh\n"
    "cmake --build build --target settings_reference\n"
    "build/internal/settingsref/settings_reference > docs/settings.md\n"
    "```\n"
    "\n"
    "The test `internal_settingsref` fails while this file differs from what the program prints,\n"
    "and the road test `registered` sends every example below and fails while an answer differs\n"
    "from the one shown.\n"
    "\n"
    "Each type's section says what the type does to a request's batch, gives an example request\n"
    "(a small batch of one signal and a chain, as one request body, with the endpoint it is "
    "posted\n"
    "to) and the answer the service gives to it, then lists the type's settings with what each "
    "one\n"
    "means. To send an example, start the service from the repository's root with `make run` (the\n"
    "files under `docs/examples/` that some examples read are named from there) and paste the\n"
    "example's commands into a second terminal. The answer you get is the one shown, except for "
    "the\n"
    "values that differ from one request to the next, which are shown masked (the answers that\n"
    "hold such values say so below them):\n"
    "\n"
    "- `<time>`: a time the service read from its clock while it answered, in nanoseconds since\n"
    "  1970 (the timestamps of the records and points a timer made);\n"
    "- `<date>`: such a time written as a date and time (`2026-12-27T19:24:41Z`).\n"
    "\n"
    "A value is masked when it lies within a day of the time the answer was made; the examples'\n"
    "own times (of 2026-01-01) never are. The sizes an answer gives are the service's own, "
    "counted\n"
    "with the values it wrote.\n"
    "\n"
    "A processor's settings are the `params` of its entry in `processors`. Keys are\n"
    "case-sensitive, and a key its type does not list is refused. Nested keys are dotted:\n"
    "`a.b` is the key `b` of the record `a`, or of each record of the list `a`; `<name>`\n"
    "stands for any key of a map, and a map whose keys are known lists each of them by name\n"
    "with its own defaults instead. The types of values:\n"
    "\n"
    "- `string`, `bool`, `number` (any number), `int` and `unsigned int` (whole numbers in the\n"
    "  member's range; a double with a whole value is taken);\n"
    "- `duration`: a text such as `\"1m30s\"` or `\"250ms\"`, or a whole number of nanoseconds;\n"
    "- `any`: any value, kept as given;\n"
    "- `map`: a map the setting reads in its own way (its keys are checked when it is read);\n"
    "- `record`: a map of the keys listed below it;\n"
    "- `list of ...` and `map of ...` (text keys) of the types above.\n"
    "\n"
    "A setting's default is its value when the key is absent (or null). `unset` marks an optional\n"
    "setting that has no value unless given; the keys below an unset record, or below a list or\n"
    "map of records, show the defaults each given record starts from.\n"
    "\n"
    "A pattern (a regular expression) in a setting, in an OTTL function or in the expression\n"
    "language's `matches` is written in Go's regexp syntax, which RE2 reads: `(?P<name>re)` and\n"
    "`(?<name>re)` are named groups, and `\\C` (one byte, which could cut a UTF-8 character in\n"
    "two) is refused with \"invalid escape sequence: `\\C`\".\n";

constexpr std::string_view kRequestOpen = "```sh\ncat > request.json <<'JSON'\n";
constexpr std::string_view kRequestClose = "JSON\n";
constexpr std::string_view kCurlOpen = "curl -sS -X POST http://127.0.0.1:4568";
constexpr std::string_view kCurlClose =
    " \\\n  -H 'Content-Type: application/json' --data-binary @request.json\n```\n\n";

std::string signalList(const component::ProcessorFactory& f) {
  const std::pair<component::Signal, component::Stability> signals[] = {
      {component::Signal::Logs, f.LogsStability()},
      {component::Signal::Metrics, f.MetricsStability()},
      {component::Signal::Traces, f.TracesStability()},
  };
  std::string out;
  for (const auto& [signal, stability] : signals) {
    if (stability == component::Stability::Undefined) continue;
    if (!out.empty()) out.append(", ");
    out.append(component::signalName(signal));
    out.append(" (");
    for (char c : component::stabilityName(stability)) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    out.push_back(')');
  }
  return out;
}

// A table cell holding `text` as code; pipes are escaped for the table.
std::string codeCell(std::string_view text) {
  if (text.empty()) return "";
  std::string escaped;
  for (char c : text) {
    if (c == '|') escaped.push_back('\\');
    escaped.push_back(c);
  }
  const bool backtick = escaped.find('`') != std::string::npos;
  std::string fence = backtick ? "`` " : "`";
  std::string close = backtick ? " ``" : "`";
  return fence + escaped + close;
}

// The key prefix of the settings below `info`: "<key>." with "<name>." for every map level.
std::string childPrefix(const std::string& key, std::string_view type) {
  std::string prefix = key + ".";
  while (true) {
    if (type.starts_with("list of ")) {
      type.remove_prefix(8);
    } else if (type.starts_with("map of ")) {
      type.remove_prefix(7);
      prefix.append("<name>.");
    } else {
      break;
    }
  }
  return prefix;
}

// A table cell holding markdown text; pipes are escaped for the table.
std::string textCell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Error appendRows(std::string& out, std::string_view type,
                 const std::vector<confmap::FieldInfo>& fields, const std::string& prefix) {
  for (const auto& f : fields) {
    std::string key = prefix + f.key;
    if (f.doc.empty()) {
      return errors::make(std::string(type) + ": the setting '" + key +
                          "' has no doc in its field table");
    }
    out.append("| ").append(codeCell(key)).append(" | ").append(f.type).append(" | ");
    out.append(codeCell(f.defaultValue)).append(" | ").append(textCell(f.doc)).append(" |\n");
    if (Error e = appendRows(out, type, f.fields, childPrefix(key, f.type)); !e.ok()) return e;
    // A map's known keys, each by name: one holding a record is shown by the record's settings.
    for (const auto& known : f.entries) {
      Error e = known.type == "record"
                    ? appendRows(out, type, known.fields, key + "." + known.key + ".")
                    : appendRows(out, type, {known}, key + ".");
      if (!e.ok()) return e;
    }
  }
  return {};
}

// The example of `f`: the commands that post its request, and the service's answer to it.
Result<std::string> exampleSection(const component::ProcessorFactory& f,
                                   const std::shared_ptr<const otelcomponent::Factory>& service) {
  const auto& example = f.example();
  const std::string& type = f.type().str();
  if (example.chain.empty() || example.payload.empty()) {
    return errors::make(type + ": the type has no example request");
  }
  const std::string body = exampleBody(example);
  const ExampleAnswer answer = sendExample(service, example.signal, body);
  std::string shown = maskVarying(answer.body, absl::Now());
  while (shown.ends_with('\n')) shown.pop_back();
  std::string out = "Example, on " + std::string(component::signalName(example.signal)) + ":\n\n";
  out.append(kRequestOpen).append(body).append("\n").append(kRequestClose);
  out.append(kCurlOpen).append(endpointOf(example.signal)).append(kCurlClose);
  out.append("The answer, with status ").append(std::to_string(answer.status)).append(":\n\n");
  out.append("```json\n").append(shown).append("\n```\n\n");
  // Say which masks the answer holds, in the order of the list at the top.
  std::vector<std::string> masks;
  for (const char* mask : {"<time>", "<date>"}) {
    if (shown.find(mask) != std::string::npos) masks.push_back(std::string("`") + mask + "`");
  }
  if (!masks.empty()) {
    out.append(masks.size() == 1 ? masks[0] + " stands" : masks[0] + " and " + masks[1] + " stand");
    out.append(" for what differs from one request to the next.\n\n");
  }
  return out;
}

Result<std::string> typeSection(const component::ProcessorFactory& f,
                                const std::shared_ptr<const otelcomponent::Factory>& service) {
  const std::string& type = f.type().str();
  // The paragraph may open with a line break, as a raw string that starts on its own line does.
  std::string_view doc = f.doc();
  while (doc.starts_with('\n')) doc.remove_prefix(1);
  if (doc.empty()) return errors::make(type + ": the type has no doc paragraph");
  auto cfg = f.CreateDefaultConfig();
  std::vector<confmap::FieldInfo> fields;
  if (const auto* listing = dynamic_cast<const component::FieldListing*>(cfg.get())) {
    fields = listing->listFields();
  } else if (dynamic_cast<const platform::otelcol::EmptyConfig*>(cfg.get()) == nullptr) {
    return errors::make(type + ": its configuration does not list its settings");
  }
  std::string out = "## " + type + "\n\n" + std::string(doc);
  if (!out.ends_with('\n')) out.push_back('\n');
  out.push_back('\n');
  if (!f.alias().empty()) out.append("Also answers to `").append(f.alias()).append("`.\n\n");
  out.append("Signals: ").append(signalList(f)).append(".\n\n");
  auto example = exampleSection(f, service);
  if (!example.ok()) return example.error();
  out.append(*example);
  if (fields.empty()) {
    out.append("No settings.\n");
    return out;
  }
  out.append("| key | type | default | meaning |\n|---|---|---|---|\n");
  if (Error e = appendRows(out, type, fields, ""); !e.ok()) return e;
  return out;
}

}  // namespace

Result<std::string> settingsReference(const platform::otelcol::ProcessorList& factories) {
  auto service = otelcomponent::Factory::NewFactory(platform::log::Logger(), [&] {
    return platform::otelcol::makeFactories({platform::otelcol::NewNopReceiverFactory()}, factories,
                                            {platform::otelcol::NewNopExporterFactory()});
  });
  if (!service.ok()) return service.error();
  std::vector<const component::ProcessorFactory*> sorted;
  for (const auto& f : factories) sorted.push_back(f.get());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->type() < b->type(); });

  std::string out(kPreamble);
  out.append("\n## Types\n\n| type | also answers to | signals |\n|---|---|---|\n");
  for (const auto* f : sorted) {
    const std::string& type = f->type().str();
    out.append("| [").append(type).append("](#").append(type).append(") | ");
    out.append(codeCell(f->alias())).append(" | ").append(signalList(*f)).append(" |\n");
  }
  for (const auto* f : sorted) {
    auto section = typeSection(*f, *service);
    if (!section.ok()) return section.error();
    out.append("\n").append(*section);
  }
  return out;
}

Result<std::string> registeredSettingsReference() {
  return settingsReference(factories::defaultProcessors());
}

std::string readmeTable(const std::vector<factories::Registration>& registrations) {
  std::vector<const factories::Registration*> sorted;
  for (const auto& r : registrations) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->factory->type() < b->factory->type(); });
  std::string out = "| type | also answers to | folder |\n|---|---|---|\n";
  for (const auto* r : sorted) {
    const std::string& type = r->factory->type().str();
    out.append("| [").append(type).append("](docs/settings.md#").append(type).append(") | ");
    out.append(codeCell(r->factory->alias())).append(" | ");
    out.append(codeCell(std::string(r->folder) + "/")).append(" |\n");
  }
  return out;
}

Result<std::string> withReadmeTable(std::string_view readme, std::string_view table) {
  // Each marker must stand on a line of its own, the closing one after the opening one.
  auto lineAt = [&](std::string_view line, size_t from) {
    for (size_t at = readme.find(line, from); at != std::string_view::npos;
         at = readme.find(line, at + 1)) {
      if (at == 0 || readme[at - 1] == '\n') return at;
    }
    return std::string_view::npos;
  };
  const size_t begin = lineAt(kReadmeTableBegin, 0);
  const size_t end = begin == std::string_view::npos
                         ? std::string_view::npos
                         : lineAt(kReadmeTableEnd, begin + kReadmeTableBegin.size());
  if (end == std::string_view::npos) {
    return errors::make("README.md has no processor table (its opening and closing lines)");
  }
  std::string out(readme.substr(0, begin + kReadmeTableBegin.size()));
  out.append(table);
  out.append(readme.substr(end));
  return out;
}

}  // namespace morvex::internal::settingsref
