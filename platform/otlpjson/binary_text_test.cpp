#include "platform/otlpjson/binary_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace platform::otlpjson {
namespace {

TEST(BinaryText, Hex) {
  std::string out;
  appendHex(out, std::string("\x00\x0f\xf0\xff\x5b", 5));
  EXPECT_EQ(out, "000ff0ff5b");

  char buf[4];
  ASSERT_TRUE(decodeHex("0aFf5B00", buf));
  EXPECT_EQ(std::string(buf, 4), std::string("\x0a\xff\x5b\x00", 4));
  for (const char* bad : {"0", "0g", "g0", " 0", "0x", "zz", "-1"}) {
    EXPECT_FALSE(decodeHex(bad, buf)) << bad;
  }
}

// Ids are long enough to be read 16 digits at a time: every byte value, in either case, and every
// character that is not a digit, at every place of the text.
TEST(BinaryText, HexOfIdLengths) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (const size_t n : {8u, 16u, 20u, 128u}) {
    for (size_t from = 0; from + n <= bytes.size(); from += 7) {
      std::string hex;
      appendHex(hex, bytes.substr(from, n));
      for (const bool upper : {false, true}) {
        std::string text = hex;
        if (upper) {
          for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        std::string got(n, '\0');
        ASSERT_TRUE(decodeHex(text, got.data())) << text;
        EXPECT_EQ(got, bytes.substr(from, n)) << text;
      }
    }
  }
  const std::string good = "0123456789abcdefABCDEF0123456789";
  std::string out(16, '\0');
  for (size_t at = 0; at < good.size(); ++at) {
    for (const int bad : std::initializer_list<int>{0, '/', ':', '@', 'G', '`', 'g', ' ', 0x80,
                                                    0xB0, 0xC1, 0xE6, 0xFF}) {
      std::string text = good;
      text[at] = static_cast<char>(bad);
      EXPECT_FALSE(decodeHex(text, out.data())) << at << " " << bad;
    }
  }
}

TEST(BinaryText, Base64) {
  struct Case {
    std::string bytes, standard;
  } cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\x00\xff\xfe\xfb\xef", 5), "AP/+++8="},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    appendBase64(out, c.bytes);
    EXPECT_EQ(out, "x" + c.standard);
    std::string back;
    ASSERT_TRUE(decodeBase64(c.standard, &back)) << c.standard;
    EXPECT_EQ(back, c.bytes);
  }
  struct Lenient {
    std::string text, bytes;
  } lenient[] = {
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"AP_-", std::string("\x00\xff\xfe", 3)},
      {"AP_-__8", std::string("\x00\xff\xfe\xff\xff", 5)},
      {"AP/-", std::string("\x00\xff\xfe", 3)},  // both alphabets at once
  };
  for (const auto& c : lenient) {
    std::string back;
    ASSERT_TRUE(decodeBase64(c.text, &back)) << c.text;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
  for (const char* bad : {"Z", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9v!", "Zm 9v", "Zg=g"}) {
    std::string back;
    EXPECT_FALSE(decodeBase64(bad, &back)) << bad;
  }
}

}  // namespace
}  // namespace platform::otlpjson
