// The profiling and diagnostics pages of the profiling listener: an index, the command line, a CPU
// profile, symbol look-up, a heap profile (where tcmalloc samples allocations) and the process's
// exported variables.
#pragma once

#include <string>

#include "platform/httpx/http.h"

namespace morvex::api::pprof {

// Serves, for any method:
//   /debug/pprof/              an index of the pages below
//   /debug/pprof/cmdline       the command line, one argument per line
//   /debug/pprof/profile       a CPU profile over ?seconds=N (default 30) in the profiler's
//                              format; 500 while another profile runs
//   /debug/pprof/symbol        "num_symbols: 1", then "<address>\t<symbol>" for each address of
//                              the query or the POST body ("0x1+0x2")
//   /debug/pprof/heap          a sample of the live heap, where heapProfileOffered()
//   /debug/vars                {"cmdline":[...],"memstats":{...}}
// Other names below /debug/pprof/ are answered 404 "Unknown profile", other paths 404.
platform::httpx::Handler defaultHandler();

// True when tcmalloc is the allocator and samples allocations (TCMALLOC_SAMPLE_PARAMETER > 0 at
// start).
bool heapProfileOffered();

}  // namespace morvex::api::pprof
