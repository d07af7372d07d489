#include "platform/hash/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform::hash {

namespace {

const EVP_MD* algorithm(Digest d) {
  switch (d) {
    case Digest::MD5:
      return EVP_md5();
    case Digest::SHA1:
      return EVP_sha1();
    case Digest::SHA256:
      return EVP_sha256();
    case Digest::SHA512:
      return EVP_sha512();
    case Digest::SHA3_256:
      return EVP_sha3_256();
  }
  return EVP_sha256();
}

}  // namespace

std::string digest(Digest d, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, algorithm(d), nullptr) != 1) return "";
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hmac(Digest d, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(algorithm(d), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
           &len) == nullptr) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(out), len);
}

uint32_t fnv32a(std::string_view data, uint32_t state) {
  for (unsigned char c : data) {
    state ^= c;
    state *= 16777619u;
  }
  return state;
}

}  // namespace platform::hash
