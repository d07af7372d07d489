#include "components/processor/lookupprocessor/url.h"

#include <algorithm>
#include <cctype>

#include "platform/strings/url.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Error bad(std::string_view text, std::string what) {
  std::string quoted = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      quoted += "\\x";
      quoted += hex[(c >> 4) & 0xf];
      quoted += hex[c & 0xf];
    } else if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else {
      quoted += c;
    }
  }
  quoted += "\"";
  return errors::make("parse " + quoted + ": " + what);
}

}  // namespace

Result<URL> parseURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return bad(text, "net/url: invalid control character in URL");
    }
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return bad(text, "invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
    }
  }
  URL u;
  std::string_view rest = text;
  // A scheme: a letter, then letters, digits, "+", "-", "." up to ":".
  size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool scheme = std::isalpha(static_cast<unsigned char>(rest[0]));
    for (size_t i = 1; scheme && i < colon; ++i) {
      const char c = rest[i];
      scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    if (scheme) {
      u.scheme.assign(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  } else if (colon == 0) {
    return bad(text, "missing protocol scheme");
  }
  if (const auto authority = platform::strings::takeAuthority(rest)) {
    if (authority->userinfo) {
      u.hasUserinfo = true;
      u.userinfo.assign(*authority->userinfo);
    }
    std::string_view hostPart = authority->host;
    std::string_view port;
    if (!hostPart.empty() && hostPart[0] == '[') {
      const size_t close = hostPart.find(']');
      if (close == std::string_view::npos) return bad(text, "missing ']' in host");
      port = hostPart.substr(close + 1);
      if (!port.empty() && port[0] != ':') {
        return bad(text, "invalid port \"" + std::string(port) + "\" after host");
      }
    } else {
      const size_t c = hostPart.rfind(':');
      if (c != std::string_view::npos) port = hostPart.substr(c);
    }
    for (size_t i = 1; i < port.size(); ++i) {
      if (port[i] < '0' || port[i] > '9') {
        return bad(text, "invalid port \"" + std::string(port) + "\" after host");
      }
    }
    for (char c : hostPart) {
      if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
          c == '\\' || c == '^' || c == '`') {
        return bad(text, "invalid character \"" + std::string(1, c) + "\" in host name");
      }
    }
    u.host.assign(hostPart);
  }
  u.rest.assign(rest);
  return u;
}

std::string queryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string redactedURL(std::string_view text) {
  // Textual, so that a URL that does not parse is redacted too.
  const size_t slashes = text.find("//");
  if (slashes == std::string_view::npos) return std::string(text);
  const size_t hostStart = slashes + 2;
  const size_t hostEnd = std::min(text.find_first_of("/?#", hostStart), text.size());
  const size_t at = text.substr(0, hostEnd).rfind('@');
  if (at == std::string_view::npos || at < hostStart) return std::string(text);
  const size_t colon = text.substr(0, at).find(':', hostStart);
  if (colon == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, colon + 1)) + "xxxxx" + std::string(text.substr(at));
}

std::string urlForErrors(std::string_view text) {
  auto u = parseURL(text);
  if (!u.ok()) return "(invalid URL)";
  std::string path = u->rest.substr(0, u->rest.find_first_of("?#"));
  return (u->scheme.empty() ? "" : u->scheme + "://") + u->host + path;
}

}  // namespace morvex::components::lookupprocessor
