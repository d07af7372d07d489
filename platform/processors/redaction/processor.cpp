#include "platform/processors/redaction/processor.h"

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>

#include <algorithm>
#include <optional>

#include "platform/pdata/attributes.h"
#include "platform/pdata/walk.h"
#include "platform/processors/shared/config_value.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::processors::redaction {

namespace {

const redactionProcessor::SummaryKeys kAttributeSummary{
    "redaction.redacted.keys", "redaction.redacted.count", "redaction.masked.keys",
    "redaction.masked.count",  "redaction.allowed.keys",   "redaction.allowed.count",
    "redaction.ignored.count"};
const redactionProcessor::SummaryKeys kBodySummary{
    "redaction.body.redacted.keys", "redaction.body.redacted.count", "redaction.body.masked.keys",
    "redaction.body.masked.count",  "redaction.body.allowed.keys",   "redaction.body.allowed.count",
    "redaction.body.ignored.count"};

Result<std::shared_ptr<const re2::RE2>> compile(const std::string& pattern, const char* field) {
  auto re = platform::strings::compileGoRegexp(pattern);
  if (!re.ok()) {
    return errors::make(std::string("error compiling ") + field + " pattern \"" + pattern +
                        "\": " + re.error().text());
  }
  return re;
}

template <class Patterns>
bool searchEach(const RequestContext* request, const Patterns& patterns, std::string_view s) {
  const strings::ScreenText screened(s);
  for (const auto& p : patterns) {
    if (!p.screen->mayMatch(screened)) continue;
    // A search too long for the request's deadline ends the request instead.
    if (!strings::checkSearch(request, *p.re, s.size()).ok()) return false;
    if (strings::partialMatch(s, *p.re)) return true;
  }
  return false;
}

// Whether one of the patterns matches `s`; most lists are empty, and are told so in place.
template <class Patterns>
inline bool anyMatch(const RequestContext* request, const Patterns& patterns, std::string_view s) {
  return !patterns.empty() && searchEach(request, patterns, s);
}

// The length of the UTF-8 sequence starting at s[i] (1 for an invalid byte).
size_t runeWidth(std::string_view s, size_t i) {
  const unsigned char c = s[i];
  size_t w = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
  return std::min(w, s.size() - i);
}

}  // namespace

Result<std::shared_ptr<redactionProcessor>> redactionProcessor::create(const Config& cfg) {
  auto p = std::shared_ptr<redactionProcessor>(new redactionProcessor());
  p->cfg_ = cfg;
  p->allowed_.insert(cfg.allowed_keys.begin(), cfg.allowed_keys.end());
  p->ignored_.insert(cfg.ignored_keys.begin(), cfg.ignored_keys.end());
  struct List {
    const std::vector<std::string>& from;
    Patterns& into;
    const char* field;
  };
  for (const List& l : {List{cfg.ignored_key_patterns, p->ignoredKeys_, "ignored_key_patterns"},
                        List{cfg.blocked_key_patterns, p->blockedKeys_, "blocked_key_patterns"},
                        List{cfg.blocked_values, p->blocked_, "blocked_values"},
                        List{cfg.allowed_values, p->allowedValues_, "allowed_values"}}) {
    for (const auto& pattern : l.from) {
      auto re = compile(pattern, l.field);
      if (!re.ok()) return re.error();
      l.into.push_back(patternOf(std::move(*re)));
    }
  }
  if (!p->blocked_.empty()) {
    p->blockedBytesScreen_ = true;
    p->blockedMinLength_ = p->blocked_.front().screen->minLength();
    for (const Pattern& b : p->blocked_) {
      if (!b.screen->addNeededBytes(p->blockedBytes_)) p->blockedBytesScreen_ = false;
      p->blockedMinLength_ = std::min(p->blockedMinLength_, b.screen->minLength());
    }
    std::vector<const re2::RE2*> blocked;
    for (const Pattern& b : p->blocked_) blocked.push_back(b.re.get());
    // Null when the set cannot be built: the patterns are then tried one by one.
    p->anyBlocked_ = platform::strings::goRegexpSet(blocked, re2::RE2::UNANCHORED);
  }
  p->everything_ = patternOf(platform::strings::sharedRegexp(".*", re2::RE2::Options()));
  const std::string& hash = cfg.hash_function.name;
  if (hash == "md5") p->digest_ = hash::Digest::MD5;
  if (hash == "sha1") p->digest_ = hash::Digest::SHA1;
  if (hash == "sha3") p->digest_ = hash::Digest::SHA3_256;
  if (hash == "hmac-sha256" || hash == "hmac-sha512") {
    const size_t minimum = hash == "hmac-sha256" ? 32 : 64;
    if (cfg.hmac_key.size() < minimum) {
      return errors::make("hmac_key must be at least " + std::to_string(minimum) + " bytes for " +
                          hash);
    }
    p->digest_ = hash == "hmac-sha256" ? hash::Digest::SHA256 : hash::Digest::SHA512;
    p->hmac_ = true;
  }
  if (!cfg.masking_string.empty()) p->mask_ = cfg.masking_string;
  if (cfg.url_sanitizer.enabled) p->url_.emplace(cfg.url_sanitizer.attributes);
  DbObfuscator db(cfg.db_sanitizer);
  if (db.any()) p->db_.emplace(std::move(db));
  return p;
}

