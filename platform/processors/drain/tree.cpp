#include "platform/processors/drain/tree.h"

#include <absl/strings/str_join.h>

namespace platform::processors::drain {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool hasDigit(absl::string_view token) {
  for (char c : token) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

// The share of the template's tokens equal to the line's; wildcards are not counted as equal.
double similarity(const std::vector<std::string>& tmpl,
                  const std::vector<absl::string_view>& tokens) {
  if (tmpl.empty()) return 1.0;
  size_t same = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == kWildcard) continue;
    if (tmpl[i] == tokens[i]) ++same;
  }
  return static_cast<double>(same) / static_cast<double>(tmpl.size());
}

// How many clusters a search compares between two looks at the request.
constexpr size_t kClustersPerCheck = 1024;

size_t wildcards(const std::vector<std::string>& tmpl) {
  size_t n = 0;
  for (const auto& t : tmpl) n += t == kWildcard ? 1 : 0;
  return n;
}

}  // namespace

Result<std::unique_ptr<Tree>> Tree::make(TreeOptions opts) {
  if (opts.depth < 3) return errors::make("depth argument must be at least 3");
  return std::unique_ptr<Tree>(new Tree(std::move(opts)));
}

void Tree::split(std::string_view line) {
  // Each delimiter in turn becomes a space, as a text replacement.
  std::string_view text = line;
  for (const auto& d : opts_.extraDelimiters) {
    if (d.empty() || text.find(d) == std::string_view::npos) continue;
    std::string next;
    next.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(d); at != std::string_view::npos; at = text.find(d, from)) {
      next.append(text.substr(from, at - from));
      next.push_back(' ');
      from = at + d.size();
    }
    next.append(text.substr(from));
    text_ = std::move(next);
    text = text_;
  }
  tokens_.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i > start) tokens_.emplace_back(text.data() + start, i - start);
  }
}

std::vector<std::string> Tree::tokenize(std::string_view line) {
  split(line);
  std::vector<std::string> out;
  for (const auto t : tokens_) out.emplace_back(t.data(), t.size());
  return out;
}

Tree::Entry* Tree::fastMatch(const std::vector<uint64_t>& ids, const Tokens& tokens,
                             const RequestContext* request, bool& stopped) {
  Entry* best = nullptr;
  double bestSim = -1;
  int64_t bestParams = -1;
  size_t compared = 0;
  for (uint64_t id : ids) {
    if (request != nullptr && ++compared % kClustersPerCheck == 0 && request->done()) {
      stopped = true;
      return nullptr;
    }
    Entry* c = clusters_.peek(id);
    if (c == nullptr) continue;  // evicted
    const double sim = similarity(c->value.tokens, tokens);
    const auto params = static_cast<int64_t>(wildcards(c->value.tokens));
    if (sim > bestSim || (sim == bestSim && params > bestParams)) {
      best = c;
      bestSim = sim;
      bestParams = params;
    }
  }
  if (best != nullptr && bestSim >= opts_.similarity) return best;
  return nullptr;
}

Tree::Entry* Tree::search(const Tokens& tokens, const RequestContext* request, bool& stopped) {
  auto first = byLength_.find(tokens.size());
  if (first == byLength_.end()) return nullptr;
  Node* node = first->second.get();
  if (tokens.empty()) {
    for (uint64_t id : node->clusterIds) {
      if (Entry* c = clusters_.peek(id)) return c;
    }
    return nullptr;
  }
  const int64_t maxNodeDepth = opts_.depth - 2;
  int64_t depth = 1;
  for (const auto& token : tokens) {
    if (depth >= maxNodeDepth || depth == static_cast<int64_t>(tokens.size())) break;
    auto child = node->children.find(token);
    if (child == node->children.end()) child = node->children.find(kWildcard);
    if (child == node->children.end()) return nullptr;
    node = child->second.get();
    ++depth;
  }
  return fastMatch(node->clusterIds, tokens, request, stopped);
}

