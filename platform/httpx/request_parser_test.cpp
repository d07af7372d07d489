#include "platform/httpx/request_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace platform::httpx {
namespace {

constexpr uint32_t kLimit = 8192;

// What a reader made of a request's bytes, fed as a connection feeds it: the head (at once, or its
// first byte before the rest, which leaves it to Beast's parser), then the body.
struct Read {
  boost::system::error_code ec;
  bool plain = false;
  bool headDone = false, done = false;
  size_t used = 0;
  std::string method, target;
  unsigned version = 0;
  std::vector<std::pair<std::string, std::string>> fields;
  bool keepAlive = false, isHead = false;
  std::optional<uint64_t> length;
  std::string body, expect;
  std::pair<int, std::string> check;
};

Read feed(std::string_view bytes, bool firstByteAlone) {
  RequestParser p(kLimit);
  Read r;
  p.eager(false);
  const auto put = [&](size_t from, size_t n) {
    return p.put(boost::asio::const_buffer(bytes.data() + from, n), r.ec);
  };
  if (firstByteAlone && !bytes.empty()) {
    r.used += put(0, 1);
    if (r.ec == bhttp::error::need_more) r.ec = {};
  }
  while (!r.ec && !p.is_header_done() && r.used < bytes.size()) {
    const size_t n = put(r.used, bytes.size() - r.used);
    r.used += n;
    if (r.ec == bhttp::error::need_more) {
      r.ec = {};
      if (n == 0) break;
    }
  }
  r.plain = p.is_header_done() && p.beast() == nullptr;
  r.headDone = p.is_header_done();
  if (r.ec || !r.headDone) return r;
  p.eager(true);
  while (!r.ec && !p.is_done() && r.used < bytes.size()) {
    const size_t n = put(r.used, bytes.size() - r.used);
    r.used += n;
    if (r.ec == bhttp::error::need_more) r.ec = {};
    if (n == 0) break;
  }
  r.done = p.is_done();
  r.method = p.method();
  r.target = p.target();
  r.version = p.version();
  r.keepAlive = p.keep_alive();
  r.isHead = p.isHead();
  r.length = p.content_length();
  r.body = p.body();
  r.expect = p.expect();
  r.check = p.check();
  for (auto& f : p.takeFields()) r.fields.push_back(f);
  return r;
}

// Every head the scanner reads, the parser reads alike: same parts, same framing, same verdict.
void expectSameAsParser(std::string_view bytes) {
  const Read scanned = feed(bytes, false);
  const Read parsed = feed(bytes, true);
  ASSERT_FALSE(parsed.plain);
  if (!scanned.plain) return;
  SCOPED_TRACE(std::string(bytes));
  EXPECT_FALSE(parsed.ec) << parsed.ec.message();
  EXPECT_TRUE(parsed.headDone);
  EXPECT_EQ(scanned.used, parsed.used);
  EXPECT_EQ(scanned.done, parsed.done);
  EXPECT_EQ(scanned.method, parsed.method);
  EXPECT_EQ(scanned.target, parsed.target);
  EXPECT_EQ(scanned.version, parsed.version);
  EXPECT_EQ(scanned.fields, parsed.fields);
  EXPECT_EQ(scanned.keepAlive, parsed.keepAlive);
  EXPECT_EQ(scanned.isHead, parsed.isHead);
  EXPECT_EQ(scanned.length, parsed.length);
  EXPECT_EQ(scanned.body, parsed.body);
  EXPECT_EQ(scanned.expect, parsed.expect);
  EXPECT_EQ(scanned.check, parsed.check);
}

const std::string kPost =
    "POST /logs?x=1 HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nContent-Type: application/json\r\n"
    "Content-Length: 5\r\n\r\n{\"a\":";

TEST(RequestParser, ReadsAPlainHeadAsTheParserDoes) {
  struct Case {
    std::string name, bytes;
    bool plain;
  };
  const std::string big(kLimit, 'v');
  const std::vector<Case> cases = {
      {"a post with a body", kPost + "1}GET / HTTP/1.1\r\n", true},
      {"HTTP/1.0 without fields", "GET / HTTP/1.0\r\n\r\n", true},
      {"HTTP/1.0 kept alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
      {"closing", "GET / HTTP/1.1\r\nHost: h\r\nconnection: close\r\n\r\n", true},
      {"HEAD, blanks around values, a repeated name",
       "HEAD /x HTTP/1.1\r\nhost:h \r\nX-A:\t a  b \t\r\nx-a: 2\r\nExpect: 100-continue\r\n\r\n",
       true},
      {"an empty value, no Host", "DELETE * HTTP/1.1\r\nX-Empty:\r\n\r\n", true},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", true},
      {"a Host with a blank", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", true},
      {"a declared length of zero", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", true},
      {"chunked", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       false},
      {"two lengths", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
       false},
      {"a length list", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1, 1\r\n\r\nx", false},
      {"a folded line", "GET / HTTP/1.1\r\nHost: h\r\nX-A: a\r\n b\r\n\r\n", false},
      {"a Connection list", "GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive, Upgrade\r\n\r\n",
       false},
      {"an upgrade", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: h2c\r\n\r\n", false},
      {"obs-text in a value", "GET / HTTP/1.1\r\nHost: h\r\nX-A: caf\xc3\xa9\r\n\r\n", false},
      {"a control in a value", "GET / HTTP/1.1\r\nHost: h\r\nX-A: a\x01\r\n\r\n", false},
      {"a bare line feed", "GET / HTTP/1.1\nHost: h\n\n", false},
      {"a blank before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", false},
      {"another version", "GET / HTTP/2.0\r\n\r\n", false},
      {"two blanks in the request line", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", false},
      {"a head not whole yet", "GET / HTTP/1.1\r\nHost: h\r\n", false},
      {"a head past half of the limit", "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + big + "\r\n\r\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(feed(c.bytes, false).plain, c.plain);
    expectSameAsParser(c.bytes);
  }
}

// Heads changed at random, byte by byte: whatever the scanner still reads, the parser reads alike.
TEST(RequestParser, TakesNoHeadTheParserWouldReadOtherwise) {
  const std::vector<std::string> seeds = {
      kPost + "1}",
      "GET /a%20b HTTP/1.0\r\nConnection: keep-alive\r\nX-Y: z\r\n\r\n",
      "PUT /p HTTP/1.1\r\nHost: h:1\r\nContent-Length: 12\r\nConnection: close\r\n\r\nhello world!",
  };
  const std::string alphabet = std::string(" \t:\r\n,;\"aZ09-/\x7f\x80\xff\x00", 19);
  std::mt19937 rng(7);
  size_t plain = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string bytes = seeds[i % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % bytes.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          bytes[at] = c;
          break;
        case 1:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          bytes.erase(at, 1);
          break;
      }
    }
    expectSameAsParser(bytes);
    if (feed(bytes, false).plain) ++plain;
    if (HasFailure()) break;
  }
  // Enough of the changed heads stay plain for the comparison to say something.
  EXPECT_GT(plain, 500u);
}

}  // namespace
}  // namespace platform::httpx