redactionProcessor::Pattern redactionProcessor::patternOf(std::shared_ptr<const re2::RE2> re) {
  Pattern p;
  p.screen = strings::PatternScreen::of(*re);
  p.prefix = strings::requiredPrefix(*re);
  p.re = std::move(re);
  return p;
}

std::string redactionProcessor::replacement(std::string_view match) const {
  if (!digest_) return mask_;
  return absl::BytesToHexString(hmac_ ? hash::hmac(*digest_, cfg_.hmac_key, match)
                                      : hash::digest(*digest_, match));
}

// Every match replaced, as a regular-expression "replace all" does: an empty match right after a
// match is not replaced, and the search always moves on by at least one character. The screen
// spares the search for a next match where the rest cannot hold one.
bool redactionProcessor::replaceMatches(const RequestContext* request, std::string_view text,
                                        const Pattern& p, const strings::ScreenText* screened,
                                        std::string* out) const {
  const re2::RE2& re = *p.re;
  size_t searchPos = 0;
  size_t lastMatchEnd = 0;
  bool matched = false;
  if (screened == nullptr && !p.screen->passesAll()) {
    const strings::ScreenText own(text);
    return replaceMatches(request, text, p, &own, out);
  }
  re2::StringPiece m;
  // The searches together read the text about once (twice from where a match may begin:
  // leftmostMatch): the rest of it is weighed against the request's deadline before the first one
  // and again every so many after it. A search refused leaves the rest of the text as it is: the
  // request has ended.
  constexpr size_t kSearchesPerCheck = 64;
  const strings::ByteRange first = p.screen->firstBytes();
  const size_t passes = strings::leftmostPasses(p.prefix, first);
  for (size_t searches = 0; searchPos <= text.size(); ++searches) {
    if (screened != nullptr && !p.screen->mayMatch(*screened, searchPos)) break;
    if (searches % kSearchesPerCheck == 0 &&
        !strings::checkSearch(request, re, passes * (text.size() - searchPos)).ok()) {
      break;
    }
    if (!strings::leftmostMatch(re, p.prefix, first, text, searchPos, &m, 1, p.screen->run())) {
      break;
    }
    if (!matched) {
      out->clear();
      matched = true;
    }
    const size_t a = m.data() - text.data();
    const size_t b = a + m.size();
    out->append(text, lastMatchEnd, a - lastMatchEnd);
    if (b > lastMatchEnd || a == 0) out->append(replacement(std::string_view(m.data(), m.size())));
    lastMatchEnd = b;
    const size_t width = searchPos < text.size() ? runeWidth(text, searchPos) : 1;
    searchPos = searchPos + width > b ? searchPos + width : b;
  }
  if (!matched) return false;
  if (lastMatchEnd < text.size()) out->append(text, lastMatchEnd);
  return true;
}

std::string redactionProcessor::maskWhole(const RequestContext* request,
                                          std::string_view text) const {
  std::string out;
  if (!replaceMatches(request, text, everything_, nullptr, &out)) out = std::string(text);
  return out;
}

bool redactionProcessor::ignoredKey(const RequestContext* request, std::string_view key) const {
  if (ignored_.empty() && ignoredKeys_.empty()) return false;
  return ignored_.count(key) != 0 || anyMatch(request, ignoredKeys_, key);
}

bool redactionProcessor::removedKey(std::string_view key) const {
  return !cfg_.allow_all_keys && allowed_.count(key) == 0;
}

bool redactionProcessor::allowedValue(const RequestContext* request, std::string_view value) const {
  return anyMatch(request, allowedValues_, value);
}

