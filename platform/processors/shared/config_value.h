// Free-typed configuration values ("value: 123") as a processor reads them.
#pragma once

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::processors::shared {

// The telemetry value of a configured value. Request settings carry every number as a double,
// while the configuration document a collector reads is YAML text, where a whole number such as
// 123 reads back as an integer; so a double with an integral value in the 64-bit range becomes an
// integer here, as it would have after that trip, and any other value converts as it is.
Result<pdata::AnyValue> configValue(const pdata::DynamicValue& v);

}  // namespace platform::processors::shared
