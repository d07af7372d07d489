// Each line of a release data file, and the blocks its headers open.
#include <re2/re2.h>

#include <algorithm>
#include <limits>

#include "components/processor/ocsfstandardizationprocessor/ocsf/loader_internal.h"
#include "platform/strings/format.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

using platform::strings::quote;

Error Loader::readLine(std::string_view line, const Where& at) {
  if (line.find('\r') != std::string_view::npos) {
    return fail(at, "carriage return in line (lines end with a line feed alone)");
  }
  size_t first = 0;
  while (first < line.size() && isBlank(line[first])) ++first;
  if (first == line.size() || line[first] == '#') return {};
  if (first == 0) return readHeader(line, at);
  switch (block_) {
    case BlockKind::None:
      return fail(at, "indented line outside a block");
    case BlockKind::Template:
      templates_[currentTemplate_].push_back(TemplateLine{at.line, std::string(line)});
      return {};
    case BlockKind::Reqs:
    case BlockKind::Validator:
      return readBody(line, at, 0);
  }
  return {};
}

Error Loader::readHeader(std::string_view line, const Where& at) {
  if (Error e = closeBlock()) return e;
  std::string_view keyword = line.substr(0, line.find_first_of(" \t"));
  if (keyword == "pattern") return readPattern(line, at);
  auto tokens = tokenize(line);
  if (!tokens.ok()) return fail(at, tokens.error());
  std::vector<std::string> t;
  for (auto& tok : *tokens) {
    if (tok.quoted) return fail(at, "quoted text is only allowed in textenum lines");
    t.push_back(std::move(tok.text));
  }
  const auto arity = [&](size_t min, size_t max) -> Error {
    if (t.size() < min || t.size() > max) {
      return fail(
          at, quote(t[0]) + " line has " + std::to_string(t.size() - 1) + " arguments, wants " +
                  (min == max ? std::to_string(min - 1) : std::to_string(min - 1) + " or more"));
    }
    return {};
  };
  constexpr size_t kMany = std::numeric_limits<size_t>::max();

  if (keyword == "release") {
    if (Error e = arity(2, 2)) return e;
    if (!schema_->version_.empty()) return fail(at, "second release line");
    if (!expectedVersion_.empty() && t[1] != expectedVersion_) {
      return fail(at,
                  "release " + quote(t[1]) + " where " + quote(expectedVersion_) + " is expected");
    }
    schema_->version_ = t[1];
    releaseSeen_ = true;
    return {};
  }
  if (keyword == "profiles") {
    if (Error e = arity(2, kMany)) return e;
    for (size_t i = 1; i < t.size(); ++i) {
      if (!schema_->validProfiles.insert(t[i]).second) {
        return fail(at, "profile " + quote(t[i]) + " is listed twice");
      }
    }
    return {};
  }
  if (keyword == "classprofiles") {
    if (Error e = arity(2, kMany)) return e;
    auto uids = parseUids(t[1]);
    if (!uids.ok()) return fail(at, uids.error());
    TextSet names;
    for (size_t i = 2; i < t.size(); ++i) {
      if (!names.insert(t[i]).second)
        return fail(at, "profile " + quote(t[i]) + " is listed twice");
      profileRefs_.push_back(Reference{t[i], at});
    }
    for (int64_t uid : *uids) {
      if (!schema_->classProfiles.emplace(uid, names).second) {
        return fail(at, "classprofiles of class " + std::to_string(uid) + " given twice");
      }
    }
    return {};
  }
  if (keyword == "expect" && t.size() > 1 && (t[1] == "classrow" || t[1] == "objectrow")) {
    if (Error e = arity(6, 6)) return e;
    RowExpect row{t[1] == "classrow", t[2], {}, at};
    if (row.isClass && !parseNumber(t[2])) return fail(at, "bad class uid " + quote(t[2]));
    for (size_t i = 0; i < 3; ++i) {
      auto n = parseNumber(t[3 + i]);
      if (!n) return fail(at, "bad count " + quote(t[3 + i]));
      row.want[i] = *n;
    }
    rowExpects_.push_back(std::move(row));
    return {};
  }
  if (keyword == "expect") {
    if (Error e = arity(3, 4)) return e;
    const ExpectKey key = expectKey(t[1]);
    if (key == kNoKey) return fail(at, "unknown expect key " + quote(t[1]));
    std::string qualifier;
    if (t.size() == 4) {
      qualifier = t[2];
      switch (qualifierOf(key)) {
        case Qualifier::None:
          return fail(at, "expect " + t[1] + " takes no qualifier");
        case Qualifier::BaseType:
          if (!isBaseType(qualifier)) return fail(at, "unknown base type " + quote(qualifier));
          break;
        case Qualifier::Profile:
          profileRefs_.push_back(Reference{qualifier, at});
          break;
        case Qualifier::Group:
          if (qualifier != "atleastone" && qualifier != "justone") {
            return fail(at, "unknown group kind " + quote(qualifier));
          }
          break;
        case Qualifier::Part:
          if (qualifier != "required" && qualifier != "objects" && qualifier != "types" &&
              qualifier != "groups") {
            return fail(at, "unknown part " + quote(qualifier));
          }
          break;
      }
    }
    auto n = parseNumber(t.back());
    if (!n) return fail(at, "bad count " + quote(t.back()));
    expects_.push_back({key, t[1] + (qualifier.empty() ? "" : " " + qualifier), qualifier, *n, at});
    return {};
  }
  if (keyword == "template") {
    if (Error e = arity(2, 2)) return e;
    if (templates_.count(t[1])) return fail(at, "template " + quote(t[1]) + " defined twice");
    templates_[t[1]];
    currentTemplate_ = t[1];
    block_ = BlockKind::Template;
    return {};
  }
  if (keyword == "reqs") return openReqs(t, at);
  if (keyword == "validator") return openValidator(t, at);
  return fail(at, "unknown keyword " + quote(keyword));
}

