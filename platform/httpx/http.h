// The request and response of the HTTP layer, handlers and middleware. Service code sees only these
// types; the server adapts them to the wire.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/memory/process_limit.h"

namespace platform::httpx {

// Orders header names without regard to ASCII case.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const unsigned char x = lower(a[i]), y = lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }

 private:
  static unsigned char lower(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
  }
};

// Header fields by name, names compared without regard to case; a name may repeat. Kept in one
// vector ordered by name (fields of one name in the order they were added): a request or an answer
// has a handful, which a search over one block finds sooner than a tree of nodes does.
class Headers {
 public:
  using value_type = std::pair<std::string, std::string>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  Headers() = default;
  Headers(std::initializer_list<value_type> fields) {
    fields_.reserve(fields.size());
    for (const auto& f : fields) emplace(f.first, f.second);
  }

  // Adds a field after the fields of its name.
  template <class Name, class Value>
  iterator emplace(Name&& name, Value&& value) {
    std::string n(std::forward<Name>(name));
    const auto at = upperBound(n);
    return fields_.emplace(at, std::move(n), std::string(std::forward<Value>(value)));
  }

  // The first field of `name`, or end().
  iterator find(std::string_view name) { return atName(lowerBound(name), name); }
  const_iterator find(std::string_view name) const {
    return const_cast<Headers*>(this)->find(name);
  }
  size_t count(std::string_view name) const {
    const auto [first, last] = equal_range(name);
    return static_cast<size_t>(last - first);
  }
  std::pair<iterator, iterator> equal_range(std::string_view name) {
    return {lowerBound(name), upperBound(name)};
  }
  std::pair<const_iterator, const_iterator> equal_range(std::string_view name) const {
    auto [first, last] = const_cast<Headers*>(this)->equal_range(name);
    return {first, last};
  }

  iterator erase(const_iterator first, const_iterator last) { return fields_.erase(first, last); }
  iterator erase(const_iterator at) { return fields_.erase(at); }
  void clear() { fields_.clear(); }
  void reserve(size_t n) { fields_.reserve(n); }

  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  iterator begin() { return fields_.begin(); }
  iterator end() { return fields_.end(); }
  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.end(); }

 private:
  iterator lowerBound(std::string_view name) {
    return std::partition_point(fields_.begin(), fields_.end(), [&](const value_type& f) {
      return CaseInsensitiveLess()(f.first, name);
    });
  }
  iterator upperBound(std::string_view name) {
    return std::partition_point(fields_.begin(), fields_.end(), [&](const value_type& f) {
      return !CaseInsensitiveLess()(name, f.first);
    });
  }
  iterator atName(iterator at, std::string_view name) {
    return at != fields_.end() && !CaseInsensitiveLess()(name, at->first) ? at : fields_.end();
  }

  std::vector<value_type> fields_;
};

// The first value of `name`, or "" when absent.
std::string headerValue(const Headers& headers, std::string_view name);
// Replaces every value of `name` with `value`.
void setHeader(Headers& headers, std::string_view name, std::string_view value);

struct Request {
  std::string method;  // as received, e.g. "POST"
  std::string path;    // percent-decoded, without the query
  std::string target;  // the request target as received, query included
  std::string proto;   // e.g. "HTTP/1.1"
  Headers headers;
  std::string body;
  // The error reading the body gave ("http: request body too large", "malformed chunked
  // encoding", "unexpected EOF", a timeout); `body` then holds what arrived before it. The
  // connection closes after the answer.
  Error bodyError;
  // The reservation under the process's memory limit the request was admitted with for its work
  // beside its body (memory::workReservation), taken as the body arrived (memory::BodyReservation); none for a
  // request without a body. The handler's budget counts it as the least its account holds; once
  // the handler returns, what the answer takes past the body's buffer comes from it, and the rest
  // goes back. The request's copies share it.
  std::shared_ptr<memory::Admission> admitted;
  // What the server holds for the body under the process's memory limit (its storage).
  size_t bodyHeld = 0;
  // Set by the server when the request cannot be served as sent (its head breaks the protocol or
  // a limit): the status of the answer (400, 431, 501, 505) and why. Such a request still passes
  // the router's middleware, so that it is counted and logged, but reaches no route; the client
  // gets refusalAnswer() and the connection closes.
  int refusedStatus = 0;
  std::string refusedReason;
  // Set by the router: the route whose path matched ("" when the router serves no such path), and
  // whether any of its routes takes the request's method.
  std::string route;
  bool methodServed = false;
  std::string remoteAddr;  // "ip:port", an IPv6 address in brackets
  // The request's context: middleware derives it to carry values; it is cancelled when the client
  // closes the connection while the handler chain runs, and once the chain returns (after the
  // answer's afterWrite hooks when it has any).
  RequestContext ctx = RequestContext::background();

  std::string header(std::string_view name) const { return headerValue(headers, name); }
  bool hasHeader(std::string_view name) const { return headers.find(name) != headers.end(); }
  // The declared "Content-Length"; none for a body sent without one (chunked) or an unreadable one.
  std::optional<int64_t> contentLength() const;
};

struct Response {
  // 0 while no status was written; the server then answers 200.
  int status = 0;
  Headers headers;
  std::string body;
  // Run in order on the request's thread once the answer has been sent (or sending it failed);
  // the request's context is cancelled after them, and the request counts as in progress for a
  // graceful shutdown until they have returned.
  std::vector<std::function<void()>> afterWrite;

  void setHeader(std::string_view name, std::string_view value) {
    httpx::setHeader(headers, name, value);
  }
  std::string header(std::string_view name) const { return headerValue(headers, name); }
  // The status the client receives.
  int effectiveStatus() const { return status == 0 ? 200 : status; }
};

// The answer to a refused request: its status and the text "<status> <reason phrase>: <why>".
void refusalAnswer(const Request& req, Response& res);

// The reason phrase of a status ("Not Found"); "" for an unknown one.
std::string_view statusText(int status);

using Handler = std::function<void(Request&, Response&)>;
// A middleware wraps the next handler and returns the handler that runs in its place.
using Middleware = std::function<Handler(Handler next)>;

}  // namespace platform::httpx
