// The error values of the lookup processor and its sources; each is a fixed text.
#pragma once

#include "platform/errors/errors.h"

namespace morvex::components::lookupprocessor {

using platform::Error;
using platform::Result;

extern const Error errMissingContext;           // "missing required field 'context'"
extern const Error errMissingField;             // "missing required field 'field'"
extern const Error errNegativeInterval;         // "reload_interval must not be negative"
extern const Error errInvalidContext;           // "invalid context"
extern const Error errMissingSource;            // "must specify one of 'csv', ... configuration"
extern const Error errMultipleSources;          // "only one of 'csv', ... may be configured"
extern const Error errInvalidSourceType;        // "invalid source_type, must be one of ..."
extern const Error errSourceTypeMismatch;       // "source_type does not match ..."
extern const Error errNegativeCacheMax;         // "cache_max_entries must not be negative"
extern const Error errMissingRedisAddr;         // "redis address is required"
extern const Error errMissingAPIURL;            // "api url is required"
extern const Error errInvalidConfigType;        // "config is not of type lookupprocessor.Config"
extern const Error errNoRecords;                // "no records to parse"
extern const Error errLookupColumnNotFound;     // "lookup column not found"
extern const Error errSourceNotLoaded;          // "lookup source not loaded"
extern const Error errKeyNotFound;              // "key not found"
extern const Error errRedisKeyNotFound;         // "key not found in redis"
extern const Error errSourceUnavailable;        // "lookup source unavailable"
extern const Error errMissingPuppetDBEndpoint;  // "puppetdb endpoint is required"
extern const Error errInvalidPuppetDBEndpoint;  // "puppetdb endpoint must be an http or https URL"
extern const Error errMissingPuppetDBFacts;     // "puppetdb facts must list at least one fact path"
extern const Error errInvalidPuppetDBFact;      // "invalid puppetdb fact path"
extern const Error errInvalidPuppetDBAttr;      // "invalid puppetdb attribute name"
extern const Error errInvalidPuppetDBQuery;     // "puppetdb query must be a JSON array"
extern const Error errNegativePuppetDBSetting;  // "puppetdb timeout, page_size, and max_nodes ..."
extern const Error errPuppetDBNotLoaded;        // "puppetdb inventory not loaded"
extern const Error errPuppetDBTooManyNodes;     // "puppetdb inventory exceeds max_nodes"
extern const Error errPuppetDBPageTooLarge;     // "puppetdb response page exceeds the size limit"

}  // namespace morvex::components::lookupprocessor
