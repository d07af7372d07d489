// Time layouts written with `%` directives (the table the language documents: %Y %y %m %o %q %b
// %h %B %d %e %g %a %A %H %I %l %p %P %M %S %L %f %s %z %Z %i %j %k %w %D %x %F %T %X %r %R %c %n
// %t %%), parsed and printed with Go's rules: fixed-width numbers where the layout pads, optional
// fractional seconds after a '.' or ',' (and after %S even when the layout has none), "Z" for a
// zero offset in %z, spaces in the layout matching runs of spaces.
#pragma once

#include <absl/time/time.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::ottl {

class TimeLayout {
 public:
  // Fails for unknown directives.
  static Result<TimeLayout> compile(std::string_view format);

  // Parses `text`; times without an offset or zone name are read in `zone`. The result's zone is
  // `zone` unless the text carried an offset of its own.
  Result<std::pair<absl::Time, absl::TimeZone>> parse(std::string_view text,
                                                      absl::TimeZone zone) const;
  std::string format(absl::Time t, absl::TimeZone zone) const;

  const std::string& source() const { return source_; }

  struct Token;

 private:
  std::string source_;
  std::shared_ptr<const std::vector<Token>> tokens_;
};

}  // namespace platform::ottl
