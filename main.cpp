// The entry of the service: the command line's entry runs everything and ends the process.
#include "cmd/cmd.h"
#include "internal/factories/factories.h"

int main(int argc, char** argv) {
  morvex::cmd::Main(argc, argv, morvex::internal::factories::DefaultFactories);
}