Error Loader::readPattern(std::string_view line, const Where& at) {
  // pattern NAME LENGTH TEXT: TEXT is taken verbatim after exactly one blank.
  std::string_view rest = line.substr(std::string_view("pattern").size());
  const auto word = [&]() -> std::string_view {
    if (rest.empty() || rest[0] != ' ') return {};
    rest.remove_prefix(1);
    size_t end = rest.find(' ');
    std::string_view w = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return w;
  };
  std::string_view name = word();
  std::string_view length = word();
  if (name.empty() || length.empty() || rest.size() < 2 || rest[0] != ' ') {
    return fail(at, "pattern line wants: pattern NAME LENGTH TEXT");
  }
  std::string_view text = rest.substr(1);
  auto n = parseNumber(length);
  if (!n) return fail(at, "bad pattern length " + quote(length));
  if (static_cast<uint64_t>(*n) != text.size()) {
    return fail(at, "pattern " + std::string(name) + " is " + std::to_string(text.size()) +
                        " bytes long, the line says " + std::to_string(*n));
  }
  if (schema_->patterns.contains(name)) {
    return fail(at, "pattern " + std::string(name) + " defined twice");
  }
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(text.data(), text.size()), options);
  if (!re->ok()) {
    return fail(at, "pattern " + std::string(name) + " does not compile: " + re->error());
  }
  schema_->patterns.emplace(std::string(name), re.get());
  schema_->patternStore_.push_back(std::move(re));
  return {};
}

Error Loader::openReqs(const std::vector<std::string>& t, const Where& at) {
  ReqsDraft d;
  d.where = at;
  const auto wants = [&](size_t n, std::string_view form) -> Error {
    if (t.size() != n) return fail(at, "reqs line wants: reqs " + std::string(form));
    return {};
  };
  if (t.size() < 2)
    return fail(at, "reqs line wants a kind: class, object, profile-class, profile-object");
  const std::string& kind = t[1];
  if (kind == "class") {
    if (Error e = wants(3, "class UIDS")) return e;
    d.kind = ReqsKind::Class;
    auto uids = parseUids(t[2]);
    if (!uids.ok()) return fail(at, uids.error());
    d.uids = std::move(*uids);
  } else if (kind == "object") {
    if (Error e = wants(3, "object TYPE")) return e;
    d.kind = ReqsKind::Object;
    d.type = t[2];
  } else if (kind == "profile-class") {
    if (Error e = wants(4, "profile-class PROFILE UIDS")) return e;
    d.kind = ReqsKind::ProfileClass;
    d.profile = t[2];
    auto uids = parseUids(t[3]);
    if (!uids.ok()) return fail(at, uids.error());
    d.uids = std::move(*uids);
  } else if (kind == "profile-object") {
    if (Error e = wants(4, "profile-object PROFILE TYPE")) return e;
    d.kind = ReqsKind::ProfileObject;
    d.profile = t[2];
    d.type = t[3];
  } else {
    return fail(at, "unknown reqs kind " + quote(kind));
  }
  if (!d.profile.empty()) profileRefs_.push_back(Reference{d.profile, at});
  reqs_ = std::move(d);
  block_ = BlockKind::Reqs;
  return {};
}

