#include "components/internal/standardization/mapping.h"

namespace morvex::components::standardization {

namespace errors = platform::errors;

namespace {

// `text` compiled by `create` (none when empty); a compile error wrapped as "<context>: <cause>".
Result<std::optional<expr::Expression>> compileText(
    const std::string& text, const std::string& context,
    Result<expr::Expression> (*create)(std::string_view)) {
  if (text.empty()) return std::optional<expr::Expression>();
  auto compiled = create(text);
  if (!compiled.ok()) return errors::wrap(context, compiled.error());
  return std::optional<expr::Expression>(std::move(*compiled));
}

}  // namespace

Error validateFilter(const std::string& filter, const std::string& at) {
  if (filter.empty()) return {};
  auto compiled = expr::CreateBoolExpression(filter);
  if (!compiled.ok()) return errors::wrap(at + ": invalid filter expression", compiled.error());
  return {};
}

Error validateFieldMappings(const std::vector<FieldMapping>& fields, const std::string& at,
                            const ToCheck& checkTo) {
  for (size_t j = 0; j < fields.size(); ++j) {
    const FieldMapping& f = fields[j];
    const std::string fat = at + ".field_mappings[" + std::to_string(j) + "]";
    if (f.To.empty()) return errors::make(fat + ": to is required");
    if (checkTo) {
      if (Error e = checkTo(fat, f)) return e;
    }
    if (f.From.empty() && f.Default.isNull()) {
      return errors::make(fat + ": must have either from or default set");
    }
    if (f.From.empty()) continue;
    auto from = expr::CreateValueExpression(f.From);
    if (!from.ok()) return errors::wrap(fat + ": invalid from expression", from.error());
  }
  return {};
}

Result<std::optional<expr::Expression>> compileFilter(const std::string& filter,
                                                      const std::string& context) {
  return compileText(filter, context, expr::CreateBoolExpression);
}

Result<std::optional<expr::Expression>> compileFrom(const std::string& from,
                                                    const std::string& context) {
  return compileText(from, context, expr::CreateValueExpression);
}

}  // namespace morvex::components::standardization
