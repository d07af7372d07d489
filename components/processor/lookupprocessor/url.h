// URL text helpers of the network sources: a strict parse, query escaping, and a form safe to log.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace morvex::components::lookupprocessor {

using platform::Error;
using platform::Result;

struct URL {
  std::string scheme;    // as written
  std::string userinfo;  // without the "@"
  bool hasUserinfo = false;
  std::string host;  // with its port, as written ("h", "h:80", "[::1]:80")
  std::string rest;  // path, query and fragment
};

// Parses an absolute or relative URL reference. Errors for control bytes, blanks, bad percent
// escapes and malformed ports, e.g. "parse \"...\": invalid character \" \" in host name".
Result<URL> parseURL(std::string_view text);

// Letters, digits and "-_.~" stay, a blank becomes "+", every other byte "%XX".
std::string queryEscape(std::string_view s);

// The URL with the password of its user information replaced by "xxxxx".
std::string redactedURL(std::string_view text);

// scheme://host/path: no user information, no query, no fragment (for error texts).
std::string urlForErrors(std::string_view text);

}  // namespace morvex::components::lookupprocessor
