#include "components/processor/lookupprocessor/puppetdb.h"

#include <algorithm>

#include "components/processor/lookupprocessor/apisource.h"
#include "components/processor/lookupprocessor/tls.h"
#include "components/processor/lookupprocessor/url.h"
#include "platform/json/writer.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;
namespace log = platform::log;

Result<std::string> puppetDBQuery(const std::vector<std::string>& paths, const std::string& user) {
  std::string out = "[\"extract\",[\"certname\"";
  for (const std::string& p : paths) {
    out.push_back(',');
    platform::json::appendString(out, p);
  }
  out.push_back(']');
  if (!user.empty()) {
    auto q = json::parseWholeDocument(user);
    if (!q.ok()) return q.error();
    out.push_back(',');
    json::appendCompact(out, *q, json::Numbers::Literal, json::Members::AsWritten);
  }
  out.push_back(']');
  return out;
}

std::string puppetDBValueString(const json::Value& v) {
  switch (v.kind) {
    case json::Value::Kind::String:
    case json::Value::Kind::Number:
      return v.text;
    case json::Value::Kind::Bool:
      return v.boolean ? "true" : "false";
    case json::Value::Kind::Null:
      return "";
    default:
      return json::compact(v, json::Numbers::Literal);
  }
}

Result<std::shared_ptr<PuppetDBSource>> NewPuppetDBSource(const PuppetDBConfig& cfg,
                                                          log::Logger logger) {
  auto src = std::shared_ptr<PuppetDBSource>(new PuppetDBSource());
  auto tls = loadTLSSettings(cfg.TLS);
  if (!tls.ok()) return errors::wrap("load puppetdb tls config", tls.error());
  src->tls = *tls;
  src->cfg = cfg;
  src->timeout = cfg.Timeout > absl::ZeroDuration() ? cfg.Timeout : absl::Seconds(30);
  std::string base = cfg.Endpoint;
  while (!base.empty() && base.back() == '/') base.pop_back();
  src->endpoint = base + "/pdb/query/v4/inventory";
  for (const auto& [path, attr] : cfg.Facts) src->paths.push_back(path);
  std::sort(src->paths.begin(), src->paths.end());
  auto q = puppetDBQuery(src->paths, cfg.Query);
  if (!q.ok()) return errors::wrap("build puppetdb query", q.error());
  src->query = std::move(*q);
  // A password in the endpoint never reaches the log.
  src->logger = logger.with({log::str("endpoint", redactedURL(cfg.Endpoint))});
  return src;
}

std::string PuppetDBSource::pageQuery(int64_t limit, int64_t offset) const {
  return "limit=" + queryEscape(std::to_string(limit)) +
         "&offset=" + queryEscape(std::to_string(offset)) +
         "&order_by=" + queryEscape(R"([{"field":"certname"}])") + "&query=" + queryEscape(query);
}

Result<std::vector<json::Value>> PuppetDBSource::fetchPage(const RequestContext& ctx, int64_t limit,
                                                           int64_t offset) const {
  httpclient::Request req;
  req.url = endpoint + "?" + pageQuery(limit, offset);
  req.timeout = timeout;
  req.maxBody = maxPageBytes + 1;
  req.tls = tls;
  if (auto u = parseURL(req.url); !u.ok()) return errors::wrap("build puppetdb request", u.error());
  auto resp = httpclient::send(ctx, req);
  if (!resp.ok()) return errors::wrap("query puppetdb inventory", resp.error());
  if (resp->body.size() > maxPageBytes) {
    return errors::wrapText(
        errPuppetDBPageTooLarge.text() + " (" + std::to_string(maxPageBytes) + " bytes)",
        errPuppetDBPageTooLarge);
  }
  if (resp->status == 403) {
    return errors::make(
        "puppetdb returned 403; the collector's client certificate name must be listed in the "
        "server's certificate-allowlist: " +
        bodySnippet(resp->body));
  }
  if (resp->status != 200) {
    return errors::make("puppetdb returned status " + std::to_string(resp->status) + ": " +
                        bodySnippet(resp->body));
  }
  auto doc = json::parseDocument(resp->body);
  if (!doc.ok()) return errors::wrap("decode puppetdb response", doc.error());
  if (doc->kind != json::Value::Kind::Array) {
    return errors::make(
        "decode puppetdb response: json: cannot unmarshal a non-array into the page");
  }
  for (const json::Value& row : doc->items) {
    if (!row.isObject() && !row.isNull()) {
      return errors::make(
          "decode puppetdb response: json: cannot unmarshal a non-object into a row");
    }
  }
  return std::move(doc->items);
}

