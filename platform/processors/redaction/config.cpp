#include "platform/processors/redaction/config.h"

#include <absl/strings/ascii.h>

#include "platform/strings/regexp_syntax.h"

namespace platform::processors::redaction {

Error HashFunction::unmarshalText(std::string_view text) {
  const std::string lower = absl::AsciiStrToLower(std::string(text));
  for (const char* known : {"", "md5", "sha1", "sha3", "hmac-sha256", "hmac-sha512"}) {
    if (lower == known) {
      name = lower;
      return {};
    }
  }
  return errors::make("unknown HashFunction " + std::string(text));
}

Error Config::Validate() const {
  struct List {
    const std::vector<std::string>& patterns;
    const char* what;
  };
  for (const List& l :
       {List{ignored_key_patterns, "ignore keys list"}, List{blocked_values, "block list"},
        List{blocked_key_patterns, "block keys list"}, List{allowed_values, "allow list"}}) {
    for (const auto& pattern : l.patterns) {
      if (auto re = strings::compileGoRegexp(pattern); !re.ok()) {
        return errors::make(std::string("failed to process ") + l.what +
                            ": error compiling regex in list: error parsing regexp: " +
                            re.error().text() + ": `" + pattern + "`");
      }
    }
  }
  return {};
}

}  // namespace platform::processors::redaction
