// Message digests over OpenSSL (the OTTL hash converters, and the processors that hash values:
// attributes, redaction, samplers), returning raw bytes; hex through absl::BytesToHexString.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::hash {

enum class Digest { MD5, SHA1, SHA256, SHA512, SHA3_256 };

// The raw digest of `data`.
std::string digest(Digest d, std::string_view data);
// The keyed digest (HMAC) of `data`.
std::string hmac(Digest d, std::string_view key, std::string_view data);

// 32-bit FNV-1a over `data`, continuing from `state` (start with kFnv32Offset).
inline constexpr uint32_t kFnv32Offset = 2166136261u;
uint32_t fnv32a(std::string_view data, uint32_t state = kFnv32Offset);

}  // namespace platform::hash
