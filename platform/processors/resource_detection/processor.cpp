#include "platform/processors/resource_detection/processor.h"

#include <absl/strings/ascii.h>

#include <algorithm>

namespace platform::processors::resource_detection {

std::string mergeSchemaURL(std::string_view current, std::string_view detected) {
  return std::string(current.empty() ? detected : current);
}

Result<std::shared_ptr<resourceDetectionProcessor>> resourceDetectionProcessor::create(
    const Config& cfg, log::Logger logger) {
  auto p = std::make_shared<resourceDetectionProcessor>();
  for (const auto& key : cfg.detectors) {
    const std::string name(absl::StripAsciiWhitespace(key));
    const auto& names = detectorNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      return errors::make("invalid detector key: " + name);
    }
    auto d = makeDetector(name, cfg, logger);
    if (!d.ok()) return errors::wrap("failed creating detector type \"" + name + "\"", d.error());
    p->detectors_.push_back(std::move(*d));
  }
  p->allowed_ = cfg.attributes;
  p->timeout_ = cfg.timeout;
  p->override_ = cfg.override;
  return p;
}

Error resourceDetectionProcessor::start(const RequestContext& ctx, component::ComponentHost&) {
  Detected merged;
  pdata::AttributeMap into(merged.resource->mutable_attributes());
  for (auto& d : detectors_) {
    auto found = d->detect(timeout_ > absl::ZeroDuration() ? ctx.withTimeout(timeout_) : ctx);
    if (!found.ok()) return found.error();
    merged.schemaUrl = mergeSchemaURL(merged.schemaUrl, found->schemaUrl);
    for (const auto& kv : found->resource->attributes()) {
      if (into.get(kv.key()) == nullptr) into.putCopy(kv.key(), kv.value());
    }
  }
  if (!allowed_.empty()) {
    into.removeIf([&](const pdata::KeyValue& kv) {
      return std::find(allowed_.begin(), allowed_.end(), kv.key()) == allowed_.end();
    });
  }
  detected_ = std::move(merged);
  return {};
}

}  // namespace platform::processors::resource_detection
