#include "platform/component/identity.h"

#include "platform/strings/format.h"

namespace platform::component {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimSpace(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// A name may not hold separators, controls or symbols; in ASCII terms: no blanks, controls or
// the symbol characters $ + < = > ^ ` | ~. Bytes of multi-byte characters are accepted.
bool validName(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7F) return false;
    switch (c) {
      case '$':
      case '+':
      case '<':
      case '=':
      case '>':
      case '^':
      case '`':
      case '|':
      case '~':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

Result<ComponentType> ComponentType::make(std::string_view text) {
  if (text.empty()) return errors::make("id must not be empty");
  bool ok = text.size() <= 63 && isLetter(text[0]);
  for (size_t i = 1; ok && i < text.size(); ++i) {
    ok = isLetter(text[i]) || isDigit(text[i]) || text[i] == '_';
  }
  if (!ok) return errors::make("invalid character(s) in type " + strings::quote(text));
  return ComponentType(std::string(text));
}

Result<ComponentID> ComponentID::parse(std::string_view text) {
  const size_t slash = text.find('/');
  std::string_view typeText = trimSpace(text.substr(0, slash));
  auto type = ComponentType::make(typeText);
  if (!type.ok()) return type.error();
  if (slash == std::string_view::npos) return ComponentID(*type);
  std::string_view name = trimSpace(text.substr(slash + 1));
  if (name.empty()) return errors::make("name must not be empty");
  if (!validName(name)) return errors::make("invalid character(s) in name " + strings::quote(name));
  return ComponentID(*type, std::string(name));
}

std::string_view signalName(Signal s) {
  switch (s) {
    case Signal::Logs:
      return "logs";
    case Signal::Metrics:
      return "metrics";
    case Signal::Traces:
      return "traces";
  }
  return "";
}

std::string_view kindName(ComponentKind k) {
  switch (k) {
    case ComponentKind::Receiver:
      return "Receiver";
    case ComponentKind::Processor:
      return "Processor";
    case ComponentKind::Exporter:
      return "Exporter";
    case ComponentKind::Extension:
      return "Extension";
    case ComponentKind::Connector:
      return "Connector";
  }
  return "";
}

std::string_view stabilityName(Stability s) {
  switch (s) {
    case Stability::Undefined:
      return "Undefined";
    case Stability::Unmaintained:
      return "Unmaintained";
    case Stability::Deprecated:
      return "Deprecated";
    case Stability::Development:
      return "Development";
    case Stability::Alpha:
      return "Alpha";
    case Stability::Beta:
      return "Beta";
    case Stability::Stable:
      return "Stable";
  }
  return "";
}

}  // namespace platform::component
