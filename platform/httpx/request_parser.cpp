#include "platform/httpx/request_parser.h"

#include <absl/strings/ascii.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::httpx {

namespace {

// What the scanner takes of each byte: a token's characters (a method, a field's name, as the
// parser takes them), visible ASCII (a target, a value) and blanks (within a value). The parser
// takes more: a head holding anything else is its to read.
enum : uint8_t { kToken = 1, kVisible = 2, kBlank = 4, kValue = 8 /* visible or blank */ };

constexpr bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

struct CharTable {
  uint8_t of[256] = {};
  constexpr CharTable() {
    for (int c = 0; c < 256; ++c) {
      const auto u = static_cast<unsigned char>(c);
      of[c] = static_cast<uint8_t>((isTokenChar(u) ? kToken : 0) |
                                   (u > 0x20 && u < 0x7f ? kVisible : 0) |
                                   (u == ' ' || u == '\t' ? kBlank : 0) |
                                   ((u > 0x20 && u < 0x7f) || u == ' ' || u == '\t' ? kValue : 0));
    }
  }
  bool is(char c, uint8_t what) const { return (of[static_cast<unsigned char>(c)] & what) != 0; }
};
constexpr CharTable kChars;

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether `a` and `b` are one name (ASCII letters compared without regard to case).
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (absl::ascii_tolower(static_cast<unsigned char>(a[i])) !=
        absl::ascii_tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The framing rules of the Host fields, for either reader: an HTTP/1.1 request names exactly one,
// never empty and without blanks (a name or an address with an optional port).
std::pair<int, std::string> checkHosts(unsigned version, size_t hosts, std::string_view host) {
  if (version != 11) return {0, ""};
  if (hosts == 0) return {400, "missing required Host header"};
  if (hosts > 1) return {400, "too many Host headers"};
  if (host.empty() || std::any_of(host.begin(), host.end(), [](char c) { return isBlank(c); })) {
    return {400, "invalid Host header"};
  }
  return {0, ""};
}

}  // namespace

size_t scanPlainHead(std::string_view data, size_t limit, PlainHead* out) {
  // The parser refuses a head that reaches its limit: a head of half of it is surely within.
  const char* const begin = data.data();
  const char* const end = begin + std::min(data.size(), limit / 2);
  const char* p = begin;
  // The request line: a method, a target of visible ASCII, HTTP/1.0 or HTTP/1.1.
  const char* const method = p;
  while (p < end && kChars.is(*p, kToken)) ++p;
  if (p == method || p == end || *p != ' ') return 0;
  out->method.assign(method, p);
  const char* const target = ++p;
  while (p < end && kChars.is(*p, kVisible)) ++p;
  if (p == target || p == end || *p != ' ') return 0;
  out->target.assign(target, p);
  ++p;
  if (end - p < 10) return 0;
  const std::string_view version(p, 10);
  if (version == "HTTP/1.1\r\n") {
    out->version = 11;
  } else if (version == "HTTP/1.0\r\n") {
    out->version = 10;
  } else {
    return 0;
  }
  p += 10;
  // The fields, up to the empty line: a token, a colon, blanks, a value of visible ASCII and
  // blanks, CRLF.
  size_t lengths = 0;
  for (;;) {
    if (end - p < 2) return 0;
    if (p[0] == '\r' && p[1] == '\n') return static_cast<size_t>(p + 2 - begin);
    // The line's end first; then each byte of it is looked at once.
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
    if (cr == nullptr || end - cr < 2 || cr[1] != '\n') return 0;
    const char* const nameStart = p;
    while (p < cr && kChars.is(*p, kToken)) ++p;
    if (p == nameStart || p == cr || *p != ':') return 0;
    const std::string_view name(nameStart, static_cast<size_t>(p - nameStart));
    ++p;
    while (p < cr && kChars.is(*p, kBlank)) ++p;
    const char* const valueStart = p;
    uint8_t all = kValue;
    for (; p < cr; ++p) all &= kChars.of[static_cast<unsigned char>(*p)];
    if (all == 0) return 0;
    const char* valueEnd = cr;
    while (valueEnd > valueStart && kChars.is(valueEnd[-1], kBlank)) --valueEnd;
    p = cr + 2;
    const std::string_view value(valueStart, static_cast<size_t>(valueEnd - valueStart));
    // The fields that frame the message, as far as the scanner reads them (told apart by their
    // length first); the rest is the parser's.
    switch (name.size()) {
      case 4:
        if (sameName(name, "Host") && out->hosts++ == 0) out->host.assign(value);
        break;
      case 7:
        if (sameName(name, "Upgrade")) return 0;
        break;
      case 10:
      case 16:
        if (sameName(name, "Connection") || sameName(name, "Proxy-Connection")) {
          if (sameName(value, "close")) {
            out->close = true;
          } else if (sameName(value, "keep-alive")) {
            out->keepAlive = true;
          } else {
            return 0;
          }
        }
        break;
      case 14:
        if (sameName(name, "Content-Length")) {
          if (++lengths > 1 || value.empty() || value.size() > 18) return 0;
          uint64_t n = 0;
          for (const char c : value) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + static_cast<uint64_t>(c - '0');
          }
          out->length = n;
        }
        break;
      case 17:
        if (sameName(name, "Transfer-Encoding")) return 0;
        break;
      default:
        break;
    }
    out->fields.emplace(name, value);
  }
}

