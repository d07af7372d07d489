// The PuppetDB source: a resident table built by paging through the inventory endpoint of the
// PuppetDB query API v4, from certificate name (and optionally short host name) to the configured
// facts.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/processor/lookupprocessor/config.h"
#include "components/processor/lookupprocessor/source.h"
#include "platform/httpclient/httpclient.h"
#include "platform/json/document.h"
#include "platform/log/log.h"

namespace morvex::components::lookupprocessor {

namespace httpclient = platform::httpclient;
namespace json = platform::json;

struct puppetDBIndex {
  std::unordered_map<std::string, FieldMap> byCertname;
  std::optional<std::unordered_map<std::string, const FieldMap*>> byShort;
};

class PuppetDBSource : public LookupSource, public contextLoader {
 public:
  Error Close() override { return {}; }
  Error Load() override { return LoadContext(RequestContext::background()); }
  Error LoadContext(const RequestContext& ctx) override;
  Result<FieldMapPtr> Lookup(const RequestContext& ctx, const std::string& key) override;

  // The query parameters of one page.
  std::string pageQuery(int64_t limit, int64_t offset) const;
  const std::string& inventoryURL() const { return endpoint; }
  void setMaxPageBytes(size_t n) { maxPageBytes = n; }

 private:
  friend Result<std::shared_ptr<PuppetDBSource>> NewPuppetDBSource(const PuppetDBConfig&,
                                                                   platform::log::Logger);
  PuppetDBSource() = default;
  Result<std::vector<json::Value>> fetchPage(const RequestContext& ctx, int64_t limit,
                                             int64_t offset) const;
  Result<std::pair<std::string, FieldMap>> convertRow(const json::Value& row) const;
  void shortIndex(puppetDBIndex& index) const;

  PuppetDBConfig cfg;
  platform::log::Logger logger;
  std::shared_ptr<const httpclient::TLSSettings> tls;
  absl::Duration timeout;
  std::string endpoint;
  std::vector<std::string> paths;
  std::string query;
  std::atomic<std::shared_ptr<const puppetDBIndex>> data;
  size_t maxPageBytes = size_t{64} << 20;
};

// Errors: "load puppetdb tls config: %w", "build puppetdb query: %w". Nothing is contacted.
Result<std::shared_ptr<PuppetDBSource>> NewPuppetDBSource(const PuppetDBConfig& cfg,
                                                          platform::log::Logger logger);

// ["extract",["certname",<paths>...](,<user query>)] as compact JSON.
Result<std::string> puppetDBQuery(const std::vector<std::string>& paths, const std::string& user);
// A string unchanged, booleans, a number as received, arrays and objects as compact JSON.
std::string puppetDBValueString(const json::Value& v);

}  // namespace morvex::components::lookupprocessor
