// Inside the package: the request being read off a connection, its head and then its body as they
// arrive. A plain head that has arrived whole (the common case: a request line of HTTP/1.0 or 1.1,
// header fields of visible ASCII, a body of declared length or none, no field that changes the
// framing beyond that) is read by a small scanner in one pass, and its body taken by its length;
// every other head, and so every chunked body, goes to Beast's parser as it arrives, which reads it
// or refuses it as it would have alone. The scanner takes no head the parser would refuse or read
// otherwise, so a request is served the same either way.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/httpx/http.h"

namespace platform::httpx {

namespace bhttp = boost::beast::http;

// A string body whose reader appends what arrives. The library's own first opens room for it
// (zero-filling every byte) and then copies into it: for a body of megabytes that fill is a pass
// over memory of its own.
struct StringBody : bhttp::string_body {
  class reader {
   public:
    template <bool isRequest, class Fields>
    explicit reader(bhttp::header<isRequest, Fields>& /*head*/, value_type& b) : body_(b) {}

    // The buffer for a body of declared length is reserved once its head is checked (with spare
    // bytes after it), not here.
    void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& ec) {
      ec = {};
      if (length && *length > body_.max_size()) ec = bhttp::error::buffer_overflow;
    }

    template <class ConstBufferSequence>
    size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
      const size_t extra = boost::asio::buffer_size(buffers);
      if (extra > body_.max_size() - body_.size()) {
        ec = bhttp::error::buffer_overflow;
        return 0;
      }
      ec = {};
      for (const auto b : boost::beast::buffers_range_ref(buffers)) append(body_, b);
      return extra;
    }

    void finish(boost::system::error_code& ec) { ec = {}; }

    // Appends `b` to `body`, unless the bytes were received straight into the body's end, where
    // they belong already.
    static void append(std::string& body, boost::asio::const_buffer b) {
      const char* p = static_cast<const char*>(b.data());
      if (b.size() <= body.size() && p == body.data() + body.size() - b.size()) return;
      body.append(p, b.size());
    }

   private:
    value_type& body_;
  };
};

using Parser = bhttp::request_parser<StringBody>;

// A head the scanner read (see scanPlainHead).
struct PlainHead {
  std::string method, target;
  int version = 11;  // 10 or 11
  Headers fields;
  // The declared length of the body (none: no body).
  std::optional<uint64_t> length;
  // "close" and "keep-alive" in a Connection field.
  bool close = false, keepAlive = false;
  // The Host fields, and the value of the first.
  size_t hosts = 0;
  std::string host;
};

// Reads the head at the start of `data` when it is whole there, within `limit` bytes, and plain
// (see above): its size then, its empty line included; 0 otherwise (the parser's to read).
size_t scanPlainHead(std::string_view data, size_t limit, PlainHead* out);

class RequestParser {
 public:
  explicit RequestParser(uint32_t headerLimit) : headerLimit_(headerLimit) {}

  // Beast's parser's settings, for the request that goes to it.
  void body_limit(std::optional<uint64_t> n) {
    bodyLimit_ = n;
    if (beast_) beast_->body_limit(toBoost(n));
  }
  void eager(bool v) {
    eager_ = v;
    if (beast_) beast_->eager(v);
  }

  // Takes what it can of `data`: the head, then the body (the head alone unless eager). The bytes
  // taken; need_more when the head or the body is not whole yet.
  size_t put(boost::asio::const_buffer data, boost::system::error_code& ec);

  bool is_header_done() const { return plain_ || (beast_ && beast_->is_header_done()); }
  bool is_done() const { return plain_ ? left_ == 0 : beast_ && beast_->is_done(); }
  bool got_some() const { return plain_ || (beast_ && beast_->got_some()); }
  bool keep_alive() const;
  bool chunked() const { return !plain_ && beast_ && beast_->chunked(); }
  std::optional<uint64_t> content_length() const;
  std::optional<uint64_t> content_length_remaining() const;

  unsigned version() const;
  bool isHead() const;
  // The value of the first Expect field ("" when none).
  std::string expect() const;
  std::string& body() { return plain_ ? body_ : beastParser().get().body(); }
  const std::string& body() const { return plain_ ? body_ : beastParser().get().body(); }

  // Why the head cannot be served, as (status, reason); status 0 when it can. The rules of
  // HTTP/1.1 message framing: the body's length must be certain, so one Content-Length of digits or
  // Transfer-Encoding "chunked" alone, never both; an HTTP/1.1 request names exactly one Host, a
  // valid one.
  std::pair<int, std::string> check() const;

  // The head's parts as the handler sees them (the fields are taken). Once the head is whole.
  std::string method() const;
  std::string target() const;
  Headers takeFields();

  // Beast's parser, for a request that went to it (nullptr for a plain one).
  Parser* beast() { return beast_ ? &*beast_ : nullptr; }

 private:
  static boost::optional<uint64_t> toBoost(std::optional<uint64_t> n) {
    return n ? boost::optional<uint64_t>(*n) : boost::none;
  }
  // Beast's parser, made for a head the scanner does not read (or before any head, for a request
  // refused before its first byte was read).
  Parser& beastParser() const;
  size_t putBody(boost::asio::const_buffer data);

  uint32_t headerLimit_;
  std::optional<uint64_t> bodyLimit_;
  bool eager_ = false;
  mutable std::optional<Parser> beast_;
  // A plain head, and its body.
  bool plain_ = false;
  PlainHead head_;
  std::string body_;
  uint64_t left_ = 0;
};

}  // namespace platform::httpx
