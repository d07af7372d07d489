#include "platform/processors/shared/every_signal.h"

namespace platform::processors::shared {

Error everySignalError(component::Signal signal, const Error& own,
                       const std::function<Error(component::Signal)>& check,
                       const std::function<bool(component::Signal)>& hasAny,
                       const std::vector<std::string>& extra) {
  std::vector<std::string> failed;
  for (component::Signal s :
       {component::Signal::Traces, component::Signal::Metrics, component::Signal::Logs}) {
    Error e = s == signal ? own : hasAny(s) ? check(s) : Error{};
    if (e) failed.push_back(e.text());
  }
  failed.insert(failed.end(), extra.begin(), extra.end());
  if (failed.size() == 1 && own) return own;
  if (failed.empty()) return {};
  std::string joined = failed.front();
  for (size_t i = 1; i < failed.size(); ++i) joined.append("; ").append(failed[i]);
  return errors::make(std::move(joined));
}

}  // namespace platform::processors::shared
