// Semantic versions: an optional "v", one or more dot-separated numbers (any count; a missing
// number counts as 0, so "1.2" equals "1.2.0.0"),
// an optional pre-release after "-" and optional build metadata after "+". Versions compare by
// their numbers, then a pre-release sorts below its release and pre-releases compare identifier by
// identifier (numbers numerically and below words, a shorter list first); build metadata is not
// compared. Each version keeps the text it was parsed from.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::semver {

// The error for a text that is not a semantic version.
inline const Error errInvalidVersion = errors::make("invalid semantic version");

class Version {
 public:
  static Result<Version> parse(std::string_view text);

  // The i-th number (0 when the version has fewer).
  uint64_t number(size_t i) const { return i < numbers_.size() ? numbers_[i] : 0; }
  uint64_t major() const { return number(0); }
  uint64_t minor() const { return number(1); }
  uint64_t patch() const { return number(2); }
  const std::vector<uint64_t>& numbers() const { return numbers_; }
  const std::string& prerelease() const { return prerelease_; }
  const std::string& metadata() const { return metadata_; }
  // The text the version was parsed from.
  const std::string& original() const { return original_; }

  // Negative, zero or positive as this version is below, equal to or above `o`.
  int compare(const Version& o) const;
  friend bool operator==(const Version& a, const Version& b) { return a.compare(b) == 0; }
  friend std::strong_ordering operator<=>(const Version& a, const Version& b) {
    return a.compare(b) <=> 0;
  }

 private:
  Version() = default;
  std::vector<uint64_t> numbers_;
  std::string prerelease_;
  std::string metadata_;
  std::string original_;
};

}  // namespace platform::semver
