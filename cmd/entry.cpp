#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cmd/cmd.h"
#include "components/pkg/measurements/registry.h"

#ifdef MORVEX_PROFILE_GENERATE
// An instrumented build (cmake/profile.cmake) writes its counts here: the process ends below
// without the exit handlers that would.
extern "C" void __gcov_dump();
#endif

namespace morvex::cmd {

void Main(int argc, char** argv, const otelcomponent::Factory::FactoriesFunc& factories) {
  // Before any thread exists: the stop signals are taken by one waiting thread only, and a peer
  // or a reader of standard output that goes away must not end the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The session id that every throughput report of this process carries; without one the
  // process cannot start.
  int status = 1;
  if (platform::Error e = components::measurements::initSessionID()) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
  } else {
    status = Execute(argc, argv, factories);
  }

  // Connection threads may still be running after a shutdown deadline: end without running
  // static destructors under them.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#ifdef MORVEX_PROFILE_GENERATE
  __gcov_dump();
#endif
  std::_Exit(status);
}

}  // namespace morvex::cmd
