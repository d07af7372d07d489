#include "components/processor/lookupprocessor/apisource.h"

#include <absl/strings/str_replace.h>
#include <absl/time/clock.h>

#include "components/processor/lookupprocessor/url.h"
#include "platform/httpclient/httpclient.h"
#include "platform/strings/number.h"

namespace morvex::components::lookupprocessor {

namespace httpclient = platform::httpclient;

namespace errors = platform::errors;
namespace log = platform::log;

namespace {

const Error errNonRetryableStatus = errors::make("API returned non-retryable status");
constexpr size_t kMaxBodyBytes = size_t{1} << 20;

}  // namespace

std::string bodySnippet(std::string_view body) {
  if (body.size() <= 256) return std::string(body);
  return std::string(body.substr(0, 256)) + "...(truncated)";
}

Error nonRetryableStatusError(long status, std::string_view body) {
  return errors::wrapText(
      "API returned non-retryable status " + std::to_string(status) + ": " + bodySnippet(body),
      errNonRetryableStatus);
}

bool isNonRetryableStatusError(const Error& err) { return errors::is(err, errNonRetryableStatus); }

APISource::APISource(const APIConfig& cfg, log::Logger logger, std::shared_ptr<const Clock> clock)
    : urlTemplate(cfg.URL),
      method(cfg.Method.empty() ? "GET" : cfg.Method),
      headers(cfg.Headers),
      timeout(cfg.Timeout > absl::ZeroDuration() ? cfg.Timeout : absl::Seconds(10)),
      lookupTimeout(cfg.LookupTimeout > absl::ZeroDuration() ? cfg.LookupTimeout
                                                             : absl::Seconds(5)),
      maxRetries(cfg.MaxRetries > 0 ? cfg.MaxRetries : 3),
      initialDelay(cfg.InitialDelay > absl::ZeroDuration() ? cfg.InitialDelay
                                                           : absl::Milliseconds(100)),
      retryMultiplier(cfg.RetryMultiplier > 0 ? cfg.RetryMultiplier : 2),
      responseMapping(cfg.ResponseMapping),
      logger(logger),
      avail(logger, "api", std::move(clock)) {}

std::shared_ptr<APISource> NewAPISource(const APIConfig& cfg, log::Logger logger,
                                        std::shared_ptr<const Clock> clock) {
  return std::make_shared<APISource>(cfg, std::move(logger), std::move(clock));
}

std::string APISource::substituteURL(const std::string& key) const {
  const std::string escaped = queryEscape(key);
  std::string url = urlTemplate;
  for (const char* placeholder : {"${fieldValue}", "$fieldValue", "${key}", "$key"}) {
    url = absl::StrReplaceAll(url, {{placeholder, escaped}});
  }
  return url;
}

Result<FieldMapPtr> APISource::Lookup(const RequestContext& ctx, const std::string& key) {
  if (avail.skip()) return errSourceUnavailable;
  const std::string url = substituteURL(key);
  if (auto parsed = parseURL(url); !parsed.ok()) {
    return errors::wrap("invalid URL after substitution", parsed.error());
  }
  const RequestContext lookupCtx = ctx.withTimeout(lookupTimeout);
  absl::Duration wait = initialDelay;
  Error last;
  for (int64_t attempt = 0; attempt < maxRetries;) {
    if (attempt > 0) {
      logger.debug("retrying API request",
                   {log::int64("attempt", attempt), log::duration("delay", wait)});
      if (lookupCtx.waitUntil(absl::Now() + wait)) return lookupCtx.err();
      // Saturates instead of overflowing.
      wait = wait > absl::Hours(24 * 365) ? wait : wait * retryMultiplier;
    }
    auto result = makeRequest(lookupCtx, url);
    if (result.ok()) {
      avail.markUp();
      return *result;
    }
    if (isNonRetryableStatusError(result.error())) {
      avail.markUp();
      return result.error();
    }
    last = result.error();
    logger.debug("API request failed", {log::err(last), log::int64("attempt", attempt + 1)});
    ++attempt;
  }
  avail.markDown(last);
  return errors::wrap("API request failed after " + std::to_string(maxRetries) + " attempts", last);
}

Result<FieldMapPtr> APISource::makeRequest(const RequestContext& ctx,
                                           const std::string& url) const {
  httpclient::Request req;
  req.method = method;
  req.url = url;
  for (const auto& [name, value] : headers) {
    // A later header of the same canonical name replaces an earlier one.
    const std::string canonical = httpclient::canonicalHeaderKey(name);
    std::erase_if(req.headers, [&](const auto& h) { return h.first == canonical; });
    req.headers.emplace_back(canonical, value);
  }
  req.timeout = timeout;
  req.maxBody = kMaxBodyBytes;
  if (Error e = httpclient::checkRequest(req)) return errors::wrap("failed to create request", e);
  auto resp = httpclient::send(ctx.withTimeout(timeout), req);
  if (!resp.ok()) return errors::wrap("failed to execute request", resp.error());
  if (resp->status == 200) {
    size_t end = 0;
    auto doc = json::parseDocument(resp->body, &end);
    Error bad = doc.ok() ? json::checkDoubles(*doc) : doc.error();
    if (!bad && !json::onlyBlanks(std::string_view(resp->body).substr(end))) {
      bad = errors::make("invalid character after top-level value");
    }
    if (!bad && !doc->isObject() && !doc->isNull()) {
      bad = errors::make("json: cannot unmarshal a non-object into the answer");
    }
    if (bad) return errors::wrap("failed to parse JSON response", bad);
    if (doc->isNull()) return emptyFieldMap();
    if (!responseMapping.empty()) {
      return std::make_shared<const FieldMap>(applyResponseMapping(*doc));
    }
    FieldMap fields;
    for (const auto& [name, value] : doc->members) fields.emplace_back(name, valueToString(value));
    return std::make_shared<const FieldMap>(uniqueFields(std::move(fields)));
  }
  if (resp->status >= 500 || resp->status == 408 || resp->status == 429) {
    return errors::make("API returned status " + std::to_string(resp->status) + ": " +
                        bodySnippet(resp->body));
  }
  return nonRetryableStatusError(resp->status, resp->body);
}

FieldMap APISource::applyResponseMapping(const json::Value& object) const {
  FieldMap out;
  for (const auto& [attr, path] : responseMapping) {
    auto text = extractJSONPath(object, path);
    if (!text.ok()) {
      logger.debug("failed to extract JSON path", {log::str("path", path), log::err(text.error())});
      continue;
    }
    out.emplace_back(attr, std::move(*text));
  }
  return out;
}

Result<std::string> extractJSONPath(const json::Value& object, std::string_view path) {
  const json::Value* current = &object;
  size_t start = 0;
  for (;;) {
    const size_t dot = path.find('.', start);
    const std::string segment(
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!current->isObject()) {
      return errors::make("cannot navigate through non-object at '" + segment + "'");
    }
    current = current->member(segment);
    if (current == nullptr) return errors::make("path segment '" + segment + "' not found");
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return valueToString(*current);
}

std::string valueToString(const json::Value& v) {
  switch (v.kind) {
    case json::Value::Kind::Null:
      return "";
    case json::Value::Kind::String:
      return v.text;
    case json::Value::Kind::Bool:
      return v.boolean ? "true" : "false";
    case json::Value::Kind::Number: {
      auto d = json::toDouble(v);
      return platform::strings::formatFloat(d.ok() ? *d : 0, 'g');
    }
    default:
      return json::compact(v, json::Numbers::Double);
  }
}

}  // namespace morvex::components::lookupprocessor
