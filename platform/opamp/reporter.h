// The process-wide reporter of a component package that reports to the managing agent through
// OpAMP custom messages: instances register their data with it (each holding a reference), an
// instance configures it with the extension and the report interval, and a report thread sends
// the collected data as one custom message of the package's capability per interval. The last
// release forgets it, so the next registration starts over with a new, empty registry.
//
// A package describes its reporter with a traits type:
//   struct Traits {
//     using Registry = ...;  // where instances register, and what a report collects
//     using Data = ...;      // what one instance registers
//     static std::shared_ptr<Registry> newRegistry();
//     static Error registerData(Registry&, const std::string& id, Data);
//     static Result<std::string> payload(Registry&, const Labels& extraLabels);  // the message
//     static const ReporterTexts texts;
//   };
// and keeps one never-destroyed PackageReporter<Traits>. Each instance holds its part in it with a
// ReporterReference<Traits>.
#pragma once

#include <absl/time/time.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/component/component.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/log/log.h"
#include "platform/opamp/custom_messages.h"
#include "platform/task/periodic_task.h"

namespace platform::opamp {

using Labels = std::map<std::string, std::string>;

// The package's capability, message type and texts.
struct ReporterTexts {
  std::string_view capability;      // e.g. "com.tessaline.measurements.v1"
  std::string_view messageType;     // e.g. "reportMeasurements"
  std::string_view registerFailed;  // warn when an instance's data cannot be registered
  std::string_view reportFailed;    // error when a report fails
  std::string_view sendFailed;      // prefix of a send error
};

// The extension `id` of the host as a custom-message registry. Errors:
// "opamp extension %q does not exist", "extension %q is not an custom message registry".
Result<std::shared_ptr<CustomMessageRegistry>> getCustomCapabilityRegistry(
    component::ComponentHost& host, const component::ComponentID& id);

// Sends `payload` as a message of `messageType`. While the handler answers MessagePending, waits
// for the earlier message to go out and sends the same payload again. A stop request ends that
// wait and drops the payload (errReportStopped). Other errors come back as they are.
Error sendWhenFree(CustomMessageHandler& handler, const std::string& messageType,
                   const std::string& payload, std::stop_token stop);
extern const Error errReportStopped;  // "report stopped before it was sent"

template <class Traits>
class PackageReporter {
 public:
  using Registry = typename Traits::Registry;
  using Data = typename Traits::Data;

  // Takes a reference (making the reporter when there is none) and registers `data` under `id`;
  // a refused registration is logged at warn level and the reference stays taken. Memory refused
  // on the way leaves no reference taken and no reporter made halfway: the reporter is made whole
  // before it is kept, and the reference taken once the registration has returned.
  void registerInstance(const log::Logger& logger, const std::string& id, Data data) {
    std::lock_guard lock(mu_);
    sweepLocked();
    if (!reporter_) {
      auto made = std::make_shared<State>();
      made->registry = Traits::newRegistry();
      reporter_ = std::move(made);
    }
    Error e = Traits::registerData(*reporter_->registry, id, std::move(data));
    ++reporter_->refs;
    if (e) logger.warn(Traits::texts.registerFailed, {log::err(e)});
  }

  // Points the reporter at the extension `extension` of `host` with a new interval and labels,
  // restarting its report thread; the instance that configures last wins. An interval that is not
  // positive leaves the reporter without a thread. Without a reporter (every reference released
  // meanwhile) there is nothing to configure.
  Error configure(component::ComponentHost& host, const log::Logger& logger,
                  const component::ComponentID& extension, absl::Duration interval,
                  Labels extraLabels) {
    auto registry = getCustomCapabilityRegistry(host, extension);
    if (!registry.ok()) return registry.error();
    std::lock_guard lock(mu_);
    if (!reporter_) return {};
    State& s = *reporter_;
    stopLocked(s);
    s.logger = logger;
    s.capRegistry = std::move(*registry);
    s.interval = interval;
    s.extraLabels = std::move(extraLabels);
    return startLocked(s);
  }

  // Drops one reference. The last one forgets the reporter and stops its report thread, waiting
  // for it at most until `ctx` is done: then the context's error comes back and the capability
  // stays registered with the extension.
  Error release(const RequestContext& ctx) {
    std::lock_guard lock(mu_);
    if (!reporter_) return {};
    if (--reporter_->refs > 0) return {};
    std::shared_ptr<State> s = std::move(reporter_);
    if (!s->handler) return {};
    if (!s->thread.stop(ctx)) {
      // The thread ends by itself at its next wait; it is joined once it has.
      lingering_.push_back(std::move(s));
      Error e = ctx.err();
      return e ? e : errors::make("report thread did not stop");
    }
    s->handler->Unregister();
    return {};
  }

