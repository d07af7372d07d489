// Table-driven whole-road cases: a processor chain, an input batch and the batch (or the refusal)
// the answer must hold. Batches compare in their canonical OTLP/JSON form (decoded and encoded
// again), so the expected batch may be written in any accepted spelling.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/apitest/apitest.h"
#include "platform/otlpjson/otlpjson.h"

namespace morvex::api::roadtest {

struct Case {
  // A case whose answer holds `expected`.
  Case(std::string name, std::string processors, std::string input, std::string expected)
      : name(std::move(name)),
        processors(std::move(processors)),
        input(std::move(input)),
        expected(std::move(expected)) {}
  // A case refused with `status` and a message holding `message`.
  Case(std::string name, std::string processors, std::string input, int status, std::string message)
      : name(std::move(name)),
        processors(std::move(processors)),
        input(std::move(input)),
        status(status),
        message(std::move(message)) {}

  std::string name;
  std::string processors;  // the request's "processors" list as JSON
  std::string input;       // OTLP/JSON
  std::string expected;    // OTLP/JSON of the answer's batch; unused when status is not 200
  int status = 200;
  std::string message;  // a part of the error answer's message
};

// The batch type of an endpoint.
template <class API>
struct BatchOf;
template <class Batch>
struct BatchOf<TransformAPI<TransformSignal<Batch>>> {
  using type = Batch;
};

template <class API>
std::string canonical(const std::string& json) {
  auto b = platform::otlpjson::decode<typename BatchOf<API>::type>(
      json, std::make_shared<platform::pdata::Arena>(), 0);
  if (!b.ok()) return "undecodable: " + b.error().text();
  platform::Result<std::string> out = platform::otlpjson::encode(*b);
  return out.ok() ? *out : "unencodable: " + out.error().text();
}

template <class API>
void expectCase(const apitest::Road& road, const Case& c) {
  SCOPED_TRACE(c.name);
  apitest::Answer a = road.transform<API>(c.input, c.processors);
  ASSERT_EQ(a.status, c.status) << a.message << a.body;
  if (c.status != 200) {
    EXPECT_NE(a.message.find(c.message), std::string::npos) << a.message;
    return;
  }
  EXPECT_EQ(a.payload, canonical<API>(c.expected));
}

template <class API>
void expectCases(const apitest::Road& road, const std::vector<Case>& cases) {
  for (const auto& c : cases) expectCase<API>(road, c);
}

}  // namespace morvex::api::roadtest
