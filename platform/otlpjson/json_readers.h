// The two JSON readers the model decoder runs its walk over (decode.cpp), and the scalar parsing
// they share.
//
// The on-demand reader goes first: it reads the text as the walk asks for values, without building
// a tree, and gives up (returns false) on anything it is not sure of: a syntax or type error, an
// unknown or escaped key, a value out of range, trailing text. The document is then decoded again
// by the DOM reader, which validates the whole text up front and owns every error message and
// every leniency, so the outcome never depends on which reader finished.
//
// In the DOM reader every function returns false on failure after recording the message; each
// enclosing object field and array element then adds its segment to the path on the way out, so
// the success path never builds a path.
//
// The readers stand in a header each: json_readers_ondemand.h and json_readers_dom.h, over what
// they share in json_readers_scalars.h.
#pragma once

#include "platform/otlpjson/json_readers_dom.h"
#include "platform/otlpjson/json_readers_ondemand.h"
