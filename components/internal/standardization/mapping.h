// What the standardization processors (asim_standardization, ocsf_standardization) share about
// their event mappings: the field rows (`from` expression, `to` target, `default` value), the
// checks of a mapping's filter and field rows, their compilation, and the choice of the mapping
// that applies to a record (the first whose filter takes it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/pkg/expr/expression.h"
#include "platform/confmap/decode.h"
#include "platform/errors/errors.h"
#include "platform/pdata/dynamic_value.h"

namespace morvex::components::standardization {

using platform::Error;
using platform::Result;
using platform::pdata::DynamicValue;

// One field row of an event mapping.
struct FieldMapping {
  std::string From;      // value expression over the record; empty: none
  std::string To;        // where the value goes (a column, a dotted path)
  DynamicValue Default;  // taken when From is empty, yields null or fails; null when unset

  static const platform::confmap::Fields<FieldMapping>& configFields() {
    static const platform::confmap::Fields<FieldMapping> fields{
        {"from", &FieldMapping::From, "From",
         platform::confmap::Doc{"Value expression over the record (expression language); empty: "
                                "none, the default is taken."}},
        {"to", &FieldMapping::To, "To",
         platform::confmap::Doc{
             "Where the value goes: a column of the table, or a dotted path in the event."}},
        {"default", &FieldMapping::Default, "Default",
         platform::confmap::Doc{
             "The value taken when `from` is empty, yields null or fails; null when unset."}},
    };
    return fields;
  }
};

// The configuration check of a mapping's filter text (`at` names the mapping): an empty filter
// passes; one that does not compile gives "<at>: invalid filter expression: <cause>".
Error validateFilter(const std::string& filter, const std::string& at);

// A further check of a field row's `to`, run right after "to is required"; `fieldAt` names the row.
using ToCheck = std::function<Error(const std::string& fieldAt, const FieldMapping& field)>;

// The configuration check of a mapping's field rows (`at` names the mapping, each row is
// "<at>.field_mappings[<j>]"), the first failure of the first failing row: "<row>: to is required",
// then `checkTo`'s, "<row>: must have either from or default set", "<row>: invalid from
// expression: <cause>".
Error validateFieldMappings(const std::vector<FieldMapping>& fields, const std::string& at,
                            const ToCheck& checkTo = {});

// Compiles a filter text (none when empty); a compile error is wrapped as "<context>: <cause>".
Result<std::optional<expr::Expression>> compileFilter(const std::string& filter,
                                                      const std::string& context);

// Compiles a field row's `from` (none when empty); a compile error is wrapped as
// "<context>: <cause>".
Result<std::optional<expr::Expression>> compileFrom(const std::string& from,
                                                    const std::string& context);

// The mapping that applies to a record: the first of `mappings` whose compiled `filter` takes it
// (a mapping without one takes every record); null when none does.
template <class Mapping>
const Mapping* firstMatching(const std::vector<Mapping>& mappings,
                             const expr::Environment& record) {
  for (const auto& m : mappings) {
    if (!m.filter || m.filter->MatchRecord(record)) return &m;
  }
  return nullptr;
}

}  // namespace morvex::components::standardization