// The patterns apply in order, each to what the ones before it left. Most texts match none of
// them: each pattern's screen first passes over the texts that cannot hold a match of it, and
// where only one pattern gets through, it is applied at once. Where more do, the set is asked
// first whether any matches, which stops at the first match and lists nothing (a text it cannot
// take, its match cache full, is left as it is). Then it tells which match, and those are replaced
// without another search for whether they do. Once a replacement has changed the text (or should
// the set fail to list), each remaining pattern looks at the text itself.
bool redactionProcessor::maskBlocked(const RequestContext* request, std::string_view text,
                                     const strings::ScreenText& screened, std::string* out) const {
  size_t through = 0;
  size_t only = 0;
  for (size_t i = 0; i < blocked_.size() && through < 2; ++i) {
    if (blocked_[i].screen->mayMatch(screened)) {
      if (through == 0) only = i;
      ++through;
    }
  }
  if (through == 0) return false;
  if (through == 1) return replaceMatches(request, text, blocked_[only], &screened, out);
  std::vector<int> hits;
  bool each = anyBlocked_ == nullptr;
  const re2::StringPiece piece(text.data(), text.size());
  if (!each) {
    if (!strings::match(*anyBlocked_, piece, nullptr)) return false;
    each = !strings::match(*anyBlocked_, piece, &hits);
    std::sort(hits.begin(), hits.end());
  }
  bool replaced = false;  // `current` then holds the text
  std::string current;
  std::string next;
  size_t nextHit = 0;
  for (size_t i = 0; i < blocked_.size(); ++i) {
    const std::string_view t = replaced ? std::string_view(current) : text;
    const re2::RE2& re = *blocked_[i].re;
    if (each) {
      if (!strings::checkSearch(request, re, t.size()).ok()) break;
      if (!strings::partialMatch(re2::StringPiece(t.data(), t.size()), re)) continue;
    } else {
      if (nextHit == hits.size() || static_cast<size_t>(hits[nextHit]) != i) continue;
      ++nextHit;
    }
    if (!replaceMatches(request, t, blocked_[i], replaced ? nullptr : &screened, &next)) continue;
    each = each || next != t;
    current.swap(next);
    replaced = true;
  }
  if (!replaced) return false;
  *out = std::move(current);
  return true;
}

// A text that no blocked pattern can match, with no sanitizer to apply, is not copied.
bool redactionProcessor::processText(const RequestContext* request, std::string_view text,
                                     const std::string* key, const std::string& dbSystem,
                                     std::string* out) const {
  bool masked = false;
  // A text shorter than every blocked pattern's matches is passed over by all of them, and so is
  // one holding none of the bytes the screens need. (The screened text is not kept in an optional:
  // that would clear all of its room first.)
  if (!blocked_.empty() && text.size() >= blockedMinLength_) {
    const strings::ScreenText screened(text);
    if (!blockedBytesScreen_ || !screened.screened() || screened.holdsAny(blockedBytes_))
      masked = maskBlocked(request, text, screened, out);
  }
  if (!url_ && !db_) return masked && *out != text;
  std::string t = masked ? std::move(*out) : std::string(text);
  if (url_) t = key != nullptr ? url_->sanitizeAttribute(t, *key) : clusterUrl(t);
  if (db_) {
    t = key != nullptr ? db_->obfuscateAttribute(t, *key, dbSystem) : db_->obfuscate(std::move(t));
  }
  if (t == text) return false;
  *out = std::move(t);
  return true;
}

void redactionProcessor::summarize(std::vector<std::string> keys, pdata::KeyValues* attrs,
                                   const char* keysName, const char* countName) const {
  if (keys.empty()) return;
  pdata::AttributeMap map(attrs);
  if (cfg_.summary == "debug" && keysName != nullptr) {
    if (const pdata::AnyValue* old = map.get(keysName);
        old != nullptr && old->value_case() == pdata::AnyValue::kStringValue &&
        !old->string_value().empty()) {
      for (auto part : absl::StrSplit(std::string(old->string_value()), ','))
        keys.emplace_back(part);
    }
    std::sort(keys.begin(), keys.end());
    map.putStr(keysName, absl::StrJoin(keys, ","));
  }
  if (cfg_.summary == "debug" || cfg_.summary == "info") {
    int64_t count = static_cast<int64_t>(keys.size());
    // One look for the count: added to where it is an integer, written over where it is not.
    pdata::AnyValue* old = map.getMutable(countName);
    if (old == nullptr) {
      map.putInt(countName, count);
      return;
    }
    if (old->value_case() == pdata::AnyValue::kIntValue) count += old->int_value();
    old->Clear();
    old->set_int_value(count);
  }
}

