#include "platform/httpx/http.h"

#include <absl/strings/ascii.h>
#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>

#include <algorithm>

namespace platform::httpx {

std::string headerValue(const Headers& headers, std::string_view name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

void setHeader(Headers& headers, std::string_view name, std::string_view value) {
  auto [first, last] = headers.equal_range(name);
  if (first != last && std::next(first) == last) {
    first->first = name;
    first->second = value;
    return;
  }
  headers.erase(first, last);
  headers.emplace(std::string(name), std::string(value));
}

std::optional<int64_t> Request::contentLength() const {
  auto it = headers.find(std::string_view("Content-Length"));
  if (it == headers.end()) return std::nullopt;
  int64_t n = 0;
  std::string v(absl::StripAsciiWhitespace(it->second));
  if (v.empty() || !std::all_of(v.begin(), v.end(), absl::ascii_isdigit) ||
      !absl::SimpleAtoi(v, &n))
    return std::nullopt;
  return n;
}

std::string_view statusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 417:
      return "Expectation Failed";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

void refusalAnswer(const Request& req, Response& res) {
  res.status = req.refusedStatus;
  res.headers.clear();
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.body = absl::StrCat(req.refusedStatus, " ", std::string(statusText(req.refusedStatus)));
  if (!req.refusedReason.empty()) absl::StrAppend(&res.body, ": ", req.refusedReason);
}

}  // namespace platform::httpx
