// The Drain parse tree (He et al., "Drain: An Online Log Parsing Approach with Fixed Depth Tree"):
// log lines are split into tokens; the first level of the tree is the token count, the next
// depth - 2 levels the leading tokens (a token holding a digit, or one past the children cap, goes
// under the wildcard child "<*>"); each leaf holds clusters. A line joins the leaf's cluster whose
// template has the largest share of equal tokens (wildcards neither count nor differ), when that
// share reaches the threshold, and the template's differing tokens become "<*>"; otherwise it
// starts a cluster of its own. With a cluster cap, the least recently used cluster is evicted.
#pragma once

#include <absl/strings/string_view.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/lru/lru.h"
#include "platform/memory/unrefused.h"

namespace platform::processors::drain {

inline const std::string kWildcard = "<*>";

struct TreeOptions {
  int64_t depth = 4;
  double similarity = 0.4;
  int64_t maxChildren = 100;
  int64_t maxClusters = 0;  // 0: no limit
  std::vector<std::string> extraDelimiters;
};

class Tree {
 public:
  // Refuses a depth below 3 ("depth argument must be at least 3").
  static Result<std::unique_ptr<Tree>> make(TreeOptions opts);

  // Trains on one line and returns the template of the cluster it joined or started.
  const std::string& train(std::string_view line);
  // The same for `request`: a leaf's clusters are many when the lines differ (each line is
  // compared with every cluster of its leaf), so the search looks at the request every so many
  // clusters and gives up once it is done. The request's error comes back then, and nothing was
  // trained.
  Result<std::string_view> train(std::string_view line, const RequestContext& request);
  size_t clusterCount() const { return clusters_.size(); }

  // The line's tokens: white-space separated after each extra delimiter became a space.
  std::vector<std::string> tokenize(std::string_view line);

 private:
  struct Cluster {
    std::vector<std::string> tokens;
    std::string text;  // the tokens joined by spaces
    uint64_t size = 0;
  };
  // The clusters by id, the most recently used first (an order kept only with a cluster cap).
  using Clusters = lru::Map<uint64_t, Cluster>;
  using Entry = Clusters::Entry;  // key: the cluster's id
  struct Node {
    platform::memory::FlatHashMap<std::string, std::unique_ptr<Node>> children;
    std::vector<uint64_t> clusterIds;
  };

  explicit Tree(TreeOptions opts) : opts_(std::move(opts)) {}

  using Tokens = std::vector<absl::string_view>;
  // Splits the line into tokens_ (views of the line, or of text_ with extra delimiters).
  void split(std::string_view line);
  // The line's cluster (none: a new one); `stopped` set when `request` was done first.
  Entry* search(const Tokens& tokens, const RequestContext* request, bool& stopped);
  Entry* fastMatch(const std::vector<uint64_t>& ids, const Tokens& tokens,
                   const RequestContext* request, bool& stopped);
  const std::string* trainOn(std::string_view line, const RequestContext* request);
  void addToTree(const Entry& c);
  Entry& create(const Tokens& tokens);
  void touch(const Entry& c);

  TreeOptions opts_;
  platform::memory::FlatHashMap<size_t, std::unique_ptr<Node>> byLength_;
  Clusters clusters_;  // stable addresses
  uint64_t nextId_ = 1;
  std::string text_;  // the line with its extra delimiters replaced
  Tokens tokens_;     // the tokens of the line being trained on
};

}  // namespace platform::processors::drain
