#include "components/processor/lookupprocessor/errors.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;

const Error errMissingContext = errors::make("missing required field 'context'");
const Error errMissingField = errors::make("missing required field 'field'");
const Error errNegativeInterval = errors::make("reload_interval must not be negative");
const Error errInvalidContext = errors::make("invalid context");
const Error errMissingSource =
    errors::make("must specify one of 'csv', 'json', 'redis', 'api', or 'puppetdb' configuration");
const Error errMultipleSources =
    errors::make("only one of 'csv', 'json', 'redis', 'api', or 'puppetdb' may be configured");
const Error errInvalidSourceType =
    errors::make("invalid source_type, must be one of 'csv', 'json', 'redis', 'api', 'puppetdb'");
const Error errSourceTypeMismatch =
    errors::make("source_type does not match the configured source block");
const Error errNegativeCacheMax = errors::make("cache_max_entries must not be negative");
const Error errMissingRedisAddr = errors::make("redis address is required");
const Error errMissingAPIURL = errors::make("api url is required");
const Error errInvalidConfigType = errors::make("config is not of type lookupprocessor.Config");
const Error errNoRecords = errors::make("no records to parse");
const Error errLookupColumnNotFound = errors::make("lookup column not found");
const Error errSourceNotLoaded = errors::make("lookup source not loaded");
const Error errKeyNotFound = errors::make("key not found");
const Error errRedisKeyNotFound = errors::make("key not found in redis");
const Error errSourceUnavailable = errors::make("lookup source unavailable");
const Error errMissingPuppetDBEndpoint = errors::make("puppetdb endpoint is required");
const Error errInvalidPuppetDBEndpoint =
    errors::make("puppetdb endpoint must be an http or https URL");
const Error errMissingPuppetDBFacts =
    errors::make("puppetdb facts must list at least one fact path");
const Error errInvalidPuppetDBFact = errors::make("invalid puppetdb fact path");
const Error errInvalidPuppetDBAttr = errors::make("invalid puppetdb attribute name");
const Error errInvalidPuppetDBQuery = errors::make("puppetdb query must be a JSON array");
const Error errNegativePuppetDBSetting =
    errors::make("puppetdb timeout, page_size, and max_nodes must not be negative");
const Error errPuppetDBNotLoaded = errors::make("puppetdb inventory not loaded");
const Error errPuppetDBTooManyNodes = errors::make("puppetdb inventory exceeds max_nodes");
const Error errPuppetDBPageTooLarge = errors::make("puppetdb response page exceeds the size limit");

}  // namespace morvex::components::lookupprocessor
