// Hex and base64 text for byte strings: ids are hex, bytes values are base64.
#pragma once

#include <string>
#include <string_view>

namespace platform::otlpjson {

// Appends `bytes` as lowercase hex.
void appendHex(std::string& out, std::string_view bytes);
// Writes `bytes` as lowercase hex to `dst` (room for twice their size); returns the end.
char* writeHex(char* dst, std::string_view bytes);
// Decodes hex digits of either case into `out`, which must hold text.size() / 2 bytes. False when
// the length is odd or a character is not a hex digit.
bool decodeHex(std::string_view text, char* out);

// Appends `bytes` as standard base64 with padding.
void appendBase64(std::string& out, std::string_view bytes);
// Decodes standard or URL-safe base64, with or without padding, into `out` (replacing its
// content). False for any other character, misplaced padding or an impossible length.
bool decodeBase64(std::string_view text, std::string* out);

}  // namespace platform::otlpjson
