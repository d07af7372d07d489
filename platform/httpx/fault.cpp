#include "platform/httpx/fault.h"

#include <absl/strings/str_cat.h>
#include <execinfo.h>

#include <cstdlib>

namespace platform::httpx::fault {

std::string report(std::exception_ptr ep) {
  std::string what = "unknown exception";
  try {
    if (ep) std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::string out = absl::StrCat("panic: ", what, "\n");
  void* frames[64];
  const int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    absl::StrAppend(&out, "  ", names ? names[i] : "?", "\n");
  }
  std::free(names);
  return out;
}

}  // namespace platform::httpx::fault
