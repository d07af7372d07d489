// For tests of the bound on regular-expression searches over caller text: a text and a pattern
// over which RE2's DFA gives out, so that a search runs for seconds.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace platform::testenv {

inline constexpr const char* kSlowPattern = "[ab]*a[ab]{300}c";

// 4 MiB of random a/b after a c (so that no screen passes over it); the pattern's one match ends
// the text, so a search that runs finds it there.
inline std::string slowSearchText() {
  std::string text(size_t{4} << 20, 'a');
  std::mt19937 random(62);
  for (char& ch : text) ch = (random() & 1) != 0 ? 'a' : 'b';
  text[0] = 'c';
  text[text.size() - 301] = 'a';
  text += 'c';
  return text;
}

}  // namespace platform::testenv
