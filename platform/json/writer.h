// A small JSON writer appending to a std::string. Strings are escaped as Go's encoding/json does:
// quote, backslash, \n \r \t, other control bytes as \u00XX, <, > and & as \u003c \u003e \u0026,
// U+2028 and U+2029 escaped, and invalid UTF-8 replaced by \ufffd. Doubles use the shortest text
// that reads back the same value, in plain notation unless |x| < 1e-6 or |x| >= 1e21.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::json {

// Appends `s` as a quoted, escaped JSON string; it grows `out` once.
void appendString(std::string& out, std::string_view s);
// The same, with quotedRoom(s) known already.
void appendString(std::string& out, std::string_view s, size_t room);

// For writers with their own buffer: the room writeQuoted needs for `s` (for a long string its
// exact quoted length plus a little, so that a buffer can be sized beforehand), and the quoted
// string written to `dst` with that room; returns the bytes written (what appendString appends),
// leaving the rest of the room undefined.
size_t quotedRoom(std::string_view s);
size_t writeQuoted(char* dst, std::string_view s);
// The same for a string written inside JSON text that is itself carried as a JSON string: what
// appendString of the quoted text would append for it (each escape escaped once more: a quote is
// \\\", < is \\u003c, and the quotes around it are \").
size_t quotedRoomInString(std::string_view s);
size_t writeQuotedInString(char* dst, std::string_view s);
// Room for writeDouble.
inline constexpr size_t kDoubleRoom = 64;
// Writes what appendDouble appends to `dst`, which has kDoubleRoom bytes; returns the end.
char* writeDouble(char* dst, double v);
// Appends a finite double (NaN and infinities are the caller's business).
void appendDouble(std::string& out, double v);
// Room for writeInt and writeUint, which write what appendInt and appendUint append and return
// the end.
inline constexpr size_t kIntegerRoom = 20;
char* writeInt(char* dst, int64_t v);
char* writeUint(char* dst, uint64_t v);
void appendInt(std::string& out, int64_t v);
void appendUint(std::string& out, uint64_t v);

// Streaming writer that inserts commas itself. Usage:
//   Writer w(out); w.beginObject(); w.key("a"); w.value(1); w.endObject();
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void beginObject() {
    sep();
    out_.push_back('{');
    first_ = true;
  }
  void endObject() {
    out_.push_back('}');
    first_ = false;
  }
  void beginArray() {
    sep();
    out_.push_back('[');
    first_ = true;
  }
  void endArray() {
    out_.push_back(']');
    first_ = false;
  }
  void key(std::string_view k) {
    sep();
    appendString(out_, k);
    out_.push_back(':');
    first_ = true;
  }

  void string(std::string_view s) { string(s, quotedRoom(s)); }
  // A string whose quotedRoom is known.
  void string(std::string_view s, size_t room) {
    sep();
    appendString(out_, s, room);
  }
  void number(double v) {
    sep();
    appendDouble(out_, v);
  }
  void number(int64_t v) {
    sep();
    appendInt(out_, v);
  }
  void number(uint64_t v) {
    sep();
    appendUint(out_, v);
  }
  void boolean(bool b) {
    sep();
    out_.append(b ? "true" : "false");
  }
  void null() {
    sep();
    out_.append("null");
  }
  // Appends already-encoded JSON text as one value.
  void raw(std::string_view text) {
    sep();
    out_.append(text);
  }
  // One value appended by `append(out)`, which writes its JSON text.
  template <class Append>
  void rawWith(Append&& append) {
    sep();
    append(out_);
  }

  std::string& out() { return out_; }

 private:
  void sep() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  std::string& out_;
  bool first_ = true;
};

}  // namespace platform::json