void redactionProcessor::summarizeAll(Tally t, pdata::KeyValues* attrs,
                                      const SummaryKeys& names) const {
  summarize(std::move(t.removed), attrs, names.redactedKeys, names.redactedCount);
  summarize(std::move(t.masked), attrs, names.maskedKeys, names.maskedCount);
  summarize(std::move(t.allowed), attrs, names.allowedKeys, names.allowedCount);
  summarize(std::move(t.ignored), attrs, nullptr, names.ignoredCount);
}

void redactionProcessor::processAttrs(const RequestContext* request, pdata::KeyValues* attrs,
                                      const SummaryKeys& names) const {
  const std::string dbSystem = db_ ? DbObfuscator::systemOf(*attrs) : std::string();
  Tally t;
  // The key as a string only for the sanitizers, which take one.
  const bool keyText = url_.has_value() || db_.has_value();
  std::string allText;  // the text of a value that is not one, for redact_all_types
  std::string out;
  for (auto& kv : *attrs) {
    const std::string_view key = kv.key();
    if (ignoredKey(request, key)) {
      t.ignored.emplace_back(key);
      continue;
    }
    if (removedKey(key)) {
      t.removed.emplace_back(key);
      continue;
    }
    // The value is read where it lies and written only when it changes (a value that is not
    // there is made present, as the walk always did).
    if (!kv.has_value()) kv.mutable_value();
    const pdata::AnyValue& v = kv.value();
    std::string_view text;
    if (v.value_case() == pdata::AnyValue::kStringValue) {
      text = v.string_value();
    } else if (cfg_.redact_all_types) {
      allText = shared::valueText(v);
      text = allText;
    }
    if (allowedValue(request, text)) {
      t.allowed.emplace_back(key);
      continue;
    }
    if (anyMatch(request, blockedKeys_, key)) {
      kv.mutable_value()->set_string_value(maskWhole(request, text));
      t.masked.emplace_back(key);
      continue;
    }
    const std::string keyCopy = keyText ? std::string(key) : std::string();
    if (processText(request, text, &keyCopy, dbSystem, &out)) {
      kv.mutable_value()->set_string_value(out);
      t.masked.emplace_back(key);
    }
  }
  if (!t.removed.empty()) {
    pdata::AttributeMap(attrs).removeIf([&](const pdata::KeyValue& kv) {
      return std::find(t.removed.begin(), t.removed.end(), kv.key()) != t.removed.end();
    });
  }
  summarizeAll(std::move(t), attrs, names);
}

void redactionProcessor::processBodyMap(const RequestContext* request, pdata::KeyValues* map,
                                        const std::string& path, Tally* t) const {
  std::vector<std::string> removed;
  for (auto& kv : *map) {
    const std::string_view key = kv.key();
    const std::string keyPath =
        path.empty() ? std::string(key) : std::string(path).append(".").append(key);
    if (ignoredKey(request, key)) {
      t->ignored.push_back(keyPath);
      continue;
    }
    if (removedKey(key)) {
      removed.emplace_back(key);
      continue;
    }
    pdata::AnyValue* v = kv.mutable_value();
    if (anyMatch(request, blockedKeys_, key)) {
      const std::string_view text =
          v->value_case() == pdata::AnyValue::kStringValue ? v->string_value() : std::string_view();
      v->set_string_value(maskWhole(request, text));
      t->masked.push_back(keyPath);
      continue;
    }
    processBodyValue(request, v, keyPath, t);
  }
  if (removed.empty()) return;
  pdata::AttributeMap(map).removeIf([&](const pdata::KeyValue& kv) {
    return std::find(removed.begin(), removed.end(), kv.key()) != removed.end();
  });
  for (const auto& key : removed) t->removed.push_back(path.empty() ? key : path + "." + key);
}

void redactionProcessor::processBodyValue(const RequestContext* request, pdata::AnyValue* v,
                                          const std::string& path, Tally* t) const {
  if (v->value_case() == pdata::AnyValue::kKvlistValue) {
    processBodyMap(request, v->mutable_kvlist_value()->mutable_values(), path, t);
    return;
  }
  if (v->value_case() == pdata::AnyValue::kArrayValue) {
    auto* values = v->mutable_array_value()->mutable_values();
    for (int i = 0; i < values->size(); ++i) {
      processBodyValue(request, values->Mutable(i),
                       absl::StrCat(path, path.empty() ? "" : ".", "[", i, "]"), t);
    }
    return;
  }
  std::string owned;
  std::string_view text;
  if (v->value_case() == pdata::AnyValue::kStringValue) {
    text = v->string_value();
  } else {
    owned = shared::valueText(*v);
    text = owned;
  }
  if (allowedValue(request, text)) {
    t->allowed.push_back(path);
    return;
  }
  std::string out;
  if (processText(request, text, nullptr, std::string(), &out)) {
    v->set_string_value(std::move(out));
    t->masked.push_back(path);
  }
}