Error Loader::openValidator(const std::vector<std::string>& t, const Where& at) {
  if (t.size() != 4) {
    return fail(at, "validator line wants: validator class|object|profile KEY FUNCTION");
  }
  Validator v;
  v.key = t[2];
  v.name = t[3];
  if (t[1] == "class") {
    v.kind = ValidatorKind::Class;
    auto uid = parseNumber(t[2]);
    if (!uid) return fail(at, "bad class uid " + quote(t[2]));
    if (schema_->classValidators.contains(*uid)) {
      return fail(at, "class " + t[2] + " has a validator already");
    }
    validatorUid_ = *uid;
  } else if (t[1] == "object") {
    v.kind = ValidatorKind::Object;
    if (!objectValidatorTypes_.insert(t[2]).second) {
      return fail(at, "object type " + quote(t[2]) + " has a validator already");
    }
  } else if (t[1] == "profile") {
    v.kind = ValidatorKind::Profile;
    if (schema_->profileValidators.contains(t[2])) {
      return fail(at, "profile " + quote(t[2]) + " has a validator already");
    }
    profileRefs_.push_back(Reference{t[2], at});
  } else {
    return fail(at, "unknown validator kind " + quote(t[1]));
  }
  if (schema_->validatorsByName.contains(v.name)) {
    return fail(at, "validator " + v.name + " defined twice");
  }
  Validator& stored = schema_->validatorStore_.emplace_back(std::move(v));
  schema_->validatorsByName.emplace(stored.name, &stored);
  if (stored.kind == ValidatorKind::Class) schema_->classValidators.emplace(validatorUid_, &stored);
  if (stored.kind == ValidatorKind::Profile)
    schema_->profileValidators.emplace(stored.key, &stored);
  validator_ = &stored;
  block_ = BlockKind::Validator;
  return {};
}

// A body line of the open reqs or validator block; `depth` counts nested templates.
Error Loader::readBody(std::string_view line, const Where& at, int depth) {
  auto tokens = tokenize(line);
  if (!tokens.ok()) return fail(at, tokens.error());
  if (tokens->empty()) return {};
  const std::string keyword = (*tokens)[0].text;
  if ((*tokens)[0].quoted) return fail(at, "a body line starts with a keyword");
  if (keyword != "textenum") {
    for (const auto& tok : *tokens) {
      if (tok.quoted) return fail(at, "quoted text is only allowed in textenum lines");
    }
  }
  if (keyword == "use") {
    if (tokens->size() != 2) return fail(at, "use line wants: use TEMPLATE");
    const std::string& name = (*tokens)[1].text;
    auto it = templates_.find(name);
    if (it == templates_.end()) {
      return fail(at, "unknown template " + quote(name) + " (templates come before their use)");
    }
    if (depth >= 8) return fail(at, "templates nest more than 8 deep");
    for (const auto& tl : it->second) {
      Where inner{tl.line, " (template " + quote(name) + " used at line " +
                               std::to_string(at.line) + at.trail + ")"};
      if (Error e = readBody(tl.text, inner, depth + 1)) return e;
    }
    return {};
  }
  std::vector<std::string> args;
  for (size_t i = 1; i < tokens->size(); ++i) args.push_back((*tokens)[i].text);
  if (block_ == BlockKind::Reqs) return reqsLine(keyword, args, at);
  return validatorLine(keyword, args, *tokens, at);
}

