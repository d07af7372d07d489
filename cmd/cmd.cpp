#include "cmd/cmd.h"

#include <absl/strings/str_cat.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "api/server.h"
#include "components/internal/amqfilter/amqfilter.h"
#include "internal/metrics/metrics.h"
#include "internal/trace/trace.h"
#include "otelcomponent/factory.h"
#include "platform/memory/budget.h"
#include "platform/memory/process_limit.h"
#include "platform/strings/duration.h"
#include "platform/strings/format.h"
#include "platform/strings/number.h"
#include "version/version.h"

namespace morvex::cmd {

namespace errors = platform::errors;
namespace log = platform::log;
using platform::RequestContext;

namespace {

constexpr const char* kShort = "Starts the Tessaline Morvex server";
constexpr const char* kVersionShort = "Retrieves the version of the agent";
constexpr absl::Duration kShutdownDeadline = absl::Seconds(5);

struct FlagInfo {
  const char* name;
  const char* type;  // "" for booleans
  const char* help;
  std::string defaultText;
};

std::vector<FlagInfo> flagTable() {
  const Flags d;
  auto q = [](const std::string& s) { return platform::strings::quote(s); };
  return {
      {"host", "string", "host address", q(d.host)},
      {"port", "int", "Port to run server on", std::to_string(d.port)},
      {"otlp-host-port", "string", "host:port to send traces to", ""},
      {"otlp-insecure", "", "use insecure grpc connection to otlp", ""},
      {"trace-sampling-rate", "float", "sampling rate for traces", "1"},
      {"log-level", "string", "log level (debug, info, warn, error)", q(d.logLevel)},
      {"metrics-enabled", "", "enable metrics collection and expose at /metrics", "true"},
      {"metrics-host", "string", "host address for metrics server", q(d.metricsHost)},
      {"metrics-port", "int", "port to expose metrics on", std::to_string(d.metricsPort)},
      {"pprof-host-port", "string", "host:port to expose pprof on", ""},
      {"tls-cert", "string", "path to TLS certificate file", ""},
      {"tls-key", "string", "path to TLS private key file", ""},
      {"tls-ca", "string", "path to TLS CA certificate file for mutual TLS", ""},
      {"memory-limit", "int",
       "bytes the requests in flight may hold together (0: 75% of the memory the process may have)",
       "0"},
      {"max-connections-per-address", "int",
       "connections open at once from one client address (0: no cap)",
       std::to_string(d.maxConnectionsPerAddress)},
      {"request-timeout", "duration",
       "time the processing of one request may take (0 for no limit)",
       platform::strings::formatDuration(d.requestTimeout)},
  };
}

// A sampling rate must be a number; CLI11 reads "nan" as one.
std::string checkRate(const std::string& text) {
  if (std::isnan(std::strtod(text.c_str(), nullptr))) return "not a number";
  return "";
}

// A request timeout is a duration of zero or more.
std::string checkTimeout(const std::string& text) {
  auto d = platform::strings::parseDuration(text);
  if (!d.ok()) return d.error().text();
  if (*d < absl::ZeroDuration()) return "must not be negative";
  return "";
}

// Where the signals and the serving thread meet the main thread.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool signalled = false;            // guarded by mu
  std::optional<Error> serveResult;  // guarded by mu
};

// Waits for SIGINT and SIGTERM for the rest of the process: the first one cancels `ctx` and wakes
// the main thread, later ones are absorbed.
void startSignalThread(std::shared_ptr<Waiter> waiter, RequestContext ctx) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked in this thread too, so that threads made from here on inherit the mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, waiter = std::move(waiter), ctx = std::move(ctx)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      {
        std::lock_guard lock(waiter->mu);
        waiter->signalled = true;
      }
      waiter->cv.notify_all();
      ctx.cancel();
    }
  }).detach();
}

}  // namespace

