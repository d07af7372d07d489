#include "platform/tracing/propagation.h"

#include <set>
#include <vector>

namespace platform::tracing {

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int hexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Decodes lower-case hex into `out`; false on any other character.
template <size_t N>
bool decodeHex(std::string_view hex, std::array<uint8_t, N>& out) {
  if (hex.size() != 2 * N) return false;
  for (size_t i = 0; i < N; ++i) {
    if (!isLowerHex(hex[2 * i]) || !isLowerHex(hex[2 * i + 1])) return false;
    out[i] = static_cast<uint8_t>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
  }
  return true;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isLcAlpha(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isKeyChar(char c) {
  return isLcAlpha(c) || isDigit(c) || c == '_' || c == '-' || c == '*' || c == '/';
}

// simple-key = lcalpha 0*255(keychar); multi-tenant key = (lcalpha / DIGIT) 0*240(keychar) "@"
// lcalpha 0*13(keychar).
bool validKey(std::string_view key) {
  const size_t at = key.find('@');
  if (at == std::string_view::npos) {
    if (key.empty() || key.size() > 256 || !isLcAlpha(key[0])) return false;
    for (char c : key.substr(1)) {
      if (!isKeyChar(c)) return false;
    }
    return true;
  }
  const std::string_view tenant = key.substr(0, at), system = key.substr(at + 1);
  if (tenant.empty() || tenant.size() > 241 || !(isLcAlpha(tenant[0]) || isDigit(tenant[0])))
    return false;
  for (char c : tenant.substr(1)) {
    if (!isKeyChar(c)) return false;
  }
  if (system.empty() || system.size() > 14 || !isLcAlpha(system[0])) return false;
  for (char c : system.substr(1)) {
    if (!isKeyChar(c)) return false;
  }
  return true;
}

// value = 0*255(chr) nblk-chr; chr = " " / nblk-chr; nblk-chr = printable ASCII except "," "=".
bool validValue(std::string_view value) {
  if (value.empty() || value.size() > 256 || value.back() == ' ') return false;
  for (char c : value) {
    if (c < 0x20 || c > 0x7e || c == ',' || c == '=') return false;
  }
  return true;
}

}  // namespace

std::optional<SpanContext> parseTraceparent(std::string_view value) {
  value = trimSpaces(value);
  if (value.size() < 55) return std::nullopt;
  if (!isLowerHex(value[0]) || !isLowerHex(value[1])) return std::nullopt;
  const std::string_view version = value.substr(0, 2);
  if (version == "ff") return std::nullopt;
  if (version == "00" && value.size() != 55) return std::nullopt;
  if (value.size() > 55 && value[55] != '-') return std::nullopt;
  if (value[2] != '-' || value[35] != '-' || value[52] != '-') return std::nullopt;
  SpanContext sc;
  std::array<uint8_t, 1> flags{};
  if (!decodeHex(value.substr(3, 32), sc.traceId) || !decodeHex(value.substr(36, 16), sc.spanId) ||
      !decodeHex(value.substr(53, 2), flags)) {
    return std::nullopt;
  }
  if (!sc.valid()) return std::nullopt;  // an all-zero id
  sc.traceFlags = flags[0] & 1;
  sc.remote = true;
  return sc;
}

std::optional<std::string> parseTracestate(std::string_view value) {
  std::vector<std::string_view> members;
  std::set<std::string_view> keys;
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view member = trimSpaces(value.substr(start, comma - start));
    start = comma + 1;
    if (member.empty()) continue;
    const size_t eq = member.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = member.substr(0, eq);
    if (!validKey(key) || !validValue(member.substr(eq + 1))) return std::nullopt;
    if (!keys.insert(key).second) return std::nullopt;
    members.push_back(member);
    if (members.size() > 32) return std::nullopt;
  }
  std::string out;
  for (std::string_view m : members) {
    if (!out.empty()) out.push_back(',');
    out.append(m);
  }
  return out;
}

RequestContext W3CTraceContextPropagator::extract(const RequestContext& ctx,
                                                  const Getter& get) const {
  const std::optional<std::string> parent = get(kTraceparentHeader);
  if (!parent) return ctx;
  std::optional<SpanContext> sc = parseTraceparent(*parent);
  if (!sc) return ctx;
  if (const std::optional<std::string> state = get(kTracestateHeader)) {
    if (std::optional<std::string> parsed = parseTracestate(*state)) sc->traceState = *parsed;
  }
  return contextWithSpan(ctx, nonRecordingSpan(std::move(*sc)));
}

void W3CTraceContextPropagator::inject(const RequestContext& ctx, const Setter& set) const {
  const SpanContext& sc = spanFromContext(ctx)->context();
  if (!sc.valid()) return;
  set(kTraceparentHeader,
      "00-" + sc.traceIdHex() + "-" + sc.spanIdHex() + (sc.sampled() ? "-01" : "-00"));
  if (!sc.traceState.empty()) set(kTracestateHeader, sc.traceState);
}

}  // namespace platform::tracing