Error Loader::reqsLine(const std::string& keyword, const std::vector<std::string>& args,
                       const Where& at) {
  ReqsDraft& d = reqs_;
  const auto needArgs = [&](size_t n) -> Error {
    if (args.size() < n) return fail(at, quote(keyword) + " line wants more names");
    return {};
  };
  if (keyword == "required") {
    if (Error e = needArgs(1)) return e;
    for (const auto& name : args) {
      if (std::find(d.required.begin(), d.required.end(), name) != d.required.end()) {
        return fail(at, quote(name) + " is required twice");
      }
      d.required.push_back(name);
    }
    return {};
  }
  if (keyword == "objects") {
    if (Error e = needArgs(1)) return e;
    for (const auto& item : args) {
      size_t eq = item.find('=');
      std::string attr = item.substr(0, eq);
      std::string type = eq == std::string::npos ? attr : item.substr(eq + 1);
      if (attr.empty() || type.empty()) return fail(at, "bad objects item " + quote(item));
      if (!d.objects.emplace(attr, type).second) {
        return fail(at, quote(attr) + " has an object type already");
      }
      typeRefs_.push_back(Reference{type, at});
    }
    return {};
  }
  if (keyword == "types") {
    if (Error e = needArgs(2)) return e;
    if (!isBaseType(args[0])) return fail(at, "unknown base type " + quote(args[0]));
    for (size_t i = 1; i < args.size(); ++i) {
      if (!d.types.emplace(args[i], args[0]).second) {
        return fail(at, quote(args[i]) + " has a type already");
      }
    }
    return {};
  }
  if (keyword == "atleastone" || keyword == "justone") {
    if (Error e = needArgs(1)) return e;
    std::vector<std::string> group = args;
    std::sort(group.begin(), group.end());
    if (std::adjacent_find(group.begin(), group.end()) != group.end()) {
      return fail(at, "a group names an attribute twice");
    }
    (keyword == "atleastone" ? d.atLeastOne : d.justOne).push_back(std::move(group));
    return {};
  }
  if (keyword == "drop") {
    if (args.size() < 2) return fail(at, "drop line wants: drop required|objects|types NAME...");
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& name = args[i];
      bool dropped = false;
      if (args[0] == "required") {
        auto it = std::find(d.required.begin(), d.required.end(), name);
        dropped = it != d.required.end();
        if (dropped) d.required.erase(it);
      } else if (args[0] == "objects") {
        dropped = d.objects.erase(name) > 0;
      } else if (args[0] == "types") {
        dropped = d.types.erase(name) > 0;
      } else {
        return fail(at, "cannot drop " + quote(args[0]) + " in a reqs block");
      }
      if (!dropped) return fail(at, "nothing to drop: " + args[0] + " " + quote(name));
    }
    return {};
  }
  return fail(at, "unknown reqs line " + quote(keyword));
}

ScalarCheck& Loader::scalarFor(const std::string& attr) {
  for (auto& c : validator_->scalars) {
    if (c.attr == attr) return c;
  }
  validator_->scalars.push_back(ScalarCheck{attr});
  return validator_->scalars.back();
}

Error Loader::addIntEnum(const std::string& attr, const IntSet& set, const Where& at) {
  for (const auto& e : validator_->enums) {
    if (e.attr == attr) return fail(at, quote(attr) + " has an enumeration already");
  }
  EnumCheck e;
  e.attr = attr;
  e.ints = set;
  validator_->enums.push_back(std::move(e));
  return {};
}

