#include "platform/exprlang/program.h"

#include <algorithm>

#include "platform/exprlang/eval.h"
#include "platform/exprlang/parser.h"

namespace platform::exprlang {

namespace {

// Whether `n` reads a member of a name (`name.key`, `name["key"]`), and which.
bool memberRead(const internal::Node& n, std::string* name, std::string* key) {
  using internal::NodeKind;
  if ((n.kind != NodeKind::Member && n.kind != NodeKind::Index) || n.kids.empty() ||
      n.kids[0]->kind != NodeKind::Name) {
    return false;
  }
  if (n.kind == NodeKind::Member) {
    *key = n.text;
  } else if (const internal::Node& k = *n.kids[1];
             k.kind == NodeKind::Literal && k.value.isString()) {
    *key = k.value.asString();
  } else {
    return false;
  }
  *name = n.kids[0]->text;
  return true;
}

// Records what the program is when it only reads the environment (see ProgramData::shape), or
// compares a member read with a literal (ProgramData::compares).
void noteShape(internal::ProgramData& data) {
  using internal::NodeKind;
  using Shape = internal::ProgramData::Shape;
  const internal::Node& root = *data.root;
  if (root.kind == NodeKind::Name) {
    data.shape = Shape::Name;
    data.name = root.text;
    return;
  }
  if (memberRead(root, &data.name, &data.key)) {
    data.shape = Shape::Member;
    return;
  }
  if (root.kind == NodeKind::Binary &&
      (root.op == internal::Op::Eq || root.op == internal::Op::Ne) && root.kids.size() == 2 &&
      root.kids[1]->kind == NodeKind::Literal &&
      memberRead(*root.kids[0], &data.compareName, &data.compareKey)) {
    data.compares = true;
    data.equalGives = (root.op == internal::Op::Eq) != root.negate;
    data.compareWith = &root.kids[1]->value;
  }
}

}  // namespace

namespace {
constinit thread_local const RequestContext* currentRequest = nullptr;
}  // namespace

RequestScope::RequestScope(const RequestContext* request) : previous_(currentRequest) {
  currentRequest = request;
}
RequestScope::~RequestScope() { currentRequest = previous_; }
const RequestContext* RequestScope::current() { return currentRequest; }

Program::Program(std::unique_ptr<internal::ProgramData> data) : data_(std::move(data)) {}
Program::~Program() = default;

std::string_view Program::source() const { return data_->source; }

bool Environment::findMember(std::string_view, std::string_view,
                             const pdata::DynamicValue**) const {
  return false;
}

bool Environment::memberIsText(std::string_view, std::string_view, std::string_view, bool*) const {
  return false;
}

const pdata::DynamicValue* MapEnvironment::find(std::string_view name) const {
  auto it = map_.find(name);
  return it == map_.end() ? nullptr : &it->second;
}

bool Program::readInPlace(const Environment& env, const pdata::DynamicValue** value) const {
  using Shape = internal::ProgramData::Shape;
  switch (data_->shape) {
    case Shape::Name:
      *value = env.find(data_->name);
      // A missing name is null, or the run's error.
      return *value != nullptr || data_->allowUndefined;
    case Shape::Member:
      // As the run reads it: a member the environment answers for, without making the map.
      return env.findMember(data_->name, data_->key, value);
    case Shape::Other:
      break;
  }
  return false;
}

bool Program::matchInPlace(const Environment& env, bool* result) const {
  if (!data_->compares) return false;
  // A text literal equals a text member of the same bytes alone, which the environment may tell
  // without making the member.
  if (data_->compareWith->isString()) {
    bool equal = false;
    if (env.memberIsText(data_->compareName, data_->compareKey, data_->compareWith->asString(),
                         &equal)) {
      *result = equal == data_->equalGives;
      return true;
    }
  }
  // The operands as a run reads them: the member where the environment answers for it (null when
  // absent), and the literal.
  const pdata::DynamicValue* member = nullptr;
  if (!env.findMember(data_->compareName, data_->compareKey, &member)) return false;
  static const pdata::DynamicValue kNull;
  const bool equal =
      internal::valuesEqual(member != nullptr ? *member : kNull, *data_->compareWith);
  *result = equal == data_->equalGives;
  return true;
}

std::optional<Program::BareRead> Program::bareRead() const {
  using Shape = internal::ProgramData::Shape;
  switch (data_->shape) {
    case Shape::Name:
      return BareRead{data_->name, std::nullopt};
    case Shape::Member:
      return BareRead{data_->name, data_->key};
    case Shape::Other:
      break;
  }
  return std::nullopt;
}

Result<pdata::DynamicValue> Program::run(const Environment& env) const {
  internal::Evaluator ev(*data_, env);
  Result<internal::Val> r = ev.eval(*data_->root);
  if (!r.ok()) return r.error();
  return std::move(*r).take();
}

Result<std::shared_ptr<const Program>> compile(std::string_view source,
                                               const std::vector<Option>& options,
                                               std::vector<HostFunction> hostFunctions) {
  if (source.size() > kMaxSourceLength) {
    return errors::make("expression is too long (" + std::to_string(source.size()) +
                        " bytes, at most " + std::to_string(kMaxSourceLength) + ")");
  }
  auto data = std::make_unique<internal::ProgramData>();
  data->source = std::string(source);
  std::vector<std::string> hostNames;
  for (const auto& f : hostFunctions) hostNames.push_back(f.name);
  Result<internal::ParseResult> parsed = internal::parse(data->source, hostNames);
  if (!parsed.ok()) return parsed.error();
  data->root = std::move(parsed->root);
  data->slots = parsed->slots;
  if (Error e = internal::check(*data->root, data->source)) return e;
  const auto has = [&](Option o) {
    return std::find(options.begin(), options.end(), o) != options.end();
  };
  data->allowUndefined = has(Option::AllowUndefinedVariables);
  noteShape(*data);
  data->host = std::move(hostFunctions);
  if (has(Option::AsBool)) {
    const internal::Type t = data->root->type;
    if (t != internal::Type::Unknown && t != internal::Type::Bool) {
      return errors::make("expected bool, but got " + std::string(internal::typeName(t)));
    }
  }
  return std::shared_ptr<const Program>(std::make_shared<Program>(std::move(data)));
}

}  // namespace platform::exprlang
