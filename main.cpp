// The entry of the service: the command line runs everything, then the process ends at once.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cmd/cmd.h"
#include "internal/factories/factories.h"

int main(int argc, char** argv) {
  // Before any thread exists: the stop signals are taken by one waiting thread only, and a peer
  // that goes away must not end the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const int status =
      morvex::cmd::Execute(argc, argv, morvex::internal::factories::DefaultFactories);

  // Connection threads may still be running after a shutdown deadline: end without running
  // static destructors under them.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
