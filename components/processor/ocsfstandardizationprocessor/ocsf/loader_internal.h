// Inside the package: the loader of a release data file (loader.h describes the format), which
// the files loader*.cpp implement together: loader.cpp the tokens and numbers of a line and the
// run over the file, loader_lines.cpp each line and block, loader_finish.cpp the checks of the
// whole file once it is read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/loader.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

namespace errors = platform::errors;

// Where a line comes from: its number and, for a template line, the chain of "use" lines.
struct Where {
  int line = 0;
  std::string trail;  // e.g. ` (template "frame" used at line 88)`
};

struct Token {
  std::string text;
  bool quoted = false;
};

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a line into tokens; a token that starts with a double quote runs to the closing quote,
// with \" and \\ as escapes.
Result<std::vector<Token>> tokenize(std::string_view s);
std::optional<int64_t> parseNumber(std::string_view s);
// "0-6,99" into ranges.
Result<std::vector<std::pair<int64_t, int64_t>>> parseRanges(std::string_view s);
Result<std::vector<int64_t>> parseUids(std::string_view s);
bool isBaseType(std::string_view t);

enum ExpectKey : size_t {
  kPatterns,
  kProfiles,
  kClassProfiles,
  kClassReqs,
  kObjectReqs,
  kProfileClassReqs,
  kProfileObjectReqs,
  kClassValidators,
  kObjectValidators,
  kProfileValidators,
  kClassTypes,
  kObjectTypes,
  kObjectRequired,
  kObjectFields,
  kObjectGroups,
  kClassRequired,
  kClassFields,
  kClassGroups,
  kClassesWith,
  kObjectsWith,
  kProfileObjectTypes,
  kNoKey,
};

// What the qualifier of an "expect KEY QUALIFIER N" line names, by key.
enum class Qualifier { None, BaseType, Profile, Group, Part };
Qualifier qualifierOf(ExpectKey key);
ExpectKey expectKey(std::string_view name);

class Loader {
 public:
  Loader(std::string_view source, std::string_view expectedVersion)
      : source_(source), expectedVersion_(expectedVersion), schema_(std::make_unique<Schema>()) {}

  Result<std::unique_ptr<Schema>> run(std::string_view text) {
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      pos = end + 1;
      ++number;
      if (Error e = readLine(line, Where{number, ""})) return e;
    }
    if (Error e = closeBlock()) return e;
    if (Error e = finish(number)) return e;
    return std::move(schema_);
  }

 private:
  enum class BlockKind { None, Template, Reqs, Validator };
  enum class ReqsKind { Class, Object, ProfileClass, ProfileObject };

  struct TemplateLine {
    int line;
    std::string text;
  };
  struct ReqsDraft {
    ReqsKind kind = ReqsKind::Class;
    Where where;
    std::vector<int64_t> uids;
    std::string type;
    std::string profile;
    std::vector<std::string> required;
    std::map<std::string, std::string, std::less<>> objects;
    std::map<std::string, std::string, std::less<>> types;
    std::vector<std::vector<std::string>> atLeastOne;
    std::vector<std::vector<std::string>> justOne;
  };
  struct Reference {
    std::string name;
    Where where;
  };

  Error fail(const Where& at, std::string_view problem) const {
    return errors::make(std::string(source_) + ":" + std::to_string(at.line) + at.trail + ": " +
                        std::string(problem));
  }
  Error fail(const Where& at, const Error& cause) const { return fail(at, cause.text()); }

  // Lines and blocks (loader_lines.cpp).
  Error readLine(std::string_view line, const Where& at);
  Error readHeader(std::string_view line, const Where& at);
  Error readPattern(std::string_view line, const Where& at);
  Error openReqs(const std::vector<std::string>& t, const Where& at);
  Error openValidator(const std::vector<std::string>& t, const Where& at);
  Error readBody(std::string_view line, const Where& at, int depth);
  Error reqsLine(const std::string& keyword, const std::vector<std::string>& args, const Where& at);
  ScalarCheck& scalarFor(const std::string& attr);
  Error addIntEnum(const std::string& attr, const IntSet& set, const Where& at);
  Error validatorLine(const std::string& keyword, const std::vector<std::string>& args,
                      const std::vector<Token>& tokens, const Where& at);
  Error dropValidatorCheck(const std::vector<std::string>& args, const Where& at);
  Error closeBlock();
  Error storeReqs();

  // The whole file (loader_finish.cpp).
  Error finish(int lastLine);
  int64_t count(ExpectKey key, std::string_view qualifier) const;

  struct Expect {
    ExpectKey key;
    std::string name;
    std::string qualifier;
    int64_t want;
    Where where;
  };
  // "expect classrow UID R O T" / "expect objectrow TYPE R O T": the sizes of one entry's
  // required list, objectFields and fieldTypes.
  struct RowExpect {
    bool isClass;
    std::string key;
    int64_t want[3];
    Where where;
  };
  struct NestedRef {
    Validator* owner;
    std::string attr;
    Reference target;
  };

  std::string_view source_;
  std::string_view expectedVersion_;
  std::unique_ptr<Schema> schema_;
  bool releaseSeen_ = false;

  BlockKind block_ = BlockKind::None;
  std::map<std::string, std::vector<TemplateLine>, std::less<>> templates_;
  std::string currentTemplate_;
  ReqsDraft reqs_;
  Validator* validator_ = nullptr;
  int64_t validatorUid_ = 0;
  TextSet objectValidatorTypes_;

  std::vector<Reference> profileRefs_;
  std::vector<Reference> typeRefs_;
  std::vector<Reference> profileObjectRefs_;
  std::vector<Reference> patternRefs_;
  std::vector<std::pair<int64_t, Where>> classReqRefs_;
  std::vector<NestedRef> nestedRefs_;
  std::vector<Expect> expects_;
  std::vector<RowExpect> rowExpects_;
};

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
