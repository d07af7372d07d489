// The HTTP-API source: the key goes into a URL template, one request is sent (retried on transient
// failures with growing waits), and the JSON object of a 200 answer becomes the fields, member by
// member or through a mapping of attribute names to dotted paths.
#pragma once

#include <absl/time/time.h>

#include <map>
#include <memory>
#include <string>

#include "components/processor/lookupprocessor/availability.h"
#include "components/processor/lookupprocessor/config.h"
#include "components/processor/lookupprocessor/source.h"
#include "platform/json/document.h"
#include "platform/log/log.h"

namespace morvex::components::lookupprocessor {

namespace json = platform::json;

// The body snippet of a failed answer: the body when at most 256 bytes, else its first 256 bytes
// and "...(truncated)".
std::string bodySnippet(std::string_view body);

// "API returned non-retryable status %d: %s"; the API answered with a final status.
Error nonRetryableStatusError(long status, std::string_view body);
bool isNonRetryableStatusError(const Error& err);

class APISource : public LookupSource {
 public:
  Error Close() override { return {}; }
  Error Load() override { return {}; }
  Result<FieldMapPtr> Lookup(const RequestContext& ctx, const std::string& key) override;

  APISource(const APIConfig& cfg, platform::log::Logger logger, std::shared_ptr<const Clock> clock);

  std::string substituteURL(const std::string& key) const;
  FieldMap applyResponseMapping(const json::Value& object) const;

 private:
  Result<FieldMapPtr> makeRequest(const RequestContext& ctx, const std::string& url) const;

  std::string urlTemplate;
  std::string method;
  std::map<std::string, std::string> headers;
  absl::Duration timeout;
  absl::Duration lookupTimeout;
  int64_t maxRetries;
  absl::Duration initialDelay;
  int64_t retryMultiplier;
  std::map<std::string, std::string> responseMapping;
  platform::log::Logger logger;
  availability avail;
};

std::shared_ptr<APISource> NewAPISource(const APIConfig& cfg, platform::log::Logger logger,
                                        std::shared_ptr<const Clock> clock = systemClock());

// The text of a decoded value: null "", a string unchanged, true/false, a number by
// platform::strings::formatFloat(v, 'g') (Go's shortest %v), an array or object as compact JSON
// (numbers as shortest doubles).
std::string valueToString(const json::Value& v);
// Errors: "cannot navigate through non-object at '%s'", "path segment '%s' not found".
Result<std::string> extractJSONPath(const json::Value& object, std::string_view path);

}  // namespace morvex::components::lookupprocessor