Command::Command() : app_(std::make_unique<CLI::App>(kShort, "kvj")) {
  CLI::App& app = *app_;
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--host", flags_.host, "host address");
  app.add_option("--port", flags_.port, "Port to run server on");
  app.add_option("--otlp-host-port", flags_.otlpHostPort, "host:port to send traces to");
  app.add_flag("--otlp-insecure", flags_.otlpInsecure, "use insecure grpc connection to otlp");
  app.add_option("--trace-sampling-rate", flags_.traceSamplingRate, "sampling rate for traces")
      ->check(CLI::Validator(checkRate, "", ""));
  app.add_option("--log-level", flags_.logLevel, "log level (debug, info, warn, error)");
  app.add_flag("--metrics-enabled", flags_.metricsEnabled,
               "enable metrics collection and expose at /metrics");
  app.add_option("--metrics-host", flags_.metricsHost, "host address for metrics server");
  app.add_option("--metrics-port", flags_.metricsPort, "port to expose metrics on");
  app.add_option("--pprof-host-port", flags_.pprofHostPort, "host:port to expose pprof on");
  app.add_option("--tls-cert", flags_.tlsCertFile, "path to TLS certificate file");
  app.add_option("--tls-key", flags_.tlsKeyFile, "path to TLS private key file");
  app.add_option("--tls-ca", flags_.tlsCAFile, "path to TLS CA certificate file for mutual TLS");
  app.add_option("--memory-limit", flags_.memoryLimit,
                 "bytes the requests in flight may hold together (0: 75% of the memory the process "
                 "may have)");
  app.add_option("--max-connections-per-address", flags_.maxConnectionsPerAddress,
                 "connections open at once from one client address (0: no cap)")
      ->check(CLI::NonNegativeNumber);
  app.add_option_function<std::string>(
         "--request-timeout",
         [this](const std::string& text) {
           flags_.requestTimeout = *platform::strings::parseDuration(text);
         },
         "time the processing of one request may take (0 for no limit)")
      ->check(CLI::Validator(checkTimeout, "", ""));
  version_ = app.add_subcommand("version", kVersionShort);
}

Command::Outcome Command::parse(const std::vector<std::string>& args) {
  // "--name=" sets an option to the empty text; the parser would take it for a missing value.
  std::vector<std::string> normalized;
  bool rest = false;
  for (const std::string& a : args) {
    if (!rest && a == "--") rest = true;
    if (!rest && a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=') {
      const std::string name = a.substr(0, a.size() - 1);
      const CLI::Option* opt = app_->get_option_no_throw(name);
      if (opt && opt->get_expected_min() > 0) {
        normalized.push_back(name);
        normalized.emplace_back();
        continue;
      }
      // A boolean flag needs a value after "=".
      if (opt) return {Action::Fail, "Could not convert: " + name + " = \"\""};
    }
    normalized.push_back(a);
  }
  std::reverse(normalized.begin(), normalized.end());
  try {
    app_->parse(normalized);
  } catch (const CLI::CallForHelp&) {
    return {Action::Help, usage()};
  } catch (const CLI::CallForAllHelp&) {
    return {Action::Help, usage()};
  } catch (const CLI::ParseError& e) {
    return {Action::Fail, e.what()};
  }
  if (version_->parsed()) return {Action::Version, ""};
  return {Action::Run, ""};
}

bool Command::flagSet(std::string_view name) const {
  const CLI::Option* opt = app_->get_option_no_throw("--" + std::string(name));
  return opt && opt->count() > 0;
}

std::string Command::usage() const {
  std::string out =
      absl::StrCat(kShort, "\n\nUsage:\n  kvj [flags]\n  kvj [command]\n\n",
                   "Available Commands:\n  version     ", kVersionShort, "\n\nFlags:\n");
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("  -h, --help", "help for kvj");
  for (const FlagInfo& f : flagTable()) {
    std::string left = absl::StrCat("      --", f.name);
    if (*f.type) absl::StrAppend(&left, " ", f.type);
    std::string right = f.help;
    if (!f.defaultText.empty()) absl::StrAppend(&right, " (default ", f.defaultText, ")");
    rows.emplace_back(std::move(left), std::move(right));
  }
  size_t width = 0;
  for (const auto& [left, right] : rows) width = std::max(width, left.size());
  for (const auto& [left, right] : rows) {
    absl::StrAppend(&out, left, std::string(width - left.size() + 3, ' '), right, "\n");
  }
  absl::StrAppend(&out, "\nUse \"kvj [command] --help\" for more information about a command.\n");
  return out;
}

