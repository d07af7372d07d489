#include "platform/otelcol/factories.h"

#include "platform/strings/format.h"

namespace platform::otelcol {

using strings::quote;

namespace {

template <class F>
Error buildMap(const std::vector<std::shared_ptr<const F>>& list,
               std::map<ComponentType, std::shared_ptr<const F>>& out) {
  for (const auto& f : list) {
    if (out.count(f->type()))
      return errors::make("duplicate component factory " + quote(f->type().str()));
    out[f->type()] = f;
    if (f->alias().empty()) continue;
    auto alias = ComponentType::make(f->alias());
    if (!alias.ok()) {
      return errors::wrap(
          "invalid alias " + quote(f->alias()) + " of component factory " + quote(f->type().str()),
          alias.error());
    }
    if (out.count(*alias)) {
      return errors::make("duplicate component factory " + quote(alias->str()) + " (alias of " +
                          quote(f->type().str()) + ")");
    }
    out[*alias] = f;
  }
  return {};
}

}  // namespace

Result<ComponentFactories> makeFactories(const ReceiverList& receivers,
                                         const ProcessorList& processors,
                                         const ExporterList& exporters) {
  ComponentFactories out;
  std::vector<Error> errs;
  if (Error e = buildMap(receivers, out.receivers)) errs.push_back(e);
  if (Error e = buildMap(processors, out.processors)) errs.push_back(e);
  if (Error e = buildMap(exporters, out.exporters)) errs.push_back(e);
  if (!errs.empty()) return errors::wrap("make factory maps", errors::join(errs, "; "));
  return out;
}

}  // namespace platform::otelcol
