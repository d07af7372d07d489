#include "platform/processors/shared/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform::processors::shared {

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

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xf]);
  }
  return out;
}

uint32_t fnv32a(std::string_view data, uint32_t state) {
  for (unsigned char c : data) {
    state ^= c;
    state *= 16777619u;
  }
  return state;
}

}  // namespace platform::processors::shared
