#include "platform/ottl/function.h"

namespace platform::ottl {

Getter Getter::constant(Value v) {
  Getter g([v](TransformContext&) -> Result<Value> { return v; });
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
  return (*fn)(ctx);
}

}  // namespace platform::ottl