Parser& RequestParser::beastParser() const {
  if (beast_) return *beast_;
  beast_.emplace();
  beast_->header_limit(headerLimit_);
  beast_->body_limit(toBoost(bodyLimit_));
  beast_->eager(eager_);
  return *beast_;
}

size_t RequestParser::put(boost::asio::const_buffer data, boost::system::error_code& ec) {
  ec = {};
  if (plain_) return putBody(data);
  if (!beast_) {
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    head_.fields.reserve(8);
    if (const size_t size = scanPlainHead(text, headerLimit_, &head_); size != 0) {
      plain_ = true;
      left_ = head_.length.value_or(0);
      if (!eager_ || left_ == 0) return size;
      return size + putBody(data + size);
    }
    head_ = PlainHead();
    beastParser();
  }
  return beast_->put(data, ec);
}

// The bytes of the body in `data`, no more than its length.
size_t RequestParser::putBody(boost::asio::const_buffer data) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, data.size()));
  StringBody::reader::append(body_, boost::asio::const_buffer(data.data(), n));
  left_ -= n;
  return n;
}

bool RequestParser::keep_alive() const {
  if (!plain_) return beastParser().keep_alive();
  return head_.version >= 11 ? !head_.close : head_.keepAlive;
}

std::optional<uint64_t> RequestParser::content_length() const {
  if (plain_) return head_.length;
  const auto n = beastParser().content_length();
  return n ? std::optional<uint64_t>(*n) : std::nullopt;
}

std::optional<uint64_t> RequestParser::content_length_remaining() const {
  if (plain_) return head_.length ? std::optional<uint64_t>(left_) : std::nullopt;
  const auto n = beastParser().content_length_remaining();
  return n ? std::optional<uint64_t>(*n) : std::nullopt;
}

unsigned RequestParser::version() const {
  return plain_ ? static_cast<unsigned>(head_.version) : beastParser().get().version();
}

bool RequestParser::isHead() const {
  return plain_ ? head_.method == "HEAD" : beastParser().get().method() == bhttp::verb::head;
}

std::string RequestParser::expect() const {
  if (plain_) return headerValue(head_.fields, "Expect");
  return std::string(beastParser().get()[bhttp::field::expect]);
}

std::string RequestParser::method() const {
  return plain_ ? head_.method : std::string(beastParser().get().method_string());
}

std::string RequestParser::target() const {
  return plain_ ? head_.target : std::string(beastParser().get().target());
}

Headers RequestParser::takeFields() {
  if (plain_) return std::move(head_.fields);
  const auto& msg = beastParser().get();
  Headers fields;
  fields.reserve(static_cast<size_t>(std::distance(msg.begin(), msg.end())));
  for (const auto& f : msg) fields.emplace(f.name_string(), f.value());
  return fields;
}

std::pair<int, std::string> RequestParser::check() const {
  // The scanner reads only heads of HTTP/1.x with one Content-Length of digits at most and no
  // Transfer-Encoding.
  if (plain_) return checkHosts(version(), head_.hosts, head_.host);
  const auto& msg = beastParser().get();
  if (msg.version() / 10 != 1) return {505, "unsupported protocol version"};
  // The framing fields, counted in one pass (the first of each kept).
  size_t hosts = 0, lengths = 0, encodings = 0;
  std::string_view host, length;
  for (const auto& f : msg) {
    switch (f.name()) {
      case bhttp::field::host:
        if (hosts++ == 0) host = f.value();
        break;
      case bhttp::field::content_length:
        if (lengths++ == 0) length = f.value();
        break;
      case bhttp::field::transfer_encoding:
        ++encodings;
        break;
      default:
        break;
    }
  }
  if (auto refused = checkHosts(msg.version(), hosts, host); refused.first != 0) return refused;
  if (lengths > 1) return {400, "multiple Content-Length headers"};
  if (lengths == 1) {
    if (length.empty() || !std::all_of(length.begin(), length.end(), [](char c) {
          return absl::ascii_isdigit(static_cast<unsigned char>(c));
        })) {
      return {400, "bad Content-Length"};
    }
  }
  if (encodings == 0) return {0, ""};
  if (lengths > 0) return {400, "both Content-Length and Transfer-Encoding"};
  if (msg.version() == 10) return {400, "Transfer-Encoding in an HTTP/1.0 request"};
  std::vector<std::string> codings;
  auto [first, last] = msg.equal_range(bhttp::field::transfer_encoding);
  for (auto f = first; f != last; ++f) {
    const std::string value(f->value());
    for (absl::string_view c : absl::StrSplit(value, ',')) {
      codings.emplace_back(absl::AsciiStrToLower(absl::StripAsciiWhitespace(c)));
    }
  }
  if (codings.empty() || codings.back() != "chunked") {
    return {400, "the final transfer coding is not chunked"};
  }
  if (codings.size() > 1) {
    return {501, absl::StrCat("unsupported transfer encoding: \"",
                              std::string(msg[bhttp::field::transfer_encoding]), "\"")};
  }
  return {0, ""};
}

}  // namespace platform::httpx
