#include "components/processor/lookupprocessor/tls.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <map>

#include "components/processor/lookupprocessor/filesource.h"
#include "platform/strings/format.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;
using platform::strings::quote;

namespace {

constexpr int64_t kMaxPEMBytes = 1 << 20;

// The PEM text from a file or given inline.
Result<std::string> pemOf(const std::string& file, const std::string& pem, const char* what) {
  if (pem.empty() && file.empty()) return std::string();
  if (!file.empty()) {
    auto text = readRegularFile(file, kMaxPEMBytes);
    if (!text.ok()) {
      return errors::wrap(std::string("failed to load ") + what + " " + file, text.error());
    }
    return *text;
  }
  return pem;
}

bool parsesAsCertificates(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  const bool ok = cert != nullptr;
  X509_free(cert);
  BIO_free(bio);
  return ok;
}

bool parsesAsKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  const bool ok = key != nullptr;
  EVP_PKEY_free(key);
  BIO_free(bio);
  return ok;
}

}  // namespace

Result<std::shared_ptr<const httpclient::TLSSettings>> loadTLSSettings(const TLSClientSetting& s) {
  if (s.TPM.Enabled) return errors::make("TPM is not supported");
  auto t = std::make_shared<httpclient::TLSSettings>();
  if (!s.CAFile.empty() && !s.CAPem.empty()) {
    return errors::make(
        "failed to load CA CertPool: provide either a CA file or the PEM-encoded "
        "string, but not both");
  }
  auto ca = pemOf(s.CAFile, s.CAPem, "CA");
  if (!ca.ok()) return errors::wrap("failed to load CA CertPool", ca.error());
  if (!ca->empty() && !parsesAsCertificates(*ca)) {
    return errors::make("failed to load CA CertPool: no certificate in the CA PEM");
  }
  t->caPem = std::move(*ca);
  t->includeSystemCAs = s.IncludeSystemCACertsPool;

  if ((!s.CertFile.empty() && !s.CertPem.empty()) || (!s.KeyFile.empty() && !s.KeyPem.empty())) {
    return errors::make(
        "failed to load TLS cert and key: provide either a file or the "
        "PEM-encoded string, but not both");
  }
  const bool hasCert = !s.CertFile.empty() || !s.CertPem.empty();
  const bool hasKey = !s.KeyFile.empty() || !s.KeyPem.empty();
  if (hasCert != hasKey) {
    return errors::make(
        "failed to load TLS cert and key: for auth via TLS, provide both "
        "certificate and key, or neither");
  }
  if (hasCert) {
    auto cert = pemOf(s.CertFile, s.CertPem, "certificate");
    if (!cert.ok()) return errors::wrap("failed to load TLS cert and key", cert.error());
    auto key = pemOf(s.KeyFile, s.KeyPem, "key");
    if (!key.ok()) return errors::wrap("failed to load TLS cert and key", key.error());
    if (!parsesAsCertificates(*cert) || !parsesAsKey(*key)) {
      // The key's text never appears here.
      return errors::make(
          "failed to load TLS cert and key: the certificate or the key is not "
          "valid PEM");
    }
    t->certPem = std::move(*cert);
    t->keyPem = std::move(*key);
  }
  t->skipVerify = s.InsecureSkipVerify;
  t->serverName = s.ServerName;

  static const std::map<std::string, std::pair<long, long>> versions = {
      {"1.0", {CURL_SSLVERSION_TLSv1_0, CURL_SSLVERSION_MAX_TLSv1_0}},
      {"1.1", {CURL_SSLVERSION_TLSv1_1, CURL_SSLVERSION_MAX_TLSv1_1}},
      {"1.2", {CURL_SSLVERSION_TLSv1_2, CURL_SSLVERSION_MAX_TLSv1_2}},
      {"1.3", {CURL_SSLVERSION_TLSv1_3, CURL_SSLVERSION_MAX_TLSv1_3}},
  };
  std::string minText = s.MinVersion.empty() ? "1.2" : s.MinVersion;
  auto min = versions.find(minText);
  if (min == versions.end()) {
    return errors::make("invalid TLS min_version: unsupported TLS version: " + quote(s.MinVersion));
  }
  t->minVersion = min->second.first;
  if (!s.MaxVersion.empty()) {
    auto max = versions.find(s.MaxVersion);
    if (max == versions.end()) {
      return errors::make("invalid TLS max_version: unsupported TLS version: " +
                          quote(s.MaxVersion));
    }
    if (max->first < minText) {
      return errors::make("invalid TLS configuration: min_version " + minText +
                          " is above max_version " + s.MaxVersion);
    }
    t->maxVersion = max->second.second;
  }

  // IANA names of the suites the TLS library offers, with its own names.
  static const std::map<std::string, std::pair<std::string, bool>> suites = {
      {"TLS_AES_128_GCM_SHA256", {"TLS_AES_128_GCM_SHA256", true}},
      {"TLS_AES_256_GCM_SHA384", {"TLS_AES_256_GCM_SHA384", true}},
      {"TLS_CHACHA20_POLY1305_SHA256", {"TLS_CHACHA20_POLY1305_SHA256", true}},
      {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", {"ECDHE-ECDSA-AES128-GCM-SHA256", false}},
      {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", {"ECDHE-RSA-AES128-GCM-SHA256", false}},
      {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", {"ECDHE-ECDSA-AES256-GCM-SHA384", false}},
      {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", {"ECDHE-RSA-AES256-GCM-SHA384", false}},
      {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", {"ECDHE-ECDSA-CHACHA20-POLY1305", false}},
      {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", {"ECDHE-RSA-CHACHA20-POLY1305", false}},
      {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", {"ECDHE-ECDSA-AES128-SHA", false}},
      {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", {"ECDHE-RSA-AES128-SHA", false}},
      {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", {"ECDHE-ECDSA-AES256-SHA", false}},
      {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", {"ECDHE-RSA-AES256-SHA", false}},
  };
  for (const std::string& name : s.CipherSuites) {
    auto it = suites.find(name);
    if (it == suites.end()) return errors::make("invalid TLS cipher suite: " + quote(name));
    std::string& list = it->second.second ? t->tls13Ciphers : t->cipherList;
    if (!list.empty()) list.push_back(':');
    list += it->second.first;
  }
  static const std::map<std::string, std::string> curves = {
      {"X25519", "X25519"}, {"P256", "P-256"}, {"P384", "P-384"}, {"P521", "P-521"}};
  for (const std::string& name : s.CurvePreferences) {
    auto it = curves.find(name);
    if (it == curves.end()) return errors::make("invalid curve type: " + quote(name));
    if (!t->curves.empty()) t->curves.push_back(':');
    t->curves += it->second;
  }
  return std::shared_ptr<const httpclient::TLSSettings>(std::move(t));
}

}  // namespace morvex::components::lookupprocessor