void redactionProcessor::processBody(const RequestContext* request, pdata::AnyValue* body,
                                     pdata::KeyValues* attrs) const {
  Tally t;
  switch (body->value_case()) {
    case pdata::AnyValue::kKvlistValue:
    case pdata::AnyValue::kArrayValue:
      processBodyValue(request, body, "", &t);
      break;
    default: {
      // A body that is one value: kept as it is when allowed, without a summary.
      std::string owned;
      std::string_view text;
      if (body->value_case() == pdata::AnyValue::kStringValue) {
        text = body->string_value();
      } else {
        owned = shared::valueText(*body);
        text = owned;
      }
      if (allowedValue(request, text)) return;
      std::string out;
      if (processText(request, text, nullptr, std::string(), &out)) {
        body->set_string_value(std::move(out));
        t.masked.push_back("body");
      }
    }
  }
  summarizeAll(std::move(t), attrs, kBodySummary);
}

void redactionProcessor::sanitizeSpanName(const RequestContext* request, pdata::Span* span) const {
  if ((!url_ || !cfg_.url_sanitizer.sanitize_span_name) &&
      (!db_ || !cfg_.db_sanitizer.sanitize_span_name)) {
    return;
  }
  const std::string name(span->name());
  if (allowedValue(request, name)) return;
  auto apply = [&](std::string candidate) {
    if (candidate.empty() || candidate == "..." || candidate == name) return;
    span->set_name(std::move(candidate));
  };
  if (url_ && cfg_.url_sanitizer.sanitize_span_name) {
    std::string out;
    if (url_->sanitizeSpanName(*span, &out)) {
      apply(std::move(out));
      return;
    }
  }
  if (db_ && cfg_.db_sanitizer.sanitize_span_name) {
    const auto kind = span->kind();
    if (kind != pdata::Span::SPAN_KIND_CLIENT && kind != pdata::Span::SPAN_KIND_SERVER &&
        kind != pdata::Span::SPAN_KIND_INTERNAL) {
      return;
    }
    const std::string system = DbObfuscator::systemOf(span->attributes());
    if (system.empty()) return;
    apply(db_->obfuscateWithSystem(name, system));
  }
}

Result<pdata::LogsData> redactionProcessor::processLogs(const RequestContext& ctx,
                                                        pdata::LogsData ld) const {
  const RequestContext* request = &ctx;
  for (auto& rl : *ld->mutable_resource_logs()) {
    if (rl.has_resource()) {
      processAttrs(request, rl.mutable_resource()->mutable_attributes(), kAttributeSummary);
    }
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& log : *sl.mutable_log_records()) {
        processAttrs(request, log.mutable_attributes(), kAttributeSummary);
        processBody(request, log.mutable_body(), log.mutable_attributes());
      }
    }
  }
  return ld;
}

Result<pdata::MetricsData> redactionProcessor::processMetrics(const RequestContext& ctx,
                                                              pdata::MetricsData md) const {
  const RequestContext* request = &ctx;
  for (auto& rm : *md->mutable_resource_metrics()) {
    if (rm.has_resource()) {
      processAttrs(request, rm.mutable_resource()->mutable_attributes(), kAttributeSummary);
    }
    for (auto& sm : *rm.mutable_scope_metrics()) {
      for (auto& m : *sm.mutable_metrics()) {
        pdata::forEachDataPointAttributes(
            m, [&](pdata::KeyValues* attrs) { processAttrs(request, attrs, kAttributeSummary); });
      }
    }
  }
  return md;
}

Result<pdata::TracesData> redactionProcessor::processTraces(const RequestContext& ctx,
                                                            pdata::TracesData td) const {
  const RequestContext* request = &ctx;
  for (auto& rs : *td->mutable_resource_spans()) {
    if (rs.has_resource()) {
      processAttrs(request, rs.mutable_resource()->mutable_attributes(), kAttributeSummary);
    }
    for (auto& ss : *rs.mutable_scope_spans()) {
      for (auto& span : *ss.mutable_spans()) {
        processAttrs(request, span.mutable_attributes(), kAttributeSummary);
        for (auto& e : *span.mutable_events())
          processAttrs(request, e.mutable_attributes(), kAttributeSummary);
        for (auto& l : *span.mutable_links())
          processAttrs(request, l.mutable_attributes(), kAttributeSummary);
        sanitizeSpanName(request, &span);
      }
    }
  }
  return td;
}

}  // namespace platform::processors::redaction
