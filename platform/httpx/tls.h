// TLS contexts for the server (internal to this package).
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "platform/errors/errors.h"
#include "platform/httpx/server.h"

namespace platform::httpx::tls {

using ContextPtr = std::shared_ptr<SSL_CTX>;

// The server context: exactly the one certificate chain and key of `files`, TLS 1.3 at least and,
// with a CA file, a required client certificate verified against every certificate in that file.
Result<ContextPtr> serverContext(const TLSFiles& files);

// The reason text of the oldest queued OpenSSL error of this thread ("" when none); clears the
// queue.
std::string takeError();

}  // namespace platform::httpx::tls
