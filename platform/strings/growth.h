// Opening room in a string without writing it first.
#pragma once

#include <cstddef>
#include <string>

namespace platform::strings {

// Sets the length of `s` to `n`. The text up to the old length keeps its bytes; the bytes past it
// are not written (they hold whatever the storage held) and are the caller's to fill, so opening
// room for megabytes that are written next costs no pass over them. Beyond the capacity the
// storage grows as appending does, to at least twice what it was.
void resizeForOverwrite(std::string& s, size_t n);

}  // namespace platform::strings
