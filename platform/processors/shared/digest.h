// Message digests for the processors that hash values (attributes, redaction, samplers): one place
// over OpenSSL, returning raw bytes or lower-case hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::processors::shared {

enum class Digest { MD5, SHA1, SHA256, SHA512, SHA3_256 };

// The raw digest of `data`.
std::string digest(Digest d, std::string_view data);
// The keyed digest (HMAC) of `data`.
std::string hmac(Digest d, std::string_view key, std::string_view data);
// Lower-case hex of raw bytes.
std::string hex(std::string_view bytes);

// 32-bit FNV-1a over `data`, continuing from `state` (start with kFnv32Offset).
inline constexpr uint32_t kFnv32Offset = 2166136261u;
uint32_t fnv32a(std::string_view data, uint32_t state = kFnv32Offset);

}  // namespace platform::processors::shared
