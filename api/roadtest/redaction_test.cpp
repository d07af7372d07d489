// The redaction processor through the service's transform road.
#include "api/roadtest/cases.h"
#include "platform/processors/redaction/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::redaction::NewFactory>;

std::string chain(const std::string& params) {
  return R"([{"type":"redaction","params":)" + params + "}]";
}

std::string span(const std::string& attrs) {
  return R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":"s","attributes":)" + attrs +
         "}]}]}]}";
}

std::string str(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"stringValue":")" + v + R"("}})";
}
std::string num(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"intValue":")" + v + R"("}})";
}
std::string map(const std::string& k, const std::string& values) {
  return R"({"key":")" + k + R"(","value":{"kvlistValue":{"values":)" + values + "}}}";
}
std::string list(const std::string& k, const std::string& values) {
  return R"({"key":")" + k + R"(","value":{"arrayValue":{"values":)" + values + "}}}";
}

// A span with a name and a kind (2 server, 3 client, 1 internal).
std::string namedSpan(const std::string& name, int kind, const std::string& attrs) {
  return R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":")" + name + R"(","kind":)" +
         std::to_string(kind) + R"(,"attributes":)" + attrs + "}]}]}]}";
}

// One log record with a body and attributes.
std::string logRecord(const std::string& body, const std::string& attrs) {
  return R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":)" + body + R"(,"attributes":)" +
         attrs + "}]}]}]}";
}

TEST(RedactionRoad, KeysValuesAndSummary) {
  const std::string in = "[" + str("group", "temporary") + "," + num("id", "5") + "," +
                         str("name", "placeholder") + "," + str("credit_card", "4111111111111111") +
                         "," + str("safe_attribute", "4111111111111112") + "]";
  expectCases<traceAPI>(
      road(),
      {
          {"the default removes every attribute", chain("{}"), span(in), span("[]")},
          {"only allowed keys stay; ignored keys pass",
           chain(R"({"allowed_keys":["group","id","name"],"ignored_keys":["safe_attribute"]})"),
           span(in),
           span("[" + str("group", "temporary") + "," + num("id", "5") + "," +
                str("name", "placeholder") + "," + str("safe_attribute", "4111111111111112") +
                "]")},
          {"blocked values are masked where they match, with the info summary",
           chain(R"({"allow_all_keys":true,"ignored_key_patterns":["^safe_"],)"
                 R"("blocked_values":["4[0-9]{12}(?:[0-9]{3})?"],"summary":"info"})"),
           span("[" + str("credit_card", "card 4111111111111111 end") + "," +
                str("safe_attribute", "4111111111111112") + "]"),
           span("[" + str("credit_card", "card **** end") + "," +
                str("safe_attribute", "4111111111111112") + "," +
                num("redaction.masked.count", "1") + "," + num("redaction.ignored.count", "1") +
                "]")},
          {"debug summary lists the sorted keys",
           chain(
               R"({"allowed_keys":["name","credit_card"],"blocked_values":["4[0-9]{15}"],"summary":"debug"})"),
           span(in),
           span("[" + str("name", "placeholder") + "," + str("credit_card", "****") + "," +
                str("redaction.redacted.keys", "group,id,safe_attribute") + "," +
                num("redaction.redacted.count", "3") + "," +
                str("redaction.masked.keys", "credit_card") + "," +
                num("redaction.masked.count", "1") + "]")},
          {"allowed values win over blocked values",
           chain(R"({"allow_all_keys":true,"blocked_values":["mycompany\\.com"],)"
                 R"("allowed_values":["^support@"]})"),
           span("[" + str("a", "support@mycompany.com") + "," + str("b", "bob@mycompany.com") +
                "]"),
           span("[" + str("a", "support@mycompany.com") + "," + str("b", "bob@****") + "]")},
          {"blocked key patterns mask the whole value",
           chain(R"({"allow_all_keys":true,"blocked_key_patterns":[".*token.*"]})"),
           span("[" + str("api_token", "abc") + "," + str("other", "abc") + "]"),
           span("[" + str("api_token", "****") + "," + str("other", "abc") + "]")},
          {"non-text values only with redact_all_types",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["^4[0-9]{15}$"],"redact_all_types":true})"),
           span("[" + num("card", "4111111111111111") + "]"),
           span("[" + str("card", "****") + "]")},
          {"non-text values are left without redact_all_types",
           chain(R"({"allow_all_keys":true,"blocked_values":["^4[0-9]{15}$"]})"),
           span("[" + num("card", "4111111111111111") + "]"),
           span("[" + num("card", "4111111111111111") + "]")},
          {"md5 of the blocked match",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["4[0-9]{15}"],"hash_function":"md5"})"),
           span("[" + str("c", "x4111111111111111") + "]"),
           span("[" + str("c", "x5910f4ea0062a0e29afd3dccc741e3ce") + "]")},
          {"sha3 of the blocked match",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["4[0-9]{15}"],"hash_function":"sha3"})"),
           span("[" + str("c", "4111111111111111") + "]"),
           span("[" + str("c", "6099154214406cce6105a4688ab66533d3a55d1d7dd393cbccf22b487a22d922") +
                "]")},
          {"a masking string of one's own",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["secret"],"masking_string":"[gone]"})"),
           span("[" + str("c", "a secret b secret") + "]"),
           span("[" + str("c", "a [gone] b [gone]") + "]")},
          {"blocked values apply in order, each to what the ones before it left",
           chain(R"({"allow_all_keys":true,"blocked_values":["secret","\\[gone\\]-x","[0-9]{3}"],)"
                 R"("masking_string":"[gone]"})"),
           span("[" + str("after", "secret-x 123") + "," + str("third", "id 456") + "," +
                str("none", "plain") + "," + str("first", "a secret") + "]"),
           span("[" + str("after", "[gone] [gone]") + "," + str("third", "id [gone]") + "," +
                str("none", "plain") + "," + str("first", "a [gone]") + "]")},
          {"an unknown hash function", chain(R"({"hash_function":"crc32"})"), span("[]"), 400,
           "unknown HashFunction crc32"},
          {"an hmac key too short", chain(R"({"hash_function":"hmac-sha256","hmac_key":"short"})"),
           span("[]"), 400, "hmac_key must be at least 32 bytes"},
          {"a pattern that does not compile", chain(R"({"blocked_values":["("]})"), span("[]"), 400,
           "failed to process block list"},
      });
}

