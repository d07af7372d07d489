// Describing faults for standard error (internal to this package).
#pragma once

#include <exception>
#include <string>

namespace platform::httpx::fault {

// "panic: <what()>" (or the kind of the exception) and a stack trace of the calling thread, one
// frame per line.
std::string report(std::exception_ptr ep);

}  // namespace platform::httpx::fault
