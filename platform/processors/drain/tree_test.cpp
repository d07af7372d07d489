#include "platform/processors/drain/tree.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::processors::drain {
namespace {

TreeOptions opts(double similarity, int64_t maxChildren = 100, int64_t maxClusters = 0) {
  TreeOptions o;
  o.similarity = similarity;
  o.maxChildren = maxChildren;
  o.maxClusters = maxClusters;
  return o;
}

std::unique_ptr<Tree> tree(TreeOptions opts = {}) {
  auto t = Tree::make(std::move(opts));
  EXPECT_TRUE(t.ok());
  return std::move(*t);
}

TEST(DrainTree, SimilarLinesShareATemplateThatWidens) {
  auto t = tree();
  EXPECT_EQ(t->train("user alice logged in from 10.0.0.1"), "user alice logged in from 10.0.0.1");
  EXPECT_EQ(t->train("user bob logged in from 192.168.1.1"), "user <*> logged in from <*>");
  EXPECT_EQ(t->train("user carol logged in from 10.1.1.1"), "user <*> logged in from <*>");
  EXPECT_EQ(t->clusterCount(), 1u);
  // Another length is another cluster; so is a line below the threshold.
  EXPECT_EQ(t->train("disk write error"), "disk write error");
  EXPECT_EQ(t->train("user x y z a b"), "user x y z a b");
  EXPECT_EQ(t->clusterCount(), 3u);
}

TEST(DrainTree, ThresholdDecidesMerging) {
  auto strict = tree(opts(0.9));
  strict->train("a b c d e");
  EXPECT_EQ(strict->train("a b c d x"), "a b c d x");  // 4/5 < 0.9
  EXPECT_EQ(strict->clusterCount(), 2u);
  auto loose = tree(opts(0.0));
  loose->train("a b c d e");
  EXPECT_EQ(loose->train("a b x y z"), "a b <*> <*> <*>");
}

TEST(DrainTree, ExtraDelimitersSplitTokens) {
  auto t = tree([] {
    TreeOptions o;
    o.extraDelimiters = {",", "="};
    return o;
  }());
  EXPECT_EQ(t->tokenize("  k=v,w  x\ty "), (std::vector<std::string>{"k", "v", "w", "x", "y"}));
  t->train("status=ok,code=200");
  EXPECT_EQ(t->train("status=ok,code=404"), "status ok code <*>");
}

TEST(DrainTree, SeededTemplateKeepsItsWildcards) {
  auto t = tree();
  t->train("connected to host <*> on port <*>");
  EXPECT_EQ(t->train("connected to host 10.0.0.1 on port 443"),
            "connected to host <*> on port <*>");
  EXPECT_EQ(t->clusterCount(), 1u);
}

TEST(DrainTree, ClusterCapEvictsTheLeastRecentlyUsed) {
  auto t = tree(opts(0.9, 100, 2));
  t->train("alpha one two");
  t->train("beta one two");
  t->train("alpha one two");  // alpha is now the most recent
  t->train("gamma one two");  // evicts beta
  EXPECT_EQ(t->clusterCount(), 2u);
  EXPECT_EQ(t->train("alpha one two"), "alpha one two");
  EXPECT_EQ(t->clusterCount(), 2u);
  t->train("beta one two");  // beta starts anew and evicts gamma
  EXPECT_EQ(t->clusterCount(), 2u);
  EXPECT_EQ(t->train("alpha one two"), "alpha one two");
}

TEST(DrainTree, JoiningAClusterSparesItFromEviction) {
  // A widened template tells a kept cluster from one started anew after its eviction.
  auto t = tree(opts(0.5, 100, 2));
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"alpha one two", "alpha one two"},
      {"alpha one three", "alpha one <*>"},
      {"beta one two", "beta one two"},
      {"beta one three", "beta one <*>"},
      {"alpha one four", "alpha one <*>"},  // alpha is used after beta
      {"gamma one two", "gamma one two"},   // evicts beta, the least recently used
      {"beta one five", "beta one five"},   // beta starts anew and evicts alpha
      {"gamma one six", "gamma one <*>"},
      {"alpha one seven", "alpha one seven"},  // alpha starts anew and evicts beta
      {"beta one eight", "beta one eight"},
  };
  for (const auto& [line, tmpl] : steps) {
    EXPECT_EQ(t->train(line), tmpl) << line;
    EXPECT_LE(t->clusterCount(), 2u) << line;
  }
}

TEST(DrainTree, ChildrenCapSendsNewTokensUnderTheWildcard) {
  // Depth 4: the first token picks the inner node. With two children at most, the second new
  // first token opens the wildcard child and later ones share it.
  auto t = tree(opts(0.5, 2));
  t->train("alpha x y");
  t->train("beta x y");                         // the wildcard child
  EXPECT_EQ(t->train("gamma x y"), "<*> x y");  // joins beta's cluster under the wildcard
  EXPECT_EQ(t->clusterCount(), 2u);
}

TEST(DrainTree, DepthBelowThreeIsRefused) {
  auto t = Tree::make([] {
    TreeOptions o;
    o.depth = 2;
    return o;
  }());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().text(), "depth argument must be at least 3");
}

TEST(DrainTree, SearchGivesUpOnceTheRequestIsDone) {
  // Lines that share nothing but their first token: every one is a cluster of the same leaf, and
  // each new line is compared with all of them.
  auto t = tree();
  const auto line = [](int i) { return absl::StrCat("w a", i, " b", i, " c", i); };
  for (int i = 0; i < 3000; ++i) t->train(line(i));
  ASSERT_EQ(t->clusterCount(), 3000u);

  const RequestContext live = RequestContext::background().withCancel();
  auto joined = t->train(line(7), live);
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(*joined, line(7));
  auto started = t->train("w q r s", live);
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(*started, "w q r s");
  EXPECT_EQ(t->clusterCount(), 3001u);

  const RequestContext ended = RequestContext::background().withCancel();
  ended.cancel();
  for (const std::string& l : {line(7), std::string("w x y z")}) {
    auto r = t->train(l, ended);
    ASSERT_FALSE(r.ok()) << l;
    EXPECT_TRUE(errors::is(r.error(), context::errCanceled)) << l;
  }
  EXPECT_EQ(t->clusterCount(), 3001u);  // nothing trained
  // A short leaf is searched without a look at the request.
  auto other = t->train("one line alone", ended);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(*other, "one line alone");
}

}  // namespace
}  // namespace platform::processors::drain
