// The W3C Trace Context propagator: the "traceparent" and "tracestate" headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/tracing/tracing.h"

namespace platform::tracing {

inline constexpr std::string_view kTraceparentHeader = "traceparent";
inline constexpr std::string_view kTracestateHeader = "tracestate";

// Extract puts the caller's span context (marked remote) into the context when "traceparent" is
// valid, with "tracestate" when that is valid too; inject writes both for the context's span.
class W3CTraceContextPropagator : public TextMapPropagator {
 public:
  RequestContext extract(const RequestContext& ctx, const Getter& get) const override;
  void inject(const RequestContext& ctx, const Setter& set) const override;
};

// A "traceparent" value: version 00 is exactly "00-<32 hex>-<16 hex>-<2 hex>" in lower case, with
// ids that are not all zero; a later version may carry more after a "-"; version "ff" is invalid.
// Only the sampled flag is kept. None when invalid.
std::optional<SpanContext> parseTraceparent(std::string_view value);

// A "tracestate" value: at most 32 comma-separated "key=value" members with valid keys and values
// and no key twice; empty members are skipped. The members joined by ",", or none when invalid.
std::optional<std::string> parseTracestate(std::string_view value);

}  // namespace platform::tracing
