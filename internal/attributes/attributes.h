// The resource that describes the service in its own telemetry: name, version, architecture and
// either the Kubernetes placement or the host name, with the standard OpenTelemetry environment
// variables merged under it.
#pragma once

#include <string>
#include <string_view>

#include "platform/telemetry/attribute.h"

namespace morvex::internal::attributes {

using platform::telemetry::Attribute;
using platform::telemetry::Attributes;

// The semantic-conventions release the resource follows.
inline constexpr std::string_view kSchemaURL = "https://opentelemetry.io/schemas/1.4.0";

// The provider types a resource is made for.
inline constexpr std::string_view kPrometheus = "prometheus";
inline constexpr std::string_view kOTLP = "otlp";

struct Resource {
  Attributes attributes;
  std::string schemaURL;
};

// True when KUBERNETES_NAMESPACE_NAME, KUBERNETES_POD_NAME and KUBERNETES_CONTAINER_NAME are all
// set and non-empty.
bool isK8s();

// "host.name" with the machine's host name ("" when it cannot be read).
Attributes hostAttributes();

// The "k8s.*" attributes of the variables that are set and non-empty; none for "prometheus".
Attributes k8sAttributes(std::string_view pType);

// "service.name", "service.version", "host.arch", then the Kubernetes attributes inside
// Kubernetes and "host.name" outside it; with the schema URL.
Resource DefaultResource(std::string_view pType);

// The attributes that OTEL_RESOURCE_ATTRIBUTES ("key=value,...", values percent-decoded,
// malformed members skipped) and OTEL_SERVICE_NAME (as "service.name", winning over the former)
// describe.
Attributes environmentAttributes();

// `base` with the attributes of `under` whose keys it does not hold added after its own.
Resource mergeUnder(Resource base, const Attributes& under);

// The resource a provider of `pType` takes: DefaultResource with the environment merged under it.
Resource providerResource(std::string_view pType);

}  // namespace morvex::internal::attributes