std::string stringFlagOrEnv(const Command& cmd, std::string_view flag, const char* envName) {
  if (cmd.flagSet(flag)) {
    const Flags& f = cmd.flags();
    if (flag == "tls-cert") return f.tlsCertFile;
    if (flag == "tls-key") return f.tlsKeyFile;
    if (flag == "tls-ca") return f.tlsCAFile;
  }
  const char* v = std::getenv(envName);
  return v ? std::string(v) : std::string();
}

log::Level parseLogLevel(std::string_view level) {
  if (level == "debug") return log::Level::Debug;
  if (level == "info") return log::Level::Info;
  if (level == "error") return log::Level::Error;
  return log::Level::Warn;
}

Error run(const Command& cmd, const otelcomponent::Factory::FactoriesFunc& factories) {
  const Flags& f = cmd.flags();

  // SIGINT and SIGTERM cancel this context and wake the wait below.
  auto waiter = std::make_shared<Waiter>();
  const RequestContext signalCtx = RequestContext::background().withCancel();
  startSignalThread(waiter, signalCtx);
  // The shutdown deadline must work even when no thread can be made by then.
  RequestContext::startDeadlineWatcher();

  // The start-up logger always writes at info, the main logger at the chosen level.
  const log::Logger startupLogger = log::Logger::create(log::Level::Info, log::stdoutSink());
  const log::Logger logger = log::Logger::create(parseLogLevel(f.logLevel), log::stdoutSink());

  // The processor factories every request builds its pipeline from.
  auto factory = otelcomponent::Factory::NewFactory(logger, factories);
  if (!factory.ok()) {
    logger.error("Error creating factory", {log::err(factory.error())});
    return errors::wrap("create factory", factory.error());
  }

  // The memory all threat-indicator filters of the process may reserve together, in bytes.
  if (const char* budget = std::getenv("TESSALINE_MORVEX_FILTER_MEMORY_BUDGET");
      budget != nullptr && *budget != '\0') {
    const auto bytes = platform::strings::parseInt(budget);
    if (!bytes || *bytes < 0) {
      return errors::make(std::string("invalid TESSALINE_MORVEX_FILTER_MEMORY_BUDGET ") +
                          platform::strings::quote(budget) + ": expected a number of bytes");
    }
    morvex::components::amqfilter::setFilterMemoryBudget(static_cast<uint64_t>(*bytes));
  }

  // The working memory one request may take, in bytes.
  if (const char* budget = std::getenv("TESSALINE_MORVEX_REQUEST_MEMORY_BUDGET");
      budget != nullptr && *budget != '\0') {
    const auto bytes = platform::strings::parseInt(budget);
    if (!bytes || *bytes <= 0) {
      return errors::make(std::string("invalid TESSALINE_MORVEX_REQUEST_MEMORY_BUDGET ") +
                          platform::strings::quote(budget) + ": expected a number of bytes");
    }
    platform::memory::setRequestBudget(static_cast<size_t>(*bytes));
  }
  // What all requests in flight may hold together.
  if (f.memoryLimit < 0) {
    return errors::make("invalid --memory-limit " + std::to_string(f.memoryLimit) +
                        ": expected a number of bytes");
  }
  if (const size_t limit = f.memoryLimit > 0 ? static_cast<size_t>(f.memoryLimit)
                                                  : platform::memory::defaultProcessLimit();
      limit > 0) {
    platform::memory::setProcessLimit(limit);
  }

  // TLS files (from flags or the environment) and the profiling address become server options.
  const std::string cert = stringFlagOrEnv(cmd, "tls-cert", "TESSALINE_MORVEX_TLS_CERT");
  const std::string key = stringFlagOrEnv(cmd, "tls-key", "TESSALINE_MORVEX_TLS_KEY");
  const std::string ca = stringFlagOrEnv(cmd, "tls-ca", "TESSALINE_MORVEX_TLS_CA");
  if (cert.empty() != key.empty()) {
    return errors::make("both --tls-cert and --tls-key must be provided to enable TLS");
  }
  if (!ca.empty() && cert.empty()) {
    return errors::make("--tls-ca requires --tls-cert and --tls-key to be provided");
  }
  std::vector<api::ServerOption> options{api::WithRequestTimeout(f.requestTimeout)};
  if (!cert.empty() && !key.empty()) {
    options.push_back(api::WithTLS(cert, key));
    if (!ca.empty()) options.push_back(api::WithMutualTLS(ca));
  }
  options.push_back(
      api::WithMaxConnectionsPerAddress(static_cast<size_t>(f.maxConnectionsPerAddress)));
  if (!f.pprofHostPort.empty()) {
    auto split = platform::strings::splitHostPort(f.pprofHostPort);
    if (!split.ok()) return errors::wrap("invalid pprof endpoint", split.error());
    options.push_back(api::WithPprof(f.pprofHostPort));
  }

  // The API server, from the flags and those options.
  auto created = api::NewServer(f.host, f.port, *factory, logger, options);
  if (!created.ok()) {
    logger.error("Error creating server", {log::err(created.error())});
    return errors::wrap("create server", created.error());
  }
  std::shared_ptr<api::Server> server = std::move(*created);

  // Serving runs on a thread of its own; its result wakes the wait below.
  const std::string url =
      absl::StrCat(server->TLSEnabled() ? "https" : "http", "://", f.host, ":", f.port);
  std::thread([server, waiter, logger, url] {
    logger.info(absl::StrCat("Hosting server at ", platform::strings::quote(url)));
    Error err = server->Serve();
    {
      std::lock_guard lock(waiter->mu);
      waiter->serveResult = std::move(err);
    }
    waiter->cv.notify_all();
  }).detach();

  // Span export and the metrics provider.
  auto tracer =
      internal::trace::NewTracer(signalCtx, f.otlpHostPort, f.otlpInsecure, f.traceSamplingRate);
  if (!tracer.ok()) {
    logger.error("Error creating tracer", {log::err(tracer.error())});
    return errors::wrap("create tracer", tracer.error());
  }
  auto provider =
      internal::metrics::NewProvider(signalCtx, f.metricsEnabled, f.metricsHost, f.metricsPort);
  if (!provider.ok()) {
    logger.error("Error creating metrics provider", {log::err(provider.error())});
    return errors::wrap("create metrics provider", provider.error());
  }

  // Runs until a signal arrives or serving fails.
  startupLogger.info("Morvex started", {log::str("host", f.host), log::int64("port", f.port)});
  bool signalled = false;
  Error serveErr;
  {
    std::unique_lock lock(waiter->mu);
    waiter->cv.wait(lock, [&] { return waiter->signalled || waiter->serveResult.has_value(); });
    signalled = waiter->signalled;
    if (!signalled) serveErr = *waiter->serveResult;
  }

  // Every shutdown step shares one fresh deadline.
  const RequestContext shutdownCtx = RequestContext::background().withTimeout(kShutdownDeadline);
  auto shutdownTelemetry = [&] {
    if (Error err = (*tracer)->Shutdown(shutdownCtx)) {
      logger.error("tracer shutdown error", {log::err(err)});
    }
    if (Error err = (*provider)->Shutdown(shutdownCtx)) {
      logger.error("metrics provider shutdown error", {log::err(err)});
    }
  };
  if (signalled) {
    if (Error err = server->Shutdown(shutdownCtx)) {
      logger.error("server shutdown error", {log::err(err)});
    }
    shutdownTelemetry();
    shutdownCtx.cancel();
    startupLogger.info("Morvex stopped");
    return {};
  }
  logger.error("Server error", {log::err(serveErr)});
  // Spans and samples still held are not lost on this path either.
  shutdownTelemetry();
  shutdownCtx.cancel();
  return errors::wrap("server error", serveErr);
}

int Execute(int argc, char** argv, const otelcomponent::Factory::FactoriesFunc& factories) {
  Command cmd;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Command::Outcome outcome = cmd.parse(args);
  switch (outcome.action) {
    case Command::Action::Help:
      std::cout << outcome.message << std::flush;
      return 0;
    case Command::Action::Fail:
      std::cerr << "Error: " << outcome.message << "\n" << cmd.usage() << std::flush;
      return 1;
    case Command::Action::Version:
      std::cerr << version::GetVersionString() << "\n" << std::flush;
      return 0;
    case Command::Action::Run:
      break;
  }
  if (Error err = run(cmd, factories)) {
    std::cerr << "Error: " << err.text() << "\n" << cmd.usage() << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace morvex::cmd