Error Loader::validatorLine(const std::string& keyword, const std::vector<std::string>& args,
                            const std::vector<Token>& tokens, const Where& at) {
  Validator& v = *validator_;
  const auto needArgs = [&](size_t n, std::string_view form) -> Error {
    if (args.size() < n) return fail(at, quote(keyword) + " line wants: " + std::string(form));
    return {};
  };
  if (keyword == "required") {
    if (Error e = needArgs(1, "required NAME...")) return e;
    for (const auto& name : args) {
      if (std::find(v.required.begin(), v.required.end(), name) != v.required.end()) {
        return fail(at, quote(name) + " is required twice");
      }
      v.required.push_back(name);
    }
    return {};
  }
  if (keyword == "atleastone" || keyword == "exactlyone") {
    if (Error e = needArgs(1, keyword + " NAME...")) return e;
    if (v.group != GroupKind::None) return fail(at, "a validator has at most one group");
    std::vector<std::string> group = args;
    std::sort(group.begin(), group.end());
    if (std::adjacent_find(group.begin(), group.end()) != group.end()) {
      return fail(at, "a group names an attribute twice");
    }
    v.group = keyword == "atleastone" ? GroupKind::AtLeastOne : GroupKind::ExactlyOne;
    v.groupNames = std::move(group);
    return {};
  }
  if (keyword == "identity") {
    if (v.kind != ValidatorKind::Class) return fail(at, "identity belongs to class validators");
    if (args.size() != 2) return fail(at, "identity line wants: identity CATEGORY ACTIVITIES");
    auto uid = parseNumber(v.key);
    auto category = parseNumber(args[0]);
    if (!category) return fail(at, "bad category " + quote(args[0]));
    auto activities = parseRanges(args[1]);
    if (!activities.ok()) return fail(at, activities.error());
    IntSet classSet, categorySet, activitySet, typeSet;
    classSet.add(*uid, *uid);
    categorySet.add(*category, *category);
    for (auto [lo, hi] : *activities) {
      activitySet.add(lo, hi);
      int64_t base = 0, first = 0, last = 0;
      if (__builtin_mul_overflow(*uid, int64_t{100}, &base) ||
          __builtin_add_overflow(base, lo, &first) || __builtin_add_overflow(base, hi, &last)) {
        return fail(at, "type_uid of class " + v.key + " overflows");
      }
      typeSet.add(first, last);
    }
    for (auto& [attr, set] :
         std::vector<std::pair<std::string, IntSet*>>{{"activity_id", &activitySet},
                                                      {"category_uid", &categorySet},
                                                      {"class_uid", &classSet},
                                                      {"type_uid", &typeSet}}) {
      if (Error e = addIntEnum(attr, *set, at)) return e;
    }
    return {};
  }
  if (keyword == "enum") {
    if (args.size() != 2) return fail(at, "enum line wants: enum ATTR INTS");
    auto ranges = parseRanges(args[1]);
    if (!ranges.ok()) return fail(at, ranges.error());
    IntSet set;
    for (auto [lo, hi] : *ranges) set.add(lo, hi);
    return addIntEnum(args[0], set, at);
  }
  if (keyword == "textenum") {
    if (tokens.size() < 3 || tokens[1].quoted) {
      return fail(at, "textenum line wants: textenum ATTR \"TEXT\"...");
    }
    for (const auto& e : v.enums) {
      if (e.attr == args[0]) return fail(at, quote(args[0]) + " has an enumeration already");
    }
    EnumCheck e;
    e.attr = args[0];
    e.text = true;
    for (size_t i = 2; i < tokens.size(); ++i) {
      if (!tokens[i].quoted) return fail(at, "textenum values stand in double quotes");
      e.texts.push_back(tokens[i].text);
    }
    v.enums.push_back(std::move(e));
    return {};
  }
  if (keyword == "maxlen") {
    if (Error e = needArgs(2, "maxlen N ATTR...")) return e;
    auto n = parseNumber(args[0]);
    if (!n) return fail(at, "bad length " + quote(args[0]));
    for (size_t i = 1; i < args.size(); ++i) {
      ScalarCheck& c = scalarFor(args[i]);
      if (c.maxLen) return fail(at, quote(args[i]) + " has a length bound already");
      c.maxLen = static_cast<uint64_t>(*n);
    }
    return {};
  }
  if (keyword == "pattern") {
    if (Error e = needArgs(2, "pattern PATTERN ATTR...")) return e;
    for (size_t i = 1; i < args.size(); ++i) {
      ScalarCheck& c = scalarFor(args[i]);
      if (!c.patternName.empty()) return fail(at, quote(args[i]) + " has a pattern already");
      c.patternName = args[0];
      patternRefs_.push_back(Reference{args[0], at});
    }
    return {};
  }
  if (keyword == "port") {
    if (Error e = needArgs(1, "port ATTR...")) return e;
    for (const auto& attr : args) {
      ScalarCheck& c = scalarFor(attr);
      if (c.port) return fail(at, quote(attr) + " has the port check already");
      c.port = true;
    }
    return {};
  }
  if (keyword == "object" || keyword == "list") {
    if (args.size() != 2) return fail(at, keyword + " line wants: " + keyword + " ATTR FUNCTION");
    for (const auto& n : v.nested) {
      if (n.attr == args[0]) return fail(at, quote(args[0]) + " is nested already");
    }
    NestedCheck n;
    n.attr = args[0];
    n.list = keyword == "list";
    n.targetName = args[1];
    v.nested.push_back(std::move(n));
    nestedRefs_.push_back({&v, args[0], Reference{args[1], at}});
    return {};
  }
  if (keyword == "drop") return dropValidatorCheck(args, at);
  return fail(at, "unknown validator line " + quote(keyword));
}

