#include "platform/processors/shared/ottl_groups.h"

#include <absl/strings/ascii.h>

namespace platform::processors::shared {

using ottl::ContextKind;

Result<ottl::ErrorMode> errorModeOf(std::string_view text, ottl::ErrorMode fallback) {
  if (text.empty()) return fallback;
  return ottl::parseErrorMode(text);
}

ottl::IgnoredErrorSink warnSink(const log::Logger& logger) {
  return [logger](const std::string& text, const Error& err) {
    logger.warn("failed to execute OTTL", {log::err(err), log::str("statement", text)});
  };
}

const std::vector<ContextKind>& signalContexts(component::Signal signal) {
  static const std::vector<ContextKind> logs = {ContextKind::Resource, ContextKind::Scope,
                                                ContextKind::Log};
  static const std::vector<ContextKind> metrics = {ContextKind::Resource, ContextKind::Scope,
                                                   ContextKind::Metric, ContextKind::DataPoint};
  static const std::vector<ContextKind> traces = {ContextKind::Resource, ContextKind::Scope,
                                                  ContextKind::Span, ContextKind::SpanEvent};
  switch (signal) {
    case component::Signal::Logs:
      return logs;
    case component::Signal::Metrics:
      return metrics;
    case component::Signal::Traces:
      return traces;
  }
  return logs;
}

Result<ContextKind> namedContext(std::string_view name, component::Signal signal) {
  const std::string lower = absl::AsciiStrToLower(std::string(name));
  auto kind = ottl::contextFromName(lower);
  if (kind) {
    for (ContextKind k : signalContexts(signal)) {
      if (k == *kind) return k;
    }
  }
  return errors::make("unknown context " + lower);
}

Result<ContextKind> inferredContext(const std::vector<std::string>& statements,
                                    const std::vector<std::string>& conditions,
                                    component::Signal signal, const ParserFor& parsers) {
  const auto& all = signalContexts(signal);
  std::optional<Error> first;
  for (size_t i = 2; i < all.size(); ++i) {
    const ottl::Parser& p = parsers(all[i]);
    Error failed;
    for (const auto& s : statements) {
      auto st = p.parseStatement(s);
      if (!st.ok()) {
        failed = st.error();
        break;
      }
    }
    if (failed.ok()) {
      for (const auto& c : conditions) {
        auto cond = p.parseCondition(c);
        if (!cond.ok()) {
          failed = cond.error();
          break;
        }
      }
    }
    if (failed.ok()) return all[i];
    if (!first) first = failed;
  }
  return *first;
}

}  // namespace platform::processors::shared
