// Mutations of OTLP/JSON documents for the codec's fuzz and protobuf encoding tests: a few random
// edits that change a document's bytes, its shape or its values, drawn from one random engine so
// that a seed always makes the same documents.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform::otlpjson::testing {

// Pieces that change a document's shape or its values when put anywhere in it.
inline const std::vector<std::string> kPieces = {
    "{",
    "}",
    "[",
    "]",
    ",",
    ":",
    "\"",
    "\\",
    " ",
    "null",
    "true",
    "0",
    "-1",
    "1e400",
    "\"\\u0000\"",
    "\"\\ud800\"",
    "\xff",
    "\xc3",
    "\x01",
    "{}",
    "[]",
    "\"\":",
    "18446744073709551616",
    "-9223372036854775809",
    "\"NaN\"",
    "\"key\":",
    "{\"stringValue\":\"x\"}",
    "{\"arrayValue\":{\"values\":[",
    "{\"kvlistValue\":{\"values\":[{\"key\":\"k\",\"value\":",
    "\"SEVERITY_NUMBER_FATAL\"",
    "\"SPAN_KIND_SERVER\"",
    "\"STATUS_CODE_NOPE\"",
    "\"AGGREGATION_TEMPORALITY_CUMULATIVE\"",
    "[1,\"2\",3.5]",
    "\"severityNumber\":\"SEVERITY_NUMBER_NOPE\",",
    "\"traceId\":\"0102\",",
    "\"bytesValue\":\"a=b\","};

// One to four edits of `text`, drawn from `rng`; `other` gives a piece to splice in.
inline std::string mutate(std::string text, const std::string& other, std::mt19937_64& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 8) {
      case 0:  // a byte replaced
        if (!text.empty()) text[at % text.size()] = static_cast<char>(rng());
        break;
      case 1:  // a range deleted
        text.erase(at, rng() % 16);
        break;
      case 2:  // a piece inserted
        text.insert(at, kPieces[rng() % kPieces.size()]);
        break;
      case 3:  // cut short
        text.resize(at);
        break;
      case 4: {  // a range of the other document spliced in
        const size_t from = other.empty() ? 0 : rng() % other.size();
        text.insert(at, other.substr(from, rng() % 256));
        break;
      }
      case 5: {  // a range repeated
        const size_t n = rng() % 64;
        const std::string range = text.substr(at, n);
        for (int i = static_cast<int>(rng() % 8); i >= 0; --i) text.insert(at, range);
        break;
      }
      case 6: {  // deep nesting
        const size_t depth = rng() % 300;
        text.insert(at, std::string(depth, "[{"[rng() % 2]));
        break;
      }
      case 7:  // a structural byte swapped for another
        for (size_t i = at; i < text.size(); ++i) {
          if (std::string_view("{}[],:\"").find(text[i]) != std::string_view::npos) {
            text[i] = "{}[],:\""[rng() % 7];
            break;
          }
        }
        break;
    }
  }
  return text;
}

}  // namespace platform::otlpjson::testing
