#include "platform/processors/span/processor.h"

#include "platform/pdata/attributes.h"
#include "platform/processors/shared/config_value.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::processors::span {

const Error errMissingRequiredField = errors::make(
    "error creating \"span\" processor: either \"from_attributes\" or \"to_attributes\" must be "
    "specified in \"name:\" or \"setStatus\" must be specified");
const Error errIncorrectStatusCode = errors::make("status code is set incorrectly");
const Error errIncorrectStatusDescription = errors::make("status description is set incorrectly");

Result<std::shared_ptr<spanProcessor>> spanProcessor::create(const Config& cfg) {
  if (!cfg.name.from_attributes && !cfg.name.to_attributes && !cfg.status) {
    return errMissingRequiredField;
  }
  auto p = std::shared_ptr<spanProcessor>(new spanProcessor());
  p->cfg_ = cfg;
  auto skip = shared::SkipExpr::create(cfg.include, cfg.exclude, shared::MatchTarget::Spans);
  if (!skip.ok()) return skip.error();
  p->skip_ = std::move(*skip);
  if (cfg.name.to_attributes) {
    for (const auto& pattern : cfg.name.to_attributes->rules) {
      auto re = platform::strings::compileGoRegexp(pattern);
      if (!re.ok()) return errors::make("invalid regexp pattern " + pattern);
      Rule rule{std::move(*re), {}};
      rule.groupNames.assign(rule.re->NumberOfCapturingGroups() + 1, "");
      for (const auto& [index, name] : rule.re->CapturingGroupNames()) {
        rule.groupNames[index] = name;
      }
      p->rules_.push_back(std::move(rule));
    }
  }
  if (cfg.status) {
    const std::string& code = cfg.status->code;
    if (code != "Ok" && code != "Error" && code != "Unset") return errIncorrectStatusCode;
    if (!cfg.status->description.empty() && code != "Error") return errIncorrectStatusDescription;
  }
  return p;
}

Result<pdata::TracesData> spanProcessor::processTraces(const RequestContext& ctx,
                                                       pdata::TracesData td) const {
  for (auto& rs : *td->mutable_resource_spans()) {
    for (auto& ss : *rs.mutable_scope_spans()) {
      for (auto& span : *ss.mutable_spans()) {
        if (!skip_.empty() && skip_.skipSpan(rs.resource(), ss.scope(), span, &ctx)) continue;
        fromAttributes(span);
        toAttributes(span, ctx);
        setStatus(span);
      }
    }
  }
  return td;
}

void spanProcessor::fromAttributes(pdata::Span& span) const {
  if (!cfg_.name.from_attributes || cfg_.name.from_attributes->empty()) return;
  std::string name;
  bool first = true;
  for (const auto& key : *cfg_.name.from_attributes) {
    const pdata::AnyValue* v = pdata::getAttribute(span.attributes(), key);
    if (v == nullptr) return;
    if (!first) name += cfg_.name.separator;
    first = false;
    name += shared::valueText(*v);
  }
  span.set_name(std::move(name));
}

void spanProcessor::toAttributes(pdata::Span& span, const RequestContext& ctx) const {
  if (rules_.empty()) return;
  for (const auto& rule : rules_) {
    // A search too long for the request's deadline ends the request instead.
    if (!strings::checkSearch(&ctx, *rule.re, span.name().size()).ok()) return;
    const std::string old(span.name());
    const int n = rule.re->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> groups(n);
    if (!strings::match(*rule.re, old, 0, old.size(), re2::RE2::UNANCHORED, groups.data(), n))
      continue;
    pdata::AttributeMap attrs(span.mutable_attributes());
    std::string renamed;
    size_t at = 0;
    for (int i = 1; i < n; ++i) {
      if (groups[i].data() == nullptr || rule.groupNames[i].empty()) continue;
      const size_t begin = groups[i].data() - old.data();
      attrs.putStr(rule.groupNames[i], std::string_view(groups[i].data(), groups[i].size()));
      if (begin < at) continue;  // a group nested in one already replaced
      renamed.append(old, at, begin - at);
      renamed += "{" + rule.groupNames[i] + "}";
      at = begin + groups[i].size();
    }
    renamed.append(old, at, std::string::npos);
    if (!cfg_.name.to_attributes->keep_original_name) span.set_name(renamed);
    if (cfg_.name.to_attributes->break_after_match) break;
  }
}

void spanProcessor::setStatus(pdata::Span& span) const {
  if (!cfg_.status) return;
  pdata::Status* status = span.mutable_status();
  if (cfg_.status->code == "Error") {
    status->set_code(pdata::Status::STATUS_CODE_ERROR);
    status->set_message(cfg_.status->description);
  } else {
    status->set_code(cfg_.status->code == "Ok" ? pdata::Status::STATUS_CODE_OK
                                               : pdata::Status::STATUS_CODE_UNSET);
    status->set_message("");
  }
}

}  // namespace platform::processors::span
