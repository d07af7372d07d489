// The wire records of the transform API: the request body, the three answer bodies and their JSON
// form (one object and a line feed; <, > and & written as \u003c, \u003e and \u0026).
#pragma once

#include <absl/functional/function_ref.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/pdata/dynamic_value.h"

namespace morvex::api::payloads {

using platform::Error;
using platform::Result;

inline constexpr std::string_view kContentTypeJSON = "application/json";

// One element of a request's processor chain.
struct Processor {
  std::string ProcessorType;             // "type"
  platform::pdata::DynamicValue Params;  // "params": a map, or null for the defaults
};

struct TransformRequest {
  // "otlp_json_payload", un-escaped where it lay in the request body, which `storage` keeps with
  // at least kOTLPPadding readable bytes after the payload, so that the OTLP decoder reads it in
  // place. Once the payload is decoded, the body's storage can take the answer (RenderWith).
  std::string_view OTLP;
  // The payload's length as it stood in the body, escaped.
  size_t quotedOTLPSize = 0;
  std::vector<Processor> Processors;  // "processors"
  std::shared_ptr<std::string> storage;
};

inline constexpr size_t kOTLPPadding = 64;

// Decodes a request body: exactly one JSON object; keys it does not declare are ignored; integer
// literals in "params" stay integers (Int, or Uint64 above the int64 range), other numbers become
// doubles, and whole numbers beyond 64 bits are read as doubles. Errors name what is wrong, e.g.
// "json: cannot unmarshal object into field otlp_json_payload of type string".
// The body becomes the request's storage and is read where it is: with kOTLPPadding bytes of
// capacity to spare it is not copied.
//
// `known`, when given, is asked about the chain's text: the value of the last "processors" member
// as it stands in the body, or "" when there is none, at the point where that member is decoded
// (after the syntax of the whole body and the members before it are checked). When it answers
// true, the caller knows that text to decode without error (it did before) and has what it needs
// of it: the member is not decoded again and `Processors` stays empty.
using KnownChain = absl::FunctionRef<bool(std::string_view chain)>;
Result<TransformRequest> decodeTransformRequest(std::string body);
Result<TransformRequest> decodeTransformRequest(std::string body, KnownChain known);

// An answer: its status and the rendered body.
struct Rendered {
  int status = 200;
  std::string body;
};

struct TransformResponse {
  std::string OTLP;
  double PercentChange = 0;
  int64_t InputSizeBytes = 0;
  int64_t ResultSizeBytes = 0;

  Rendered Render() const;
  // The same answer with the payload written by `writePayload`, which appends the processed batch
  // as a JSON string (its quotes included) to the body it is given, e.g. an encoder's quoted form:
  // the batch's text is then never made apart from the answer. The writer is given this response
  // too, and may set the figures written after the payload from what it learnt writing it (e.g.
  // the batch's size, measured by the encoder). `OTLP` is not used. The error is the writer's.
  // The answer is written into `storage` (its text is dropped), so that the storage of the
  // request's body, read no more, holds its answer without a second buffer of that size.
  Result<Rendered> RenderWith(
      absl::FunctionRef<Error(std::string& body, TransformResponse& response)> writePayload,
      std::string storage = {});

 private:
  Result<Rendered> renderInto(Rendered r, absl::FunctionRef<Error(std::string&)> writePayload) const;
};

struct ErrorResponse {
  int HTTPStatusCode = 500;
  std::string StatusText;
  std::string Message;

  Rendered Render() const;
};

// 400 "Bad Request" and 500 "Unexpected Error" answers with the error's full text.
ErrorResponse badRequest(const Error& err);
ErrorResponse unexpectedError(const Error& err);
// The 404 "Not Found" answer to a path the API does not serve: "404 page not found".
ErrorResponse notFound();

struct CollectorVersionResponse {
  std::string SupportedVersion;

  Rendered Render() const;
};

}  // namespace morvex::api::payloads