  // Views for diagnostics and tests.
  int refs() const {
    std::lock_guard lock(mu_);
    return reporter_ ? reporter_->refs : 0;
  }
  bool sending() const {
    std::lock_guard lock(mu_);
    return reporter_ && reporter_->handler != nullptr;
  }
  std::shared_ptr<Registry> registry() const {
    std::lock_guard lock(mu_);
    return reporter_ ? reporter_->registry : nullptr;
  }

 private:
  struct State {
    std::shared_ptr<Registry> registry;
    int refs = 0;
    log::Logger logger;
    std::shared_ptr<CustomMessageRegistry> capRegistry;
    std::shared_ptr<CustomMessageHandler> handler;  // present exactly while the thread runs
    absl::Duration interval = absl::ZeroDuration();
    Labels extraLabels;
    task::PeriodicTask thread;
  };

  void stopLocked(State& s) {
    if (!s.handler) return;
    s.thread.stop();
    s.handler->Unregister();
    s.handler.reset();
  }

  Error startLocked(State& s) {
    if (!s.capRegistry || s.interval <= absl::ZeroDuration()) return {};
    auto handler = s.capRegistry->Register(std::string(Traits::texts.capability));
    if (!handler.ok()) return errors::wrap("register custom capability", handler.error());
    s.handler = std::move(*handler);
    // The thread reads only what it captures here, so that it never races a later configuration
    // and can outlive a reporter forgotten by a release that stopped waiting for it.
    Error e =
        s.thread.start(s.interval, [registry = s.registry, labels = s.extraLabels,
                                    handler = s.handler, logger = s.logger](std::stop_token stop) {
          Error err = report(*registry, labels, *handler, stop);
          if (err && !stop.stop_requested())
            logger.error(Traits::texts.reportFailed, {log::err(err)});
        });
    if (e) {
      s.handler->Unregister();
      s.handler.reset();
    }
    return e;
  }

  static Error report(Registry& registry, const Labels& labels, CustomMessageHandler& handler,
                      const std::stop_token& stop) {
    auto payload = Traits::payload(registry, labels);
    if (!payload.ok()) return payload.error();
    Error e = sendWhenFree(handler, std::string(Traits::texts.messageType), *payload, stop);
    if (e && !errors::is(e, errReportStopped)) return errors::wrap(Traits::texts.sendFailed, e);
    return e;
  }

  // Joins the threads of forgotten reporters that have ended since.
  void sweepLocked() {
    std::erase_if(lingering_, [](const std::shared_ptr<State>& s) {
      if (!s->thread.finished()) return false;
      s->thread.stop();
      return true;
    });
  }

  mutable std::mutex mu_;  // serialises registration, configuration and release
  std::shared_ptr<State> reporter_;
  std::vector<std::shared_ptr<State>> lingering_;
};

// What an instance with global settings configures its package reporter with.
struct ReportSettings {
  absl::Duration interval;
  Labels extraLabels;
};

// One instance's reference on its package reporter: taken at the instance's start, given back by
// its shutdown. A start and a shutdown of one instance may run on different requests' threads at
// once: the reference is taken only before the shutdown and given back only by it.
template <class Traits>
class ReporterReference {
 public:
  using Data = typename Traits::Data;

  explicit ReporterReference(PackageReporter<Traits>& reporter) : reporter_(reporter) {}

  // The start of an instance with the OpAMP extension `extension`: takes the reference and
  // registers `data` under `id` (not once the instance is shut down). With `global` settings it
  // then configures the reporter with them; without, it only checks that the extension offers the
  // custom-message registry.
  Error start(component::ComponentHost& host, const log::Logger& logger,
              const component::ComponentID& extension, const std::string& id, Data data,
              std::optional<ReportSettings> global) {
    if (take(logger, id, std::move(data)) && global) {
      return reporter_.configure(host, logger, extension, global->interval,
                                 std::move(global->extraLabels));
    }
    auto registry = getCustomCapabilityRegistry(host, extension);
    return registry.ok() ? Error() : registry.error();
  }

  // Marks the instance shut down: no reference is taken after this. False when it was already.
  bool close() {
    std::lock_guard lock(mu_);
    return !std::exchange(closed_, true);
  }

  // After close(): gives the reference back when one was taken, once.
  Error release(const RequestContext& ctx) {
    {
      std::lock_guard lock(mu_);
      if (!std::exchange(held_, false)) return {};
    }
    return reporter_.release(ctx);
  }

 private:
  bool take(const log::Logger& logger, const std::string& id, Data data) {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    reporter_.registerInstance(logger, id, std::move(data));
    held_ = true;
    return true;
  }

  PackageReporter<Traits>& reporter_;
  std::mutex mu_;
  bool held_ = false;    // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace platform::opamp
