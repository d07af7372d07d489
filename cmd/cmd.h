// The command line: the root command "kvj", which runs the service, and its sub-command
// "version"; the start-up order, the wait for a stop signal or a serving failure, and the shutdown
// under one shared deadline.
#pragma once

#include <absl/time/time.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "otelcomponent/factory.h"
#include "platform/errors/errors.h"
#include "platform/log/log.h"

namespace morvex::cmd {

using platform::Error;

// The root command's flags with their defaults.
struct Flags {
  std::string host = "127.0.0.1";
  int64_t port = 4568;
  std::string otlpHostPort;
  bool otlpInsecure = false;
  double traceSamplingRate = 1;
  std::string logLevel = "warn";
  bool metricsEnabled = true;
  std::string metricsHost = "localhost";
  int64_t metricsPort = 8080;
  std::string pprofHostPort;
  std::string tlsCertFile;
  std::string tlsKeyFile;
  std::string tlsCAFile;
  // Bytes the requests in flight may hold together; 0: 75% of the memory the process may have.
  int64_t memoryLimit = 0;
  int64_t maxConnectionsPerAddress = 256;
  absl::Duration requestTimeout = absl::Seconds(30);  // zero: no limit
};

// The root command with its flags and the "version" sub-command.
class Command {
 public:
  Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  enum class Action { Run, Version, Help, Fail };
  struct Outcome {
    Action action = Action::Run;
    // The help text (Help) or the parser's error (Fail).
    std::string message;
  };

  // Parses the arguments (without the program name). A flag given as "--name=" is set to the empty
  // text; a flag given twice takes the last value.
  Outcome parse(const std::vector<std::string>& args);

  const Flags& flags() const { return flags_; }
  // True when the command line sets the flag (by its name without dashes), even to "".
  bool flagSet(std::string_view name) const;

  // The usage text: the command lines, the sub-command and the flags with their defaults.
  std::string usage() const;

 private:
  std::unique_ptr<CLI::App> app_;
  CLI::App* version_ = nullptr;
  Flags flags_;
};

// The flag's value when the command line sets it (even to ""), otherwise the environment
// variable's value ("" when unset).
std::string stringFlagOrEnv(const Command& cmd, std::string_view flag, const char* envName);

// "debug", "info" and "error" give their levels; any other text gives warn.
platform::log::Level parseLogLevel(std::string_view level);

// The root command's run function: starts the service, waits for SIGINT or SIGTERM (or a serving
// failure) and shuts down, with the component types `factories` makes. The caller blocks both
// signals before any thread starts (Main does).
Error run(const Command& cmd, const otelcomponent::Factory::FactoriesFunc& factories);

// Runs the command line and returns the process's exit status: 0 after a stop signal, the
// version command or help; 1 after a flag error or a failure, with "Error: <text>" and the usage
// on standard error.
int Execute(int argc, char** argv, const otelcomponent::Factory::FactoriesFunc& factories);

// The process's entry, to which main() hands its arguments (cmd/entry.cpp): before any thread
// exists it blocks SIGINT and SIGTERM, which run's waiting thread takes, and ignores SIGPIPE (a
// peer or a reader of standard output that goes away must not end the process); it makes the
// session id every throughput report carries (without one the process cannot start: its text on
// standard error, status 1), runs Execute and ends the process with its status at once, without
// running static destructors under connection threads that may outlive a shutdown deadline.
[[noreturn]] void Main(int argc, char** argv,
                       const otelcomponent::Factory::FactoriesFunc& factories);

}  // namespace morvex::cmd