void Tree::addToTree(const Entry& c) {
  const std::vector<std::string>& tokens = c.value.tokens;
  auto& first = byLength_[tokens.size()];
  if (!first) first = std::make_unique<Node>();
  Node* node = first.get();
  if (tokens.empty()) {
    node->clusterIds = {c.key};
    return;
  }
  const int64_t maxNodeDepth = opts_.depth - 2;
  const auto maxChildren = static_cast<size_t>(std::max<int64_t>(opts_.maxChildren, 0));
  int64_t depth = 1;
  for (const auto& token : tokens) {
    if (depth >= maxNodeDepth || depth >= static_cast<int64_t>(tokens.size())) {
      // The leaf: drop the ids of evicted clusters, then add this one.
      std::vector<uint64_t> kept;
      kept.reserve(node->clusterIds.size() + 1);
      for (uint64_t id : node->clusterIds) {
        if (clusters_.peek(id) != nullptr) kept.push_back(id);
      }
      kept.push_back(c.key);
      node->clusterIds = std::move(kept);
      break;
    }
    auto& children = node->children;
    auto found = children.find(token);
    if (found != children.end()) {
      node = found->second.get();
    } else if (hasDigit(token)) {
      auto& wild = children[kWildcard];
      if (!wild) wild = std::make_unique<Node>();
      node = wild.get();
    } else if (children.contains(kWildcard)) {
      if (children.size() < maxChildren) {
        auto& n = children[token];
        n = std::make_unique<Node>();
        node = n.get();
      } else {
        node = children[kWildcard].get();
      }
    } else if (children.size() + 1 < maxChildren) {
      auto& n = children[token];
      n = std::make_unique<Node>();
      node = n.get();
    } else if (children.size() + 1 == maxChildren) {
      auto& n = children[kWildcard];
      n = std::make_unique<Node>();
      node = n.get();
    } else {
      // A cap of 0 or 1 child: everything shares the wildcard child.
      auto& wild = children[kWildcard];
      if (!wild) wild = std::make_unique<Node>();
      node = wild.get();
    }
    ++depth;
  }
}

void Tree::touch(const Entry& c) {
  if (opts_.maxClusters > 0) clusters_.get(c.key);
}

Tree::Entry& Tree::create(const Tokens& tokens) {
  Clusters::Entries made;
  if (opts_.maxClusters > 0 && clusters_.size() >= static_cast<size_t>(opts_.maxClusters)) {
    // The least recently used cluster goes; its entry is made over into the new one.
    clusters_.dropOldest(made);
    made.front().value = Cluster{};
  } else {
    made.emplace_back();
  }
  made.front().key = nextId_++;
  Cluster& c = made.front().value;
  c.tokens.reserve(tokens.size());
  for (const auto t : tokens) c.tokens.emplace_back(t.data(), t.size());
  c.text = absl::StrJoin(c.tokens, " ");
  c.size = 1;
  return *clusters_.put(made).first;
}

const std::string& Tree::train(std::string_view line) { return *trainOn(line, nullptr); }

Result<std::string_view> Tree::train(std::string_view line, const RequestContext& request) {
  const std::string* tmpl = trainOn(line, &request);
  if (tmpl == nullptr) return request.err();
  return std::string_view(*tmpl);
}

const std::string* Tree::trainOn(std::string_view line, const RequestContext* request) {
  split(line);
  const Tokens& tokens = tokens_;
  bool stopped = false;
  Entry* found = search(tokens, request, stopped);
  if (stopped) return nullptr;
  if (found == nullptr) {
    Entry& c = create(tokens);
    addToTree(c);
    return &c.value.text;
  }
  Cluster* match = &found->value;
  bool changed = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (match->tokens[i] != kWildcard && match->tokens[i] != tokens[i]) {
      match->tokens[i] = kWildcard;
      changed = true;
    }
  }
  if (changed) match->text = absl::StrJoin(match->tokens, " ");
  ++match->size;
  touch(*found);
  return &match->text;
}

}  // namespace platform::processors::drain
