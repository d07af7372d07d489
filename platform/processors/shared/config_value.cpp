#include "platform/processors/shared/config_value.h"

#include <cmath>
#include <utility>

#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/scratch.h"
#include "platform/strings/number.h"

namespace platform::processors::shared {

Result<std::shared_ptr<const pdata::AnyValue>> configValue(const pdata::DynamicValue& v) {
  std::shared_ptr<pdata::AnyValue> out = pdata::makeShared<pdata::AnyValue>();
  if (v.isDouble()) {
    const double d = v.asDouble();
    // 2^63 is exact in a double; [-2^63, 2^63) is the int64 range.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0) {
      out->set_int_value(static_cast<int64_t>(d));
      return std::shared_ptr<const pdata::AnyValue>(std::move(out));
    }
  }
  if (Error e = pdata::fromDynamic(v, out.get())) return e;
  return std::shared_ptr<const pdata::AnyValue>(std::move(out));
}

std::string valueText(const pdata::AnyValue& v) {
  if (v.value_case() == pdata::AnyValue::kDoubleValue) {
    return strings::formatFloat(v.double_value(), 'f', -1);
  }
  return pdata::asText(v);
}

}  // namespace platform::processors::shared
