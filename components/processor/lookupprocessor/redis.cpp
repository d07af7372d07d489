#include "components/processor/lookupprocessor/redis.h"

#include "platform/json/document.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;
namespace json = platform::json;
namespace log = platform::log;
using redisclient::Reply;

bool isWrongTypeErr(const Error& err) { return err && err.text().starts_with("WRONGTYPE"); }

RedisSource::RedisSource(std::shared_ptr<redisclient::Client> client, std::string keyPrefix,
                         absl::Duration lookupBudget, log::Logger logger,
                         std::shared_ptr<const Clock> clock)
    : client(std::move(client)),
      keyPrefix(std::move(keyPrefix)),
      lookupBudget(lookupBudget <= absl::ZeroDuration() ? absl::Seconds(5) : lookupBudget),
      logger(logger),
      avail(logger, "redis", std::move(clock)) {}

Result<std::shared_ptr<RedisSource>> NewRedisSource(const RedisConfig& cfg, log::Logger logger,
                                                    std::shared_ptr<const Clock> clock) {
  redisclient::Options o;
  o.address = cfg.Address;
  o.username = cfg.Username;
  o.password = cfg.Password;
  o.db = cfg.DB;
  o.dialTimeout = cfg.DialTimeout <= absl::ZeroDuration() ? absl::Seconds(2) : cfg.DialTimeout;
  o.tls = cfg.TLS;
  logger = logger.with({log::str("address", cfg.Address)});
  auto client = redisclient::Client::make(std::move(o));
  if (!client.ok()) return client.error();
  auto src = std::make_shared<RedisSource>(*client, cfg.KeyPrefix, cfg.LookupTimeout, logger,
                                           std::move(clock));
  auto pong =
      (*client)->command(RequestContext::background().withTimeout(absl::Seconds(2)), {"PING"});
  if (!pong.ok()) {
    src->avail.startDown();
    logger.warn(
        "redis unreachable at startup; collector continues and records pass through un-enriched "
        "until redis is reachable",
        {log::err(pong.error())});
  } else {
    logger.info("redis source ready");
  }
  return src;
}

Error RedisSource::Close() {
  client->close();
  return {};
}

namespace {

// The text of a JSON object of string values (a null value reads as empty).
Result<FieldMapPtr> parseStringObject(std::string_view text) {
  auto doc = json::parseWholeDocument(text);
  if (!doc.ok()) return doc.error();
  if (doc->isNull()) return emptyFieldMap();
  if (!doc->isObject()) return errors::make("json: cannot unmarshal a non-object into the fields");
  FieldMap fields;
  for (const auto& [name, value] : doc->members) {
    if (value.isNull()) {
      fields.emplace_back(name, "");
    } else if (value.kind == json::Value::Kind::String) {
      fields.emplace_back(name, value.text);
    } else {
      return errors::make("json: cannot unmarshal a non-string value of \"" + name +
                          "\" into a text");
    }
  }
  return std::make_shared<const FieldMap>(uniqueFields(std::move(fields)));
}

}  // namespace

Result<FieldMapPtr> RedisSource::Lookup(const RequestContext& ctx, const std::string& key) {
  if (avail.skip()) return errSourceUnavailable;
  const RequestContext lookupCtx = ctx.withTimeout(lookupBudget);
  const std::string redisKey = keyPrefix.empty() ? key : keyPrefix + ":" + key;
  auto hash = client->command(lookupCtx, {"HGETALL", redisKey});
  if (!hash.ok() && !isWrongTypeErr(hash.error())) {
    avail.markDown(hash.error());
    return errors::wrap("failed to execute HGETALL", hash.error());
  }
  avail.markUp();
  if (hash.ok() && hash->type == Reply::Type::Array && !hash->elements.empty()) {
    FieldMap fields;
    fields.reserve(hash->elements.size() / 2);
    for (size_t i = 0; i + 1 < hash->elements.size(); i += 2) {
      fields.emplace_back(std::move(hash->elements[i].str), std::move(hash->elements[i + 1].str));
    }
    logger.debug(
        "redis hash lookup successful",
        {log::str("key", redisKey), log::int64("fields", static_cast<int64_t>(fields.size()))});
    return std::make_shared<const FieldMap>(uniqueFields(std::move(fields)));
  }
  auto value = client->command(lookupCtx, {"GET", redisKey});
  if (value.ok() && value->type == Reply::Type::Nil) return errRedisKeyNotFound;
  if (!value.ok()) {
    avail.markDown(value.error());
    return errors::wrap("failed to execute GET", value.error());
  }
  auto fields = parseStringObject(value->str);
  if (!fields.ok()) return errors::wrap("failed to parse JSON from redis value", fields.error());
  logger.debug("redis string lookup successful", {log::str("key", redisKey)});
  return *fields;
}

}  // namespace morvex::components::lookupprocessor
