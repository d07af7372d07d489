#include "components/processor/maskprocessor/processor.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/pdata/walk.h"
#include "platform/strings/utf8.h"

namespace morvex::components::maskprocessor {

namespace {

// The length of the UTF-8 sequence at `pos` (1 for a byte that starts no valid sequence, 0 at the
// end).
size_t runeWidth(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  const size_t n = platform::strings::decodeRune(s, pos).first;
  return n == 0 ? 1 : n;
}

// The name after a "$" in a template: letters, digits and underscores.
const re2::RE2& nameRun() {
  static const re2::RE2 re(R"([\p{L}\p{Nd}_]+)");
  return re;
}

}  // namespace

std::string formatRuleMaskName(std::string_view name) {
  return "[masked_" + std::string(name) + "]";
}

maskProcessor::maskProcessor(platform::log::Logger logger, Config cfg)
    : logger(std::move(logger)), cfg(std::move(cfg)) {
  exclude.insert(this->cfg.Exclude.begin(), this->cfg.Exclude.end());
}

// The mask text as a replacement template: "$$" is "$"; "$name", "${name}", "$1", "${1}" stand for
// a submatch (empty when the pattern has no such group or it took no part); any other "$" stays.
maskProcessor::Rule maskProcessor::makeRule(const std::string& maskText,
                                            std::shared_ptr<const re2::RE2> pattern) {
  Rule rule;
  rule.pattern = std::move(pattern);
  rule.screen = platform::strings::PatternScreen::of(*rule.pattern);
  rule.prefix = platform::strings::requiredPrefix(*rule.pattern);
  const int groups = rule.pattern->NumberOfCapturingGroups();
  std::string_view t = maskText;
  Piece current;
  while (!t.empty()) {
    size_t dollar = t.find('$');
    if (dollar == std::string_view::npos) break;
    current.literal.append(t.substr(0, dollar));
    t.remove_prefix(dollar + 1);
    if (!t.empty() && t.front() == '$') {
      current.literal.push_back('$');
      t.remove_prefix(1);
      continue;
    }
    std::string_view s = t;
    const bool brace = !s.empty() && s.front() == '{';
    if (brace) s.remove_prefix(1);
    re2::StringPiece run;
    if (!platform::strings::match(nameRun(), re2::StringPiece(s.data(), s.size()), 0, s.size(),
                                  re2::RE2::ANCHOR_START, &run, 1) ||
        (brace && (run.size() >= s.size() || s[run.size()] != '}'))) {
      current.literal.push_back('$');  // malformed: the "$" is plain text
      continue;
    }
    const std::string name(run.data(), run.size());
    s.remove_prefix(run.size() + (brace ? 1 : 0));
    t = s;
    int num = 0;
    for (char c : name) {
      if (c < '0' || c > '9' || num >= 100000000) {
        num = -1;
        break;
      }
      num = num * 10 + (c - '0');
    }
    if (name.size() > 1 && name[0] == '0') num = -1;
    int group = -1;
    if (num >= 0) {
      if (num <= groups) group = num;
    } else {
      auto it = rule.pattern->NamedCapturingGroups().find(name);
      if (it != rule.pattern->NamedCapturingGroups().end()) group = it->second;
    }
    if (group < 0) continue;  // no such group: nothing is inserted
    current.group = group;
    rule.replacement.push_back(std::move(current));
    current = Piece{};
    rule.submatches = std::max(rule.submatches, group + 1);
  }
  current.literal.append(t);
  rule.replacement.push_back(std::move(current));
  for (const Piece& p : rule.replacement) {
    rule.literalClasses |= platform::strings::ScreenText(p.literal).classes();
  }
  return rule;
}

bool maskProcessor::replaceAll(const RequestContext* request, const Rule& rule,
                               std::string_view text, const platform::strings::ScreenText& screened,
                               std::string& out) {
  re2::StringPiece inlineGroups[8];
  std::vector<re2::StringPiece> moreGroups;
  re2::StringPiece* m = inlineGroups;
  if (rule.submatches > 8) {
    moreGroups.resize(rule.submatches);
    m = moreGroups.data();
  }
  bool matched = false;
  size_t lastMatchEnd = 0;
  size_t searchPos = 0;
  // The searches together read the text about once (twice from where a match may begin:
  // leftmostMatch): the rest of it is weighed against the request's deadline before the first one
  // and again every so many after it.
  constexpr size_t kSearchesPerCheck = 64;
  const platform::strings::ByteRange first = rule.screen->firstBytes();
  const size_t passes = platform::strings::leftmostPasses(rule.prefix, first);
  for (size_t searches = 0; searchPos <= text.size(); ++searches) {
    // No search for a next match where the rest of the text cannot hold one.
    if (matched && !rule.screen->mayMatch(screened, searchPos)) break;
    if (searches % kSearchesPerCheck == 0 &&
        !platform::strings::checkSearch(request, *rule.pattern, passes * (text.size() - searchPos))
             .ok()) {
      break;
    }
    if (!platform::strings::leftmostMatch(*rule.pattern, rule.prefix, first, text, searchPos, m,
                                          rule.submatches, rule.screen->run())) {
      break;
    }
    if (!matched) {
      // Room for the text with one replacement, so that the common case allocates once at most.
      out.clear();
      out.reserve(text.size() + 32);
      matched = true;
    }
    const size_t start = static_cast<size_t>(m[0].data() - text.data());
    const size_t end = start + m[0].size();
    out.append(text.substr(lastMatchEnd, start - lastMatchEnd));
    // No replacement for an empty match right after the previous match.
    if (end > lastMatchEnd || start == 0) {
      for (const Piece& p : rule.replacement) {
        out.append(p.literal);
        if (p.group >= 0 && m[p.group].data() != nullptr)
          out.append(m[p.group].data(), m[p.group].size());
      }
    }
    lastMatchEnd = end;
    // Advance past the match, and at least one character.
    const size_t width = runeWidth(text, searchPos);
    if (searchPos + width > end) {
      searchPos += width;
    } else if (searchPos + 1 > end) {
      ++searchPos;
    } else {
      searchPos = end;
    }
  }
  if (!matched) return false;
  out.append(text.substr(lastMatchEnd));
  return true;
}

Error maskProcessor::start(const RequestContext&, component::ComponentHost&) {
  std::vector<CompiledRule> compiled;
  if (!cfg.Rules.empty()) {
    auto r = compileRules(cfg.Rules);
    if (!r.ok()) return r.error();
    compiled = std::move(*r);
  } else {
    compiled = defaultRules();
  }
  anyRule = compileAnyOf(compiled);
  rules.clear();
  for (auto& [name, pattern] : compiled) {
    rules.push_back(makeRule(formatRuleMaskName(name), std::move(pattern)));
  }
  return {};
}

// The rules apply in order, each to what the ones before it made. A rule that does not match the
// current text leaves it as it is. Most texts match no rule: each rule's screen first passes over
// the texts that cannot hold a match of it, and a text that gets through none is done with one
// look at its bytes. Where one or two rules from `from` on get through, each is applied in turn (a
// search of its own costs about what a pass of the set does); where more do, one pass of the set
// over the text finds the next rule that matches (asked first whether any matches, which stops at
// the first match and lists nothing, and only then which). After a replacement the screens and the
// set look at the new text. Should the set fail on a text (its match cache full), every remaining
// rule is tried in turn.
bool maskProcessor::maskText(std::string_view text, std::string& out) const {
  using platform::strings::ScreenText;
  std::optional<ScreenText> screened(std::in_place, text);
  auto through = [&](size_t from) {
    while (from < rules.size() && !rules[from].screen->mayMatch(*screened)) ++from;
    return from;
  };
  size_t i = through(0);
  if (i == rules.size()) return false;
  bool replaced = false;
  bool each = anyRule == nullptr;
  std::string& next = next_;
  size_t from = 0;
  while (true) {
    const std::string_view current = replaced ? std::string_view(out) : text;
    // Whether two other rules after the first that gets through do too.
    const size_t second = each ? rules.size() : through(i + 1);
    if (second < rules.size() && through(second + 1) < rules.size()) {
      std::vector<int> hits;
      const re2::StringPiece piece(current.data(), current.size());
      re2::RE2::Set::ErrorInfo info;
      if (platform::strings::match(*anyRule, piece, nullptr, &info)) {
        platform::strings::match(*anyRule, piece, &hits, &info);
      }
      if (info.kind != re2::RE2::Set::kNoError) {
        each = true;
      } else {
        // The first rule from `from` on that matches (the set lists them in no set order).
        size_t first = rules.size();
        for (int h : hits) {
          if (static_cast<size_t>(h) >= from) first = std::min(first, static_cast<size_t>(h));
        }
        if (first == rules.size()) break;
        i = first;
      }
    }
    from = i + 1;
    if (replaceAll(request_, rules[i], current, *screened, next)) {
      out.swap(next);
      replaced = true;
      // The rules after this one look at the new text; after the last, none does.
      if (from == rules.size()) break;
      screened.emplace(out, screened->classes() | rules[i].literalClasses);
    }
    i = through(from);
    if (i == rules.size()) break;
  }
  return replaced && out != text;
}

void maskProcessor::maskString(pdata::AnyValue& v) const {
  maskStringAt(v, [&] { return &v; });
}

void maskProcessor::maskValue(pdata::AnyValue& v, std::string& path) const {
  if (!exclude.empty() && exclude.find(path) != exclude.end()) return;
  switch (v.value_case()) {
    case pdata::AnyValue::kStringValue:
      maskString(v);
      break;
    case pdata::AnyValue::kKvlistValue:
      for (auto& kv : *v.mutable_kvlist_value()->mutable_values()) {
        const size_t mark = path.size();
        if (!exclude.empty()) {
          path.push_back('.');
          path.append(kv.key());
        }
        maskValue(*kv.mutable_value(), path);
        path.resize(mark);
      }
      break;
    case pdata::AnyValue::kArrayValue:
      for (auto& item : *v.mutable_array_value()->mutable_values()) {
        if (item.value_case() == pdata::AnyValue::kStringValue) maskString(item);
      }
      break;
    default:
      break;
  }
}

void maskProcessor::maskAttributes(pdata::KeyValues* attrs, std::string_view prefix) const {
  std::string path;  // stays empty without exclusions
  for (auto& kv : *attrs) {
    // A string value is read where it lies and written only when masked (a value that is not
    // there is made present, as the walk always did).
    if (!kv.has_value()) kv.mutable_value();
    if (exclude.empty()) {
      if (kv.value().value_case() == pdata::AnyValue::kStringValue) {
        maskStringAt(kv.value(), [&] { return kv.mutable_value(); });
      } else {
        maskValue(*kv.mutable_value(), path);
      }
      continue;
    }
    path.assign(prefix).append(kv.key());
    maskValue(*kv.mutable_value(), path);
  }
}

Result<pdata::LogsData> maskProcessor::processLogs(const RequestContext& ctx, pdata::LogsData ld) {
  request_ = &ctx;
  for (auto& rl : *ld->mutable_resource_logs()) {
    // Only a resource that is there: touching an absent one would add it to the batch.
    if (rl.has_resource()) maskAttributes(rl.mutable_resource()->mutable_attributes(), "resource.");
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& record : *sl.mutable_log_records()) {
        maskAttributes(record.mutable_attributes(), "attributes.");
        if (!record.has_body()) continue;
        if (exclude.empty() && record.body().value_case() == pdata::AnyValue::kStringValue) {
          maskStringAt(record.body(), [&] { return record.mutable_body(); });
          continue;
        }
        std::string path = "body";
        maskValue(*record.mutable_body(), path);
      }
    }
  }
  request_ = nullptr;
  return ld;
}

