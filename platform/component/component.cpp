#include "platform/component/component.h"

namespace platform::component {

const Error errDataTypeIsNotSupported = errors::make("telemetry type is not supported");

}  // namespace platform::component
