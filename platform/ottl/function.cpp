#include "platform/ottl/function.h"

namespace platform::ottl {

Getter Getter::constant(Value v) {
  v = std::move(v).owned();
  Getter g;
  if (v.isString()) {
    // Seen in place: the compiled expression keeps the text for as long as it can run.
    auto text = std::make_shared<const std::string>(v.asString());
    g.fn_ = [text](TransformContext&) -> Result<Value> { return Value::stringRef(*text); };
  } else {
    g.fn_ = [v](TransformContext&) -> Result<Value> { return v; };
  }
  g.literal_ = std::move(v);
  return g;
}

void addFunction(FunctionTable& table, FunctionFactory f) {
  std::string name = f.name;
  table.insert_or_assign(std::move(name), std::move(f));
}

Result<Value> callFunction(const FunctionFactory& f, const std::vector<Value>& args,
                           TransformContext& ctx) {
  std::vector<Args::Slot> slots(f.params.size());
  if (args.size() > f.params.size()) {
    return errors::make("too many arguments for function " + f.name);
  }
  for (size_t i = 0; i < f.params.size(); ++i) {
    if (i >= args.size()) {
      if (!f.params[i].optional) return errors::make("missing argument for function " + f.name);
      continue;
    }
    if (f.params[i].kind != ParamKind::Getter) {
      return errors::make("function " + f.name + " cannot be called with plain values");
    }
    slots[i].present = true;
    slots[i].getter = Getter::constant(args[i]);
  }
  auto fn = f.create(Args(std::move(slots)));
  if (!fn.ok()) return fn.error();
  // Owned: the call's arguments go with it.
  auto v = (*fn)(ctx);
  if (!v.ok()) return v;
  return std::move(*v).owned();
}

}  // namespace platform::ottl
