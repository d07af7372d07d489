// The span processor. For each selected span, in this order:
//   - from_attributes: when every listed attribute is present, the name becomes their values'
//     texts joined by the separator;
//   - to_attributes: each rule whose pattern matches the name sets one text attribute per named
//     group and replaces the group's part of the name by "{group}" (unless keep_original_name);
//     later rules see the new name; break_after_match stops after the first matching rule;
//   - status: the code ("Ok", "Error", "Unset") is set; the message is the description for "Error"
//     and empty otherwise.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <vector>

#include "platform/component/component.h"
#include "platform/processors/span/config.h"

namespace platform::processors::span {

extern const Error errMissingRequiredField;
extern const Error errIncorrectStatusCode;
extern const Error errIncorrectStatusDescription;

class spanProcessor {
 public:
  static Result<std::shared_ptr<spanProcessor>> create(const Config& cfg);

  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

 private:
  struct Rule {
    std::shared_ptr<const re2::RE2> re;
    std::vector<std::string> groupNames;  // by group index; "" for an unnamed group
  };

  void fromAttributes(pdata::Span& span) const;
  void toAttributes(pdata::Span& span, const RequestContext& ctx) const;
  void setStatus(pdata::Span& span) const;

  Config cfg_;
  shared::SkipExpr skip_;
  std::vector<Rule> rules_;
};

}  // namespace platform::processors::span