Result<std::pair<std::string, FieldMap>> PuppetDBSource::convertRow(const json::Value& row) const {
  const json::Value* certname = row.isObject() ? row.member("certname") : nullptr;
  if (certname == nullptr || certname->kind != json::Value::Kind::String ||
      certname->text.empty()) {
    return errors::make("puppetdb inventory row has no certname");
  }
  FieldMap fields;
  for (const std::string& path : paths) {
    const json::Value* v = row.member(path);
    if (v == nullptr || v->isNull()) continue;
    fields.emplace_back(cfg.Facts.at(path), puppetDBValueString(*v));
  }
  return std::make_pair(certname->text, std::move(fields));
}

void PuppetDBSource::shortIndex(puppetDBIndex& index) const {
  index.byShort.emplace();
  std::unordered_map<std::string, bool> ambiguous;
  for (const auto& [certname, fields] : index.byCertname) {
    const std::string shortName = certname.substr(0, certname.find('.'));
    if (ambiguous.count(shortName)) continue;
    auto [it, fresh] = index.byShort->emplace(shortName, &fields);
    if (!fresh) {
      index.byShort->erase(it);
      ambiguous[shortName] = true;
    }
  }
  if (!ambiguous.empty()) {
    logger.warn(
        "short hostnames shared by more than one certname are not matched; use the full certname "
        "for these hosts",
        {log::int64("ambiguous", static_cast<int64_t>(ambiguous.size()))});
  }
}

Error PuppetDBSource::LoadContext(const RequestContext& ctx) {
  const int64_t pageSize = cfg.PageSize > 0 ? cfg.PageSize : 1000;
  const int64_t maxNodes = cfg.MaxNodes > 0 ? cfg.MaxNodes : 100000;
  auto index = std::make_shared<puppetDBIndex>();
  for (int64_t offset = 0;; offset += pageSize) {
    auto rows = fetchPage(ctx, pageSize, offset);
    if (!rows.ok()) return rows.error();
    for (const json::Value& row : *rows) {
      auto converted = convertRow(row);
      if (!converted.ok()) return converted.error();
      index->byCertname[std::move(converted->first)] = std::move(converted->second);
    }
    if (static_cast<int64_t>(index->byCertname.size()) > maxNodes) {
      return errors::wrapText(
          errPuppetDBTooManyNodes.text() + " (" + std::to_string(maxNodes) + ")",
          errPuppetDBTooManyNodes);
    }
    if (static_cast<int64_t>(rows->size()) < pageSize) break;
  }
  if (cfg.MatchShortHostname) shortIndex(*index);
  const auto nodes = static_cast<int64_t>(index->byCertname.size());
  data.store(std::move(index));
  logger.debug("puppetdb inventory loaded", {log::int64("nodes", nodes)});
  return {};
}

Result<FieldMapPtr> PuppetDBSource::Lookup(const RequestContext&, const std::string& key) {
  std::shared_ptr<const puppetDBIndex> index = data.load();
  if (!index) return errPuppetDBNotLoaded;
  if (auto it = index->byCertname.find(key); it != index->byCertname.end()) {
    return FieldMapPtr(index, &it->second);
  }
  if (index->byShort) {
    if (auto it = index->byShort->find(key); it != index->byShort->end()) {
      return FieldMapPtr(index, it->second);
    }
  }
  return errKeyNotFound;
}

}  // namespace morvex::components::lookupprocessor