Result<pdata::TracesData> maskProcessor::processTraces(const RequestContext& ctx,
                                                       pdata::TracesData td) {
  request_ = &ctx;
  for (auto& rs : *td->mutable_resource_spans()) {
    // Only a resource that is there: touching an absent one would add it to the batch.
    if (rs.has_resource()) maskAttributes(rs.mutable_resource()->mutable_attributes(), "resource.");
    for (auto& ss : *rs.mutable_scope_spans()) {
      for (auto& span : *ss.mutable_spans())
        maskAttributes(span.mutable_attributes(), "attributes.");
    }
  }
  request_ = nullptr;
  return td;
}

Result<pdata::MetricsData> maskProcessor::processMetrics(const RequestContext& ctx,
                                                         pdata::MetricsData md) {
  request_ = &ctx;
  for (auto& rm : *md->mutable_resource_metrics()) {
    // Only a resource that is there: touching an absent one would add it to the batch.
    if (rm.has_resource()) maskAttributes(rm.mutable_resource()->mutable_attributes(), "resource.");
    for (auto& sm : *rm.mutable_scope_metrics()) {
      for (auto& m : *sm.mutable_metrics()) {
        pdata::forEachDataPointAttributes(
            m, [&](pdata::KeyValues* attrs) { maskAttributes(attrs, "attributes."); });
      }
    }
  }
  request_ = nullptr;
  return md;
}

}  // namespace morvex::components::maskprocessor