Error Loader::dropValidatorCheck(const std::vector<std::string>& args, const Where& at) {
  Validator& v = *validator_;
  if (args.empty()) return fail(at, "drop line wants: drop KIND [NAME...]");
  const std::string& kind = args[0];
  if (kind == "group") {
    if (args.size() != 1) return fail(at, "drop group takes no names");
    if (v.group == GroupKind::None) return fail(at, "nothing to drop: group");
    v.group = GroupKind::None;
    v.groupNames.clear();
    return {};
  }
  if (args.size() < 2) return fail(at, "drop " + kind + " wants names");
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    bool dropped = false;
    const auto eraseAttr = [&](auto& list) {
      auto it =
          std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.attr == name; });
      if (it == list.end()) return false;
      list.erase(it);
      return true;
    };
    if (kind == "required") {
      auto it = std::find(v.required.begin(), v.required.end(), name);
      dropped = it != v.required.end();
      if (dropped) v.required.erase(it);
    } else if (kind == "enum") {
      dropped = eraseAttr(v.enums);
    } else if (kind == "nested") {
      dropped = eraseAttr(v.nested);
      if (dropped) {
        std::erase_if(nestedRefs_, [&](const auto& r) { return r.owner == &v && r.attr == name; });
      }
    } else if (kind == "maxlen" || kind == "pattern" || kind == "port") {
      for (auto& c : v.scalars) {
        if (c.attr != name) continue;
        if (kind == "maxlen" && c.maxLen) {
          c.maxLen.reset();
          dropped = true;
        } else if (kind == "pattern" && !c.patternName.empty()) {
          c.patternName.clear();
          dropped = true;
        } else if (kind == "port" && c.port) {
          c.port = false;
          dropped = true;
        }
      }
    } else {
      return fail(at, "cannot drop " + quote(kind) + " in a validator block");
    }
    if (!dropped) return fail(at, "nothing to drop: " + kind + " " + quote(name));
  }
  return {};
}

Error Loader::closeBlock() {
  const BlockKind was = block_;
  block_ = BlockKind::None;
  if (was == BlockKind::Reqs) return storeReqs();
  if (was == BlockKind::Validator) {
    auto& scalars = validator_->scalars;
    std::erase_if(scalars, [](const ScalarCheck& c) {
      return !c.maxLen && c.patternName.empty() && !c.port;
    });
    validator_ = nullptr;
  }
  return {};
}

Error Loader::storeReqs() {
  ReqsDraft& d = reqs_;
  fieldReqs r;
  r.required = d.required;
  std::sort(r.required.begin(), r.required.end());
  for (const auto& [attr, type] : d.objects) {
    if (d.types.count(attr)) {
      return fail(d.where, quote(attr) + " has both an object type and a base type");
    }
    r.objectFields.emplace(attr, type);
  }
  for (const auto& [attr, type] : d.types) r.fieldTypes.emplace(attr, type);
  r.atLeastOne = d.atLeastOne;
  r.justOne = d.justOne;
  switch (d.kind) {
    case ReqsKind::Class:
      for (int64_t uid : d.uids) {
        if (!schema_->classFieldReqs.emplace(uid, r).second) {
          return fail(d.where, "reqs of class " + std::to_string(uid) + " given twice");
        }
        classReqRefs_.push_back({uid, d.where});
      }
      break;
    case ReqsKind::Object:
      if (!schema_->objectFieldReqs.emplace(d.type, r).second) {
        return fail(d.where, "reqs of object " + quote(d.type) + " given twice");
      }
      break;
    case ReqsKind::ProfileClass:
      for (int64_t uid : d.uids) {
        if (!schema_->profileClassFieldReqs[d.profile].emplace(uid, r).second) {
          return fail(d.where, "reqs of profile " + quote(d.profile) + " for class " +
                                   std::to_string(uid) + " given twice");
        }
      }
      break;
    case ReqsKind::ProfileObject:
      if (!schema_->profileObjectFieldReqs[d.profile].emplace(d.type, r).second) {
        return fail(d.where, "reqs of profile " + quote(d.profile) + " for object " +
                                 quote(d.type) + " given twice");
      }
      profileObjectRefs_.push_back(Reference{d.type, d.where});
      break;
  }
  return {};
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
