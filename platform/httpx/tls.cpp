#include "platform/httpx/tls.h"

#include <absl/strings/str_cat.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/httpx/sockets.h"

namespace platform::httpx::tls {

namespace {

Result<std::string> readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return errors::make(absl::StrCat("open ", path, ": ", sockets::errnoText(errno)));
  std::string data;
  char buf[8192];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof(buf), f);
    data.append(buf, n);
    if (n < sizeof(buf)) break;
  }
  const bool failed = std::ferror(f);
  const int err = errno;
  std::fclose(f);
  if (failed) return errors::make(absl::StrCat("read ", path, ": ", sockets::errnoText(err)));
  return data;
}

struct PemBlock {
  std::string type;
  bool hasHeaders = false;
  std::string der;
};

// Every PEM block of `text`, in order; text outside blocks is skipped.
std::vector<PemBlock> pemBlocks(const std::string& text) {
  std::vector<PemBlock> out;
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (!bio) return out;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (PEM_read_bio(bio, &name, &header, &data, &len) != 1) break;
    out.push_back(PemBlock{name, header && header[0] != '\0',
                           std::string(reinterpret_cast<char*>(data), static_cast<size_t>(len))});
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of input is reported as an error
  return out;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr parseCertificate(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())), &X509_free);
}

// Loads the certificate chain and the key into ctx.
Error loadKeyPair(SSL_CTX* ctx, const std::string& certFile, const std::string& keyFile) {
  auto certText = readFile(certFile);
  if (!certText.ok()) return certText.error();
  auto keyText = readFile(keyFile);
  if (!keyText.ok()) return keyText.error();

  std::vector<X509Ptr> chain;
  bool anyBlock = false;
  for (const PemBlock& b : pemBlocks(*certText)) {
    anyBlock = true;
    if (b.type != "CERTIFICATE") continue;
    X509Ptr cert = parseCertificate(b.der);
    if (!cert) {
      return errors::make(absl::StrCat("tls: failed to parse certificate: ", takeError()));
    }
    chain.push_back(std::move(cert));
  }
  if (chain.empty()) {
    return errors::make(anyBlock
                            ? "tls: failed to find \"CERTIFICATE\" PEM block in certificate input"
                            : "tls: failed to find any PEM data in certificate input");
  }

  BIO* bio = BIO_new_mem_buf(keyText->data(), static_cast<int>(keyText->size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  if (bio) BIO_free(bio);
  if (!key) {
    ERR_clear_error();
    return errors::make("tls: failed to find any PEM data in key input");
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> keyGuard(key, &EVP_PKEY_free);
  if (X509_check_private_key(chain.front().get(), key) != 1) {
    ERR_clear_error();
    return errors::make("tls: private key does not match public key");
  }
  if (SSL_CTX_use_certificate(ctx, chain.front().get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    return errors::make(absl::StrCat("tls: ", takeError()));
  }
  for (size_t i = 1; i < chain.size(); ++i) {
    if (SSL_CTX_add1_chain_cert(ctx, chain[i].get()) != 1) {
      return errors::make(absl::StrCat("tls: ", takeError()));
    }
  }
  return {};
}

}  // namespace

std::string takeError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "";
  const char* reason = ERR_reason_error_string(code);
  if (reason) return reason;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof(buf));
  return buf;
}

Result<ContextPtr> serverContext(const TLSFiles& files) {
  ContextPtr ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  if (!ctx) return errors::make(absl::StrCat("tls: ", takeError()));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_AUTO_RETRY);

  if (Error e = loadKeyPair(ctx.get(), files.certFile, files.keyFile)) {
    return errors::wrap("failed to load TLS certificate", e);
  }

  if (!files.caFile.empty()) {
    auto caText = readFile(files.caFile);
    if (!caText.ok()) return errors::wrap("failed to read TLS CA file", caText.error());
    X509_STORE* store = X509_STORE_new();
    int added = 0;
    for (const PemBlock& b : pemBlocks(*caText)) {
      if (b.type != "CERTIFICATE" || b.hasHeaders) continue;
      X509Ptr cert = parseCertificate(b.der);
      if (!cert) {
        ERR_clear_error();
        continue;
      }
      if (X509_STORE_add_cert(store, cert.get()) == 1) {
        SSL_CTX_add_client_CA(ctx.get(), cert.get());
        ++added;
      }
      ERR_clear_error();
    }
    if (added == 0) {
      X509_STORE_free(store);
      return errors::make("failed to parse TLS CA certificate");
    }
    SSL_CTX_set_cert_store(ctx.get(), store);  // takes ownership
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // Resumed sessions of verified clients need a session id context.
    static const unsigned char kSessionContext[] = "httpx";
    SSL_CTX_set_session_id_context(ctx.get(), kSessionContext, sizeof(kSessionContext) - 1);
  }
  return ctx;
}

}  // namespace platform::httpx::tls
