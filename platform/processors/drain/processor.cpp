#include "platform/processors/drain/processor.h"

#include "platform/component/identity.h"
#include "platform/pdata/attributes.h"
#include "platform/strings/format.h"

namespace platform::processors::drain {

namespace {

bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

// The text Drain reads from a record: the body's, or with bodyField the text of that top-level
// key of a map body (the whole body when the body is no map or lacks the key). A text value is
// read where it lies; other values are written into `buf`.
std::string_view bodyText(const pdata::LogRecord& r, const std::string& bodyField,
                          std::string& buf) {
  const pdata::AnyValue* v = &r.body();
  if (!bodyField.empty() && v->value_case() == pdata::AnyValue::kKvlistValue) {
    if (const pdata::AnyValue* f = pdata::getAttribute(v->kvlist_value().values(), bodyField)) {
      v = f;
    }
  }
  if (v->value_case() == pdata::AnyValue::kStringValue) return v->string_value();
  buf = pdata::asText(*v);
  return buf;
}

// How many records are trained on between two looks at the request (besides those the tree's
// searches take).
constexpr size_t kRecordsPerCheck = 256;

}  // namespace

Error drainProcessor::seed(const RequestContext& ctx) {
  for (const auto* lines : {&cfg_.seed_templates, &cfg_.seed_logs}) {
    for (const auto& line : *lines) {
      if (blank(line)) continue;
      auto tmpl = tree_->train(line, ctx);
      if (!tmpl.ok()) return tmpl.error();
    }
  }
  return {};
}

Error drainProcessor::start(const RequestContext& ctx, component::ComponentHost& host) {
  if (cfg_.storage && !cfg_.storage->empty()) {
    auto id = component::ComponentID::parse(*cfg_.storage);
    if (!id.ok()) return errors::wrap("failed to get storage client", id.error());
    const auto extensions = host.GetExtensions();
    if (!extensions.contains(*id)) {
      return errors::wrap(
          "failed to get storage client",
          errors::make("storage extension " + strings::quote(id->str()) + " not found"));
    }
    // No host of this service offers a storage extension, so the lookup above always fails.
    return errors::wrap(
        "failed to get storage client",
        errors::make("extension " + strings::quote(id->str()) + " is not a storage extension"));
  }
  return seed(ctx);
}

Result<pdata::LogsData> drainProcessor::processLogs(const RequestContext& ctx, pdata::LogsData ld) {
  const auto minClusters = static_cast<size_t>(std::max<int64_t>(cfg_.warmup_min_clusters, 0));
  std::string buf;
  size_t records = 0;
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& r : *sl.mutable_log_records()) {
        if (++records % kRecordsPerCheck == 0) {
          if (Error done = ctx.err()) return done;
        }
        const std::string_view text = bodyText(r, cfg_.body_field, buf);
        if (blank(text)) continue;
        auto tmpl = tree_->train(text, ctx);
        if (!tmpl.ok()) return tmpl.error();
        if (!warmedUp_ && tree_->clusterCount() >= minClusters) warmedUp_ = true;
        if (!warmedUp_) continue;
        pdata::AttributeMap(r.mutable_attributes()).putStr(cfg_.template_attribute, *tmpl);
      }
    }
  }
  return ld;
}

}  // namespace platform::processors::drain
