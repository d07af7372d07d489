#include "platform/processors/shared/ottl_groups.h"

#include <absl/strings/ascii.h>

#include "platform/ottl/infer.h"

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

const std::vector<ContextKind>& signalContexts(component::Signal signal, bool exemplars) {
  static const std::vector<ContextKind> logs = {ContextKind::Resource, ContextKind::Scope,
                                                ContextKind::Log};
  static const std::vector<ContextKind> metrics = {ContextKind::Resource, ContextKind::Scope,
                                                   ContextKind::Metric, ContextKind::DataPoint};
  static const std::vector<ContextKind> metricsWithExemplars = {
      ContextKind::Resource, ContextKind::Scope, ContextKind::Metric, ContextKind::DataPoint,
      ContextKind::Exemplar};
  static const std::vector<ContextKind> traces = {ContextKind::Resource, ContextKind::Scope,
                                                  ContextKind::Span, ContextKind::SpanEvent};
  switch (signal) {
    case component::Signal::Logs:
      return logs;
    case component::Signal::Metrics:
      return exemplars ? metricsWithExemplars : metrics;
    case component::Signal::Traces:
      return traces;
  }
  return logs;
}

Result<ContextKind> namedContext(std::string_view name, const std::vector<ContextKind>& allowed) {
  const std::string lower = absl::AsciiStrToLower(std::string(name));
  auto kind = ottl::contextFromName(lower);
  if (kind) {
    for (ContextKind k : allowed) {
      if (k == *kind) return k;
    }
  }
  return errors::make("unknown context " + lower);
}

const ottl::Parser& ParserSet::operator()(ContextKind kind) {
  auto it = parsers_.find(kind);
  if (it == parsers_.end()) {
    // Tables hold each function under its own name, so making the parser cannot fail.
    auto made = ottl::Parser::make(kind, tables_(kind));
    it = parsers_.emplace(kind, std::move(*made)).first;
  }
  return it->second;
}

Result<GroupSetting> groupSetting(std::string_view context, std::string_view errorMode,
                                  const std::vector<std::string>& statements,
                                  const std::vector<std::string>& conditions,
                                  const std::vector<ContextKind>& allowed, ottl::ErrorMode fallback,
                                  ParserSet& parsers) {
  auto mode = errorModeOf(errorMode, fallback);
  if (!mode.ok()) return mode.error();
  if (!context.empty()) {
    auto kind = namedContext(context, allowed);
    if (!kind.ok()) return kind.error();
    return GroupSetting{*kind, *mode};
  }
  std::vector<ottl::ContextCandidate> offered;
  for (ContextKind k : allowed) offered.push_back({k, &parsers(k).functions()});
  auto kind = ottl::inferContext(statements, conditions, offered);
  if (!kind.ok()) return kind.error();
  return GroupSetting{*kind, *mode};
}

}  // namespace platform::processors::shared