TEST(RedactionRoad, LogBodiesAndDataPoints) {
  expectCases<logsAPI>(
      road(),
      {
          {"a text body is masked, a map body allow-listed",
           chain(
               R"({"allowed_keys":["user"],"blocked_values":["\\d{4}-\\d{4}"],"summary":"info"})"),
           R"({"resourceLogs":[{"resource":{"attributes":[)" + str("host", "h") +
               R"(]},"scopeLogs":[{"logRecords":[{"body":{"stringValue":"card 1234-5678"}},)"
               R"({"body":{"kvlistValue":{"values":[)" +
               str("user", "1111-2222") + "," + str("pw", "x") + "]}}}]}]}]}",
           R"({"resourceLogs":[{"resource":{"attributes":[)" +
               num("redaction.redacted.count", "1") +
               R"(]},"scopeLogs":[{"logRecords":[{"body":{"stringValue":"card ****"},"attributes":[)" +
               num("redaction.body.masked.count", "1") +
               R"(]},{"body":{"kvlistValue":{"values":[)" + str("user", "****") +
               R"(]}},"attributes":[)" + num("redaction.body.redacted.count", "1") + "," +
               num("redaction.body.masked.count", "1") + "]}]}]}]}"},
      });
  expectCases<metricsAPI>(
      road(),
      {
          {"a statement on a data point",
           chain(R"({"allow_all_keys":true,"db_sanitizer":{"sql":{"enabled":true,)"
                 R"("attributes":["db.statement"]}}})"),
           R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"request","gauge":{"dataPoints":[{"asInt":"1","attributes":[)" +
               str("db.system", "mysql") + "," +
               str("db.statement", "SELECT id FROM accounts WHERE id = 42") + "]}]}}]}]}]}",
           R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"request","gauge":{"dataPoints":[{"asInt":"1","attributes":[)" +
               str("db.system", "mysql") + "," +
               str("db.statement", "SELECT id FROM accounts WHERE id = ?") + "]}]}}]}]}]}"},
          {"data point attributes", chain(R"({"allowed_keys":["k"]})"),
           R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","sum":{"dataPoints":[{"asInt":"1","attributes":[)" +
               str("k", "v") + "," + str("x", "y") + "]}]}}]}]}]}",
           R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","sum":{"dataPoints":[{"asInt":"1","attributes":[)" +
               str("k", "v") + "]}]}}]}]}]}"},
      });
}

// The published examples: precedence of ignored keys, allowed keys, allowed values, blocked key
// patterns and blocked values, and the summary each writes.
TEST(RedactionRoad, PublishedSummaries) {
  expectCases<traceAPI>(
      road(),
      {
          {"debug summary with md5 hashes",
           chain(R"j({"allowed_keys":["id","group","name","group.id","member (id)","token_some",)j"
                 R"("api_key_some","email"],"blocked_values":["4[0-9]{12}(?:[0-9]{3})?"],)"
                 R"("hash_function":"md5","ignored_keys":["safe_attribute"],)"
                 R"("ignored_key_patterns":["safeRE_attribute.*"],)"
                 R"("blocked_key_patterns":[".*token.*",".*api_key.*"],"summary":"debug"})"),
           span("[" + num("id", "5") + "," + str("group.id", "some.valid.id") + "," +
                str("member (id)", "some other valid id") + "," +
                str("name", "placeholder 4111111111111111") + "," +
                str("safe_attribute", "harmless 4111111111111112") + "," +
                str("safeRE_attribute_id", "safe id") + "," +
                str("safeRE_attribute_source", "safe source") + "," +
                str("credit_card", "4111111111111111") + "," + str("token_some", "tokenize") + "," +
                str("api_key_some", "apinize") + "," + str("email", "user@mycompany.com") + "]"),
           span("[" + num("id", "5") + "," + str("group.id", "some.valid.id") + "," +
                str("member (id)", "some other valid id") + "," +
                str("name", "placeholder 5910f4ea0062a0e29afd3dccc741e3ce") + "," +
                str("safe_attribute", "harmless 4111111111111112") + "," +
                str("safeRE_attribute_id", "safe id") + "," +
                str("safeRE_attribute_source", "safe source") + "," +
                str("token_some", "77e9ef3680c5518785ef0121d3884c3d") + "," +
                str("api_key_some", "93a699237950bde9eb9d25c7ead025f3") + "," +
                str("email", "user@mycompany.com") + "," +
                str("redaction.redacted.keys", "credit_card") + "," +
                num("redaction.redacted.count", "1") + "," +
                str("redaction.masked.keys", "api_key_some,name,token_some") + "," +
                num("redaction.masked.count", "3") + "," + num("redaction.ignored.count", "3") +
                "]")},
          {"info summary counts only values kept by allowed_values",
           chain(
               R"({"allowed_keys":["id","name","group","email"],)"
               R"("blocked_values":["4[0-9]{12}(?:[0-9]{3})?"],)"
               R"("ignored_keys":["safe_attribute"],"ignored_key_patterns":["safeRE_attribute.*"],)"
               R"("allowed_values":[".+@mycompany.com"],"summary":"info"})"),
           span("[" + num("id", "5") + "," +
                str("safe_attribute", "harmless but suspicious 4111111111111141") + "," +
                str("safeRE_attribute_id", "safe id") + "," +
                str("safeRE_attribute_source", "safe source") + "," +
                str("name", "placeholder 4111111111111111") + "," +
                str("credit_card", "4111111111111111") + "," + str("email", "user@mycompany.com") +
                "]"),
           span("[" + num("id", "5") + "," +
                str("safe_attribute", "harmless but suspicious 4111111111111141") + "," +
                str("safeRE_attribute_id", "safe id") + "," +
                str("safeRE_attribute_source", "safe source") + "," +
                str("name", "placeholder ****") + "," + str("email", "user@mycompany.com") + "," +
                num("redaction.redacted.count", "1") + "," + num("redaction.masked.count", "1") +
                "," + num("redaction.allowed.count", "1") + "," +
                num("redaction.ignored.count", "3") + "]")},
          {"allowed values are checked before blocked key patterns",
           chain(R"({"allow_all_keys":true,"blocked_key_patterns":[".*token.*",".*api_key.*"],)"
                 R"("allowed_values":[".+@mycompany.com"],"summary":"debug"})"),
           span("[" + str("token_some", "user@mycompany.com") + "," +
                str("api_key_some", "apinize") + "]"),
           span("[" + str("token_some", "user@mycompany.com") + "," + str("api_key_some", "****") +
                "," + str("redaction.masked.keys", "api_key_some") + "," +
                num("redaction.masked.count", "1") + "," +
                str("redaction.allowed.keys", "token_some") + "," +
                num("redaction.allowed.count", "1") + "]")},
          {"allowed values take precedence over blocked values",
           chain(R"({"allow_all_keys":true,"blocked_values":["mycompany.com"],)"
                 R"("allowed_values":["support.mycompany.com"]})"),
           span("[" + str("a", "support.mycompany.com") + "," + str("b", "sales.mycompany.com") +
                "]"),
           span("[" + str("a", "support.mycompany.com") + "," + str("b", "sales.****") + "]")},
      });
}

// A map body is checked at every depth, keys named by their path; the body's summary goes on the
// record's attributes.
TEST(RedactionRoad, NestedLogBodies) {
  const std::string visa = R"("blocked_values":["4[0-9]{12}(?:[0-9]{3})?"])";
  expectCases<logsAPI>(
      road(),
      {
          {"a nested key outside allowed_keys is removed",
           chain(R"({"allowed_keys":["user","name"],"summary":"debug"})"),
           logRecord(R"({"kvlistValue":{"values":[)" +
                         map("user",
                             "[" + str("password", "hunter2") + "," + str("name", "alice") + "]") +
                         "]}}",
                     "[]"),
           logRecord(R"({"kvlistValue":{"values":[)" +
                         map("user", "[" + str("name", "alice") + "]") + "]}}",
                     "[" + str("redaction.body.redacted.keys", "user.password") + "," +
                         num("redaction.body.redacted.count", "1") + "]")},
          {"lists are walked with their index in the path",
           chain(R"({"allowed_keys":["items","card","note"],"summary":"debug",)" + visa + "}"),
           logRecord(R"({"kvlistValue":{"values":[)" +
                         list("items", R"([{"kvlistValue":{"values":[)" +
                                           str("card", "4111111111111111") + "," +
                                           str("cvv", "123") + "]}}]") +
                         "," + str("note", "fine") + "]}}",
                     "[]"),
           logRecord(
               R"({"kvlistValue":{"values":[)" +
                   list("items", R"([{"kvlistValue":{"values":[)" + str("card", "****") + "]}}]") +
                   "," + str("note", "fine") + "]}}",
               "[" + str("redaction.body.redacted.keys", "items.[0].cvv") + "," +
                   num("redaction.body.redacted.count", "1") + "," +
                   str("redaction.body.masked.keys", "items.[0].card") + "," +
                   num("redaction.body.masked.count", "1") + "]")},
          {"ignored, blocked-key and allowed-value keys in a body, next to the record's own "
           "summary",
           chain(R"({"allowed_keys":["outer","token","email","host"],"ignored_keys":["safe"],)"
                 R"("blocked_key_patterns":["token"],"allowed_values":[".+@mycompany.com"],)"
                 R"("summary":"info"})"),
           logRecord(
               R"({"kvlistValue":{"values":[)" +
                   map("outer", "[" + str("token", "abc") + "," + str("email", "a@mycompany.com") +
                                    "," + str("safe", "x") + "]") +
                   "]}}",
               "[" + str("host", "h") + "," + str("drop", "d") + "]"),
           logRecord(
               R"({"kvlistValue":{"values":[)" +
                   map("outer", "[" + str("token", "****") + "," + str("email", "a@mycompany.com") +
                                    "," + str("safe", "x") + "]") +
                   "]}}",
               "[" + str("host", "h") + "," + num("redaction.redacted.count", "1") + "," +
                   num("redaction.body.masked.count", "1") + "," +
                   num("redaction.body.allowed.count", "1") + "," +
                   num("redaction.body.ignored.count", "1") + "]")},
          {"a body that is a list",
           chain(R"({"allowed_keys":["k"],"summary":"debug",)" + visa + "}"),
           logRecord(R"({"arrayValue":{"values":[{"stringValue":"4111111111111111"},)"
                     R"({"kvlistValue":{"values":[)" +
                         str("k", "v") + "," + str("x", "y") + "]}}]}}",
                     "[]"),
           logRecord(R"({"arrayValue":{"values":[{"stringValue":"****"},)"
                     R"({"kvlistValue":{"values":[)" +
                         str("k", "v") + "]}}]}}",
                     "[" + str("redaction.body.redacted.keys", "[1].x") + "," +
                         num("redaction.body.redacted.count", "1") + "," +
                         str("redaction.body.masked.keys", "[0]") + "," +
                         num("redaction.body.masked.count", "1") + "]")},
          {"a number in a body is examined as text",
           chain(R"({"allowed_keys":["n"],"summary":"info",)" + visa + "}"),
           logRecord(R"({"kvlistValue":{"values":[)" + num("n", "4111111111111111") + "]}}", "[]"),
           logRecord(R"({"kvlistValue":{"values":[)" + str("n", "****") + "]}}",
                     "[" + num("redaction.body.masked.count", "1") + "]")},
          {"an allowed text body is left without a summary",
           chain(R"({"allowed_values":["^ok"],"summary":"info",)" + visa + "}"),
           logRecord(R"({"stringValue":"ok 4111111111111111"})", "[]"),
           logRecord(R"({"stringValue":"ok 4111111111111111"})", "[]")},
      });
}

// URL clustering and query obfuscation, as in the published examples.
TEST(RedactionRoad, Sanitizers) {
  const std::string url = R"({"allow_all_keys":true,"url_sanitizer":{"enabled":true,)"
                          R"("attributes":["http.url","url"]},"summary":"debug"})";
  const std::string sql =
      R"({"allow_all_keys":true,"db_sanitizer":{"sql":{"enabled":true,"attributes":["db.statement"]},)"
      R"("redis":{"enabled":true,"attributes":["db.statement"]}}})";
  expectCases<traceAPI>(
      road(),
      {
          {"configured URL attributes are clustered", chain(url),
           namedSpan("s", 1,
                     "[" + str("http.url", "/api/users/123e4567-e89b-12d3-a456-426614174000") +
                         "," + str("url", "/api/users?id=123&name=john") + "," +
                         str("other", "/api/users/12345") + "]"),
           namedSpan("s", 1,
                     "[" + str("http.url", "/api/users/*") + "," + str("url", "/api/users") + "," +
                         str("other", "/api/users/12345") + "," +
                         str("redaction.masked.keys", "http.url,url") + "," +
                         num("redaction.masked.count", "2") + "]")},
          {"a client span name with a path is clustered", chain(url),
           namedSpan("GET /api/v1/payments/123", 3, "[]"),
           namedSpan("GET /api/v1/payments/*", 3, "[]")},
          {"a server span name keeps its query-less route", chain(url),
           namedSpan("GET /orders/123?sql=SELECT+1", 2, "[]"), namedSpan("GET /orders/*", 2, "[]")},
          {"an internal span name is left", chain(url), namedSpan("/users/123/profile", 1, "[]"),
           namedSpan("/users/123/profile", 1, "[]")},
          {"a span name matching allowed_values is left",
           chain(
               R"({"allow_all_keys":true,"allowed_values":["^GET"],"url_sanitizer":{"enabled":true}})"),
           namedSpan("GET /orders/123", 3, "[]"), namedSpan("GET /orders/123", 3, "[]")},
          {"sanitize_span_name false leaves names",
           chain(
               R"({"allow_all_keys":true,"url_sanitizer":{"enabled":true,"sanitize_span_name":false}})"),
           namedSpan("/orders/123", 3, "[]"), namedSpan("/orders/123", 3, "[]")},
          {"a SQL statement of a mysql span", chain(sql),
           namedSpan("SELECT balance FROM accounts WHERE id = 7", 3,
                     "[" + str("db.system", "mysql") + "," +
                         str("db.statement", "SELECT * FROM users WHERE id = 123") + "]"),
           namedSpan("SELECT balance FROM accounts WHERE id = ?", 3,
                     "[" + str("db.system", "mysql") + "," +
                         str("db.statement", "SELECT * FROM users WHERE id = ?") + "]")},
          {"a redis command by db.system.name", chain(sql),
           namedSpan("SET user:12345 my-secret", 3,
                     "[" + str("db.system.name", "Redis") + "," +
                         str("db.statement", "SET user:123 john") + "]"),
           namedSpan("SET user:12345 ?", 3,
                     "[" + str("db.system.name", "Redis") + "," +
                         str("db.statement", "SET user:123 ?") + "]")},
          {"without a database system nothing is obfuscated", chain(sql),
           namedSpan("SELECT count(*) FROM orders WHERE customer_id = 42", 3,
                     "[" + str("db.statement", "SELECT 1") + "]"),
           namedSpan("SELECT count(*) FROM orders WHERE customer_id = 42", 3,
                     "[" + str("db.statement", "SELECT 1") + "]")},
          {"mongo, opensearch and es queries",
           chain(R"({"allow_all_keys":true,"db_sanitizer":{"mongo":{"enabled":true},)"
                 R"("opensearch":{"enabled":true},"es":{"enabled":true}}})"),
           namedSpan(R"({\"find\":\"users\",\"filter\":{\"name\":\"john\",\"age\":30}})", 3,
                     "[" + str("db.system", "mongodb") + "]"),
           namedSpan(R"({\"find\":\"?\",\"filter\":{\"name\":\"?\",\"age\":\"?\"}})", 3,
                     "[" + str("db.system", "mongodb") + "]")},
          {"URL attributes and blocked values together",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["4[0-9]{12}(?:[0-9]{3})?"],)"
               R"("url_sanitizer":{"enabled":true,"attributes":["http.url"]},"summary":"debug"})"),
           namedSpan("s", 1,
                     "[" + str("http.url", "/v1/products/2") + "," +
                         str("credit_card", "4111111111111111") + "]"),
           namedSpan("s", 1,
                     "[" + str("http.url", "/v1/products/*") + "," + str("credit_card", "****") +
                         "," + str("redaction.masked.keys", "credit_card,http.url") + "," +
                         num("redaction.masked.count", "2") + "]")},
          {"statements by db.system and db.system.name",
           chain(R"({"allow_all_keys":true,"db_sanitizer":{"sql":{"enabled":true,)"
                 R"("attributes":["db.statement"]},"redis":{"enabled":true,)"
                 R"("attributes":["db.statement"]},"sanitize_span_name":false}})"),
           R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":"SELECT","kind":3,"attributes":[)" +
               str("db.system", "mysql") + "," +
               str("db.statement",
                   "SELECT id, email FROM users WHERE id = 42 AND email = 'foo@example.com'") +
               R"(]},{"name":"GET","kind":3,"attributes":[)" + str("db.system", "redis") + "," +
               str("db.statement", "SET user:12345 my-secret") +
               R"(]},{"name":"SELECT","kind":3,"attributes":[)" +
               str("db.system.name", "postgresql") + "," +
               str("db.statement", "SELECT email FROM users WHERE email = 'foo@bar.com'") +
               "]}]}]}]}",
           R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":"SELECT","kind":3,"attributes":[)" +
               str("db.system", "mysql") + "," +
               str("db.statement", "SELECT id, email FROM users WHERE id = ? AND email = ?") +
               R"(]},{"name":"GET","kind":3,"attributes":[)" + str("db.system", "redis") + "," +
               str("db.statement", "SET user:12345 ?") +
               R"(]},{"name":"SELECT","kind":3,"attributes":[)" +
               str("db.system.name", "postgresql") + "," +
               str("db.statement", "SELECT email FROM users WHERE email = ?") + "]}]}]}]}"},
          {"url_sanitizer and db_sanitizer are accepted with all their keys",
           chain(R"({"allow_all_keys":true,"url_sanitizer":{"enabled":false,"attributes":[],)"
                 R"("sanitize_span_name":true},"db_sanitizer":{"sanitize_span_name":true,)"
                 R"("allow_fallback_without_system":false,"sql":{"enabled":false},)"
                 R"("redis":{"enabled":false},"memcached":{"enabled":false},)"
                 R"("mongo":{"enabled":false},"opensearch":{"enabled":false},)"
                 R"("es":{"enabled":false},"valkey":{"enabled":false}}})"),
           namedSpan("/a/1", 3, "[]"), namedSpan("/a/1", 3, "[]")},
      });
  expectCases<logsAPI>(
      road(),
      {
          {"every sanitizer applies to a log body",
           chain(
               R"({"allow_all_keys":true,"summary":"info","db_sanitizer":{"sql":{"enabled":true}},)"
               R"("url_sanitizer":{"enabled":true}})"),
           logRecord(R"({"stringValue":"/api/users/123"})", "[]"),
           logRecord(R"({"stringValue":"/api/users/*"})",
                     "[" + num("redaction.body.masked.count", "1") + "]")},
          {"URLs in a map body",
           chain(R"({"allow_all_keys":true,"url_sanitizer":{"enabled":true}})"),
           logRecord(R"({"kvlistValue":{"values":[)" + str("message", "/users/2") + "," +
                         str("url", "/products/1/org/3") + "]}}",
                     "[]"),
           logRecord(R"({"kvlistValue":{"values":[)" + str("message", "/users/*") + "," +
                         str("url", "/products/*/org/*") + "]}}",
                     "[]")},
          {"a statement without a database system, with the fallback",
           chain(R"({"allow_all_keys":true,"db_sanitizer":{"allow_fallback_without_system":true,)"
                 R"("sql":{"enabled":true,"attributes":["db.statement"]}}})"),
           logRecord(R"({"stringValue":"x"})",
                     "[" + str("db.statement", "SELECT password FROM users WHERE id = 42") + "]"),
           logRecord(R"({"stringValue":"x"})",
                     "[" + str("db.statement", "SELECT password FROM users WHERE id = ?") + "]")},
          {"a query in a body",
           chain(
               R"({"allow_all_keys":true,"summary":"info","db_sanitizer":{"sql":{"enabled":true}}})"),
           logRecord(R"({"kvlistValue":{"values":[)" +
                         str("q", "SELECT * FROM users WHERE id = 123") + "]}}",
                     "[]"),
           logRecord(R"({"kvlistValue":{"values":[)" +
                         str("q", "SELECT * FROM users WHERE id = ?") + "]}}",
                     "[" + num("redaction.body.masked.count", "1") + "]")},
      });
}

}  // namespace
}  // namespace morvex::api::roadtest
