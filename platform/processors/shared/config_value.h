// Free-typed values as processors read them: configured values ("value: 123") and the text of
// telemetry values.
#pragma once

#include <memory>
#include <string>

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::processors::shared {

// The telemetry value of a configured value. Request settings carry every number as a double,
// while the configuration document a collector reads is YAML text, where a whole number such as
// 123 reads back as an integer; so a double with an integral value in the 64-bit range becomes an
// integer here, as it would have after that trip, and any other value converts as it is. The value
// is a message of its own, kept apart from any batch.
Result<std::shared_ptr<const pdata::AnyValue>> configValue(const pdata::DynamicValue& v);

// The text of a value where a processor reads any value as text: pdata::asText, except that
// doubles are written in plain decimal notation ("1000000", "0.5"), never with an exponent.
std::string valueText(const pdata::AnyValue& v);

}  // namespace platform::processors::shared
