#include "platform/processors/transform/span_functions.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/ottl/context.h"
#include "platform/ottl/function_util.h"
#include "platform/pdata/attributes.h"

namespace platform::processors::transform {

namespace fn = ottl::fn;
using ottl::Args;
using ottl::ExprFunc;
using ottl::TransformContext;
using ottl::Value;

namespace {

// The text of an attribute, or of its older name when the current one is absent.
std::optional<std::string> attr(const pdata::Span& span, std::string_view name,
                                std::string_view older = {}) {
  const pdata::AnyValue* v = pdata::getAttribute(span.attributes(), name);
  if (v == nullptr && !older.empty()) v = pdata::getAttribute(span.attributes(), older);
  if (v == nullptr) return std::nullopt;
  return pdata::asText(*v);
}

bool flag(const pdata::Span& span, std::string_view name) {
  const pdata::AnyValue* v = pdata::getAttribute(span.attributes(), name);
  return v != nullptr && v->value_case() == pdata::AnyValue::kBoolValue && v->bool_value();
}

// "<first> <second>", or whichever of the two is present, or nullopt.
std::optional<std::string> joined(const std::optional<std::string>& first,
                                  const std::optional<std::string>& second) {
  if (first && second) return *first + " " + *second;
  if (first) return first;
  return second;
}

// "server.address:server.port", or the address alone.
std::optional<std::string> serverAddress(const pdata::Span& span) {
  auto address = attr(span, "server.address");
  if (!address) return std::nullopt;
  auto port = attr(span, "server.port");
  return port ? *address + ":" + *port : *address;
}

std::optional<std::string> httpName(const pdata::Span& span) {
  auto method = attr(span, "http.request.method", "http.method");
  if (!method) return std::nullopt;
  if (*method == "_OTHER") method = "HTTP";
  auto target = span.kind() == pdata::Span::SPAN_KIND_SERVER
                    ? attr(span, "http.route")
                    : attr(span, "url.template");
  return joined(method, target);
}

std::optional<std::string> dbName(const pdata::Span& span) {
  auto system = attr(span, "db.system.name", "db.system");
  if (!system) return std::nullopt;
  if (auto summary = attr(span, "db.query.summary")) return summary;
  auto ns = attr(span, "db.namespace", "db.name");
  auto qualified = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
    if (!name) return std::nullopt;
    return ns ? *ns + "." + *name : *name;
  };
  std::optional<std::string> target = qualified(attr(span, "db.collection.name"));
  if (!target) target = qualified(attr(span, "db.stored_procedure.name"));
  if (!target) target = ns;
  if (!target) target = serverAddress(span);
  auto name = joined(attr(span, "db.operation.name", "db.operation"), target);
  return name ? name : system;
}

std::optional<std::string> rpcName(const pdata::Span& span) {
  auto system = attr(span, "rpc.system.name", "rpc.system");
  if (!system) return std::nullopt;
  auto service = attr(span, "rpc.service", "rpc.grpc.service");
  auto method = attr(span, "rpc.method", "rpc.grpc.method");
  if (service) return *service + "/" + (method ? *method : "*");
  return method ? method : system;
}

std::optional<std::string> messagingName(const pdata::Span& span) {
  auto system = attr(span, "messaging.system");
  if (!system) return std::nullopt;
  std::optional<std::string> destination = attr(span, "messaging.destination.template");
  if (!destination && flag(span, "messaging.destination.temporary")) destination = "(temporary)";
  if (!destination && flag(span, "messaging.destination.anonymous")) destination = "(anonymous)";
  if (!destination) destination = attr(span, "messaging.destination.name", "messaging.destination");
  if (!destination) destination = serverAddress(span);
  auto name = joined(attr(span, "messaging.operation.name", "messaging.operation"), destination);
  return name ? name : system;
}

// The conventional name of the span, or nullopt when it is none of the four kinds.
std::optional<std::string> semconvName(const pdata::Span& span) {
  if (auto n = httpName(span)) return n;
  if (auto n = dbName(span)) return n;
  if (auto n = rpcName(span)) return n;
  return messagingName(span);
}

bool supportedVersion(const std::string& v) {
  for (const char* known : {"1.37.0", "1.38.0", "1.39.0", "1.40.0", "1.41.0", "1.42.0", "1.43.0"}) {
    if (v == known) return true;
  }
  return false;
}

}  // namespace

void addSpanFunctions(ottl::FunctionTable& t) {
  fn::define(t, "set_semconv_span_name",
             {fn::str("semconv_version"), fn::optStr("original_span_name_attribute")},
             [](const Args& args) -> Result<ExprFunc> {
               const std::string version = args.str(0);
               if (!supportedVersion(version)) {
                 return errors::make("unsupported semconv version " + version +
                                     " (supported: 1.37.0 to 1.43.0)");
               }
               const bool keep = args.has(1);
               const std::string original = keep ? args.str(1) : "";
               if (keep && original.empty()) {
                 return errors::make("the original span name attribute cannot be empty");
               }
               return ExprFunc([keep, original](TransformContext& ctx) -> Result<Value> {
                 if (ctx.span == nullptr) return Value();
                 pdata::Span& span = *ctx.span;
                 auto name = semconvName(span);
                 if (!name || *name == span.name()) return Value();
                 if (keep)
                   pdata::AttributeMap(span.mutable_attributes()).putStr(original, span.name());
                 span.set_name(*name);
                 return Value();
               });
             });
}

}  // namespace platform::processors::transform
