// The attribute-action engine of the attributes and resource processors: an ordered list of
// actions applied to one attribute map.
//
//   insert   sets the key when it is absent;  update  when it is present;  upsert  always. The
//            value is `value`, or the value of the attribute `from_attribute`, or the context value
//            `from_context` (no request metadata reaches processors here, so it is never found);
//            when the source is absent `default_value` is used if given, else nothing happens.
//   delete   removes the key, and every key matching `pattern`.
//   hash     replaces the value of the key (and of every key matching `pattern`) by the lower-case
//            hex SHA-256 of its bytes: texts as they are, integers and doubles as 8 little-endian
//            bytes, booleans as one byte 1 or 0; other kinds hash to "".
//   extract  searches the text value of the key with `pattern` and sets one text attribute per
//   named
//            group of the match.
//   convert  turns the value into `converted_type` ("int", "double", "string"); a text that does
//   not
//            read as the type is left as it is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/confmap/decode.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/processors/shared/pace.h"

namespace platform::processors::shared {

struct ActionKeyValue {
  std::string key;
  pdata::DynamicValue value;
  std::string pattern;
  std::string from_attribute;
  std::string from_context;
  pdata::DynamicValue default_value;
  std::string converted_type;
  std::string action;
  static const confmap::Fields<ActionKeyValue>& configFields() {
    static const confmap::Fields<ActionKeyValue> fields{
        {"key", &ActionKeyValue::key, confmap::Doc{"The attribute the action works on."}},
        {"value", &ActionKeyValue::value,
         confmap::Doc{"The value `insert`, `update` and `upsert` write."}},
        {"pattern", &ActionKeyValue::pattern,
         confmap::Doc{"Pattern: `extract` writes its named groups as attributes; `delete` and "
                      "`hash` act on the keys it matches."}},
        {"from_attribute", &ActionKeyValue::from_attribute,
         confmap::Doc{"The attribute whose value `insert`, `update` and `upsert` write."}},
        {"from_context", &ActionKeyValue::from_context,
         confmap::Doc{"The request-metadata key whose value they write (no request metadata "
                      "reaches processors here)."}},
        {"default_value", &ActionKeyValue::default_value,
         confmap::Doc{"The value written when `from_attribute` or `from_context` has none."}},
        {"converted_type", &ActionKeyValue::converted_type,
         confmap::Doc{"What `convert` turns the value into: `int`, `double` or `string`."}},
        {"action", &ActionKeyValue::action,
         confmap::Doc{
             "`insert`, `update`, `upsert`, `delete`, `hash`, `extract` or `convert` (any case)."}},
    };
    return fields;
  }
};

class AttrProc {
 public:
  // Checks and compiles the actions (action names in any case).
  static Result<AttrProc> create(const std::vector<ActionKeyValue>& actions);

  // Applies the actions in order. A value copied into `attrs` is taken from the request's
  // working-memory budget; one that does not fit is left out, and the budget keeps the refusal
  // the request fails with. A pattern's search too long for the deadline of `request` is not run
  // (strings::checkSearch): the request is ended then, and its action left undone. Each action
  // looks through the attributes: that work (the caller's actions times the attributes of each
  // of its records) is weighed on `pace` when given, and the actions stop with the request's
  // error once it is done.
  Error process(pdata::AttributeMap attrs, const RequestContext* request = nullptr,
                Pace* pace = nullptr) const;

  struct Action;

 private:
  std::vector<std::shared_ptr<const Action>> actions_;
};

}  // namespace platform::processors::shared
