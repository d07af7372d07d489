// The creation check filter and transform share: the lists of every signal are parsed, whichever
// signal the processor is created for, and the errors of all of them answered at once.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/component/identity.h"
#include "platform/errors/errors.h"

namespace platform::processors::shared {

// The error of creating a processor for `signal` whose own creation failed with `own` (ok when it
// did not): `check` gives the error of every other signal that `hasAny` says has something to
// parse. The texts of all signals, in the order traces, metrics, logs, then `extra`, joined by
// "; " (a text two signals share stands twice); `own` alone is returned as it is; ok when nothing
// failed.
Error everySignalError(component::Signal signal, const Error& own,
                       const std::function<Error(component::Signal)>& check,
                       const std::function<bool(component::Signal)>& hasAny,
                       const std::vector<std::string>& extra);

// Creates the processor for `signal` with `create` (a signal to a Result), refused with
// everySignalError when that or any other signal's creation fails.
template <class Create>
auto createCheckingEverySignal(component::Signal signal, Create&& create,
                               const std::function<bool(component::Signal)>& hasAny,
                               const std::vector<std::string>& extra = {})
    -> decltype(create(signal)) {
  auto own = create(signal);
  auto check = [&](component::Signal s) { return create(s).error(); };
  if (Error e = everySignalError(signal, own.error(), check, hasAny, extra)) return e;
  return own;
}

}  // namespace platform::processors::shared
