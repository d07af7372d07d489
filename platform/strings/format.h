// Go-compatible text helpers used by messages across the system: "%q" quoting, "%v" of a list,
// and host:port splitting and joining.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::strings {

// A double-quoted text with Go's escapes: \" \\ \a \b \f \n \r \t \v, other non-printable
// characters as \xNN (bytes below 0x80 and invalid UTF-8) or \uNNNN / \UNNNNNNNN; printable Unicode
// kept.
std::string quote(std::string_view s);

// "[a b c]": the elements separated by blanks inside square brackets.
std::string formatList(const std::vector<std::string>& items);

// Splits "host:port" at its last colon; an IPv6 host must be in brackets, which are removed.
// Either part may be empty (":6060", "host:"). Errors read as Go's do, e.g.
// "address 6060: missing port in address", "address a:b:c: too many colons in address".
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view hostport);

// "host:port", with the host in brackets when it holds a colon (IPv6).
std::string joinHostPort(std::string_view host, std::string_view port);

}  // namespace platform::strings
