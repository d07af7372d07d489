// Built-in functions on texts: case, trimming, splitting, replacing, searching, joining.
#include <string.h>

#include "platform/exprlang/builtins.h"
#include "platform/strings/utf8.h"

namespace platform::exprlang::internal {

namespace {

// Removes leading and trailing characters for which `cut` holds.
template <class Pred>
std::string_view trimRunes(std::string_view s, Pred cut) {
  size_t start = 0;
  while (start < s.size()) {
    size_t i = start;
    if (!cut(strings::nextRune(s, i))) break;
    start = i;
  }
  size_t end = s.size();
  while (end > start) {
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    size_t i = b;
    if (!cut(strings::nextRune(s, i)) || i != end) break;
    end = b;
  }
  return s.substr(start, end - start);
}

// Offset of the first `t` in `s` at or after `from` (npos when none), in time linear in the
// lengths whatever the texts.
size_t findText(std::string_view s, std::string_view t, size_t from = 0) {
  if (from > s.size()) return std::string_view::npos;
  if (t.empty()) return from;
  const void* p = memmem(s.data() + from, s.size() - from, t.data(), t.size());
  return p == nullptr ? std::string_view::npos
                      : static_cast<size_t>(static_cast<const char*>(p) - s.data());
}

// Offset of the last `t` in `s` (npos when none), also in linear time.
size_t findLastText(std::string_view s, std::string_view t) {
  if (t.size() > s.size()) return std::string_view::npos;
  if (t.empty()) return s.size();
  const std::string rs(s.rbegin(), s.rend()), rt(t.rbegin(), t.rend());
  const size_t p = findText(rs, rt);
  return p == std::string_view::npos ? p : s.size() - p - t.size();
}

}  // namespace

// lower, upper, trim, trimPrefix, trimSuffix, split, splitAfter, replace, repeat, indexOf,
// lastIndexOf, hasPrefix, hasSuffix, join.
Result<Val> applyStringBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args) {
  const ArgReader in{ev, n, args};
  std::string_view s, t, u;
  int64_t k = 0;
  const DynamicList* l = nullptr;
  switch (id) {
    case Builtin::Lower:
    case Builtin::Upper:
      if (Error e = in.str(0, &s)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(s.size()) * 2)) return e;
      return ofString(id == Builtin::Upper ? strings::toUpper(s) : strings::toLower(s));
    case Builtin::Trim:
      if (Error e = in.str(0, &s)) return e;
      if (args.size() == 1) return ofString(std::string(trimRunes(s, strings::isSpace)));
      if (Error e = in.str(1, &t)) return e;
      return ofString(std::string(trimRunes(s, [&](uint32_t r) {
        for (size_t i = 0; i < t.size();) {
          if (strings::nextRune(t, i) == r) return true;
        }
        return false;
      })));
    case Builtin::TrimPrefix:
      if (Error e = in.str(0, &s)) return e;
      if (Error e = in.str(1, &t)) return e;
      if (s.substr(0, t.size()) == t) s.remove_prefix(t.size());
      return ofString(std::string(s));
    case Builtin::TrimSuffix:
      if (Error e = in.str(0, &s)) return e;
      if (Error e = in.str(1, &t)) return e;
      if (s.size() >= t.size() && s.substr(s.size() - t.size()) == t) {
        s.remove_suffix(t.size());
      }
      return ofString(std::string(s));
    case Builtin::Split:
    case Builtin::SplitAfter: {
      if (Error e = in.str(0, &s)) return e;
      if (Error e = in.str(1, &t)) return e;
      k = -1;
      if (args.size() > 2) {
        if (Error e = in.integer(2, &k)) return e;
      }
      DynamicList out;
      if (k == 0) return Val(DynamicValue::ofList({}));
      const bool after = id == Builtin::SplitAfter;
      const auto add = [&](std::string_view part) -> Error {
        if (Error e = ev.useMemory(n, kElementCost + static_cast<int64_t>(part.size()))) return e;
        out.push_back(DynamicValue::ofString(std::string(part)));
        return {};
      };
      if (t.empty()) {
        // One element per character.
        size_t i = 0;
        while (i < s.size()) {
          if (k > 0 && static_cast<int64_t>(out.size()) == k - 1) {
            if (Error e = add(s.substr(i))) return e;
            i = s.size();
            break;
          }
          const size_t start = i;
          strings::nextRune(s, i);
          if (Error e = add(s.substr(start, i - start))) return e;
        }
        return Val(DynamicValue::ofList(std::move(out)));
      }
      size_t start = 0;
      while (true) {
        if (k > 0 && static_cast<int64_t>(out.size()) == k - 1) break;
        const size_t pos = findText(s, t, start);
        if (pos == std::string_view::npos) break;
        if (Error e = add(s.substr(start, pos - start + (after ? t.size() : 0)))) return e;
        start = pos + t.size();
      }
      if (Error e = add(s.substr(start))) return e;
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::Replace: {
      if (Error e = in.str(0, &s)) return e;
      if (Error e = in.str(1, &t)) return e;
      if (Error e = in.str(2, &u)) return e;
      // Size the result before building it.
      __int128 count = 0;
      if (t.empty()) {
        count = static_cast<__int128>(runeCount(s)) + 1;
      } else {
        for (size_t p = findText(s, t); p != std::string_view::npos;
             p = findText(s, t, p + t.size())) {
          ++count;
        }
      }
      const __int128 size =
          static_cast<__int128>(s.size()) +
          count * (static_cast<__int128>(u.size()) - static_cast<__int128>(t.size()));
      if (size > kMemoryBudget) return ev.fail(n, "memory budget exceeded");
      if (Error e = ev.useMemory(n, static_cast<int64_t>(size))) return e;
      std::string out;
      out.reserve(static_cast<size_t>(size));
      if (t.empty()) {
        size_t i = 0;
        out.append(u);
        while (i < s.size()) {
          const size_t start = i;
          strings::nextRune(s, i);
          out.append(s.substr(start, i - start));
          out.append(u);
        }
      } else {
        size_t start = 0;
        for (size_t p = findText(s, t); p != std::string_view::npos; p = findText(s, t, start)) {
          out.append(s.substr(start, p - start));
          out.append(u);
          start = p + t.size();
        }
        out.append(s.substr(start));
      }
      return ofString(std::move(out));
    }
    case Builtin::Repeat: {
      if (Error e = in.str(0, &s)) return e;
      if (Error e = in.integer(1, &k)) return e;
      if (k < 0) return ev.fail(n, "negative repeat count");
      const __int128 size = static_cast<__int128>(s.size()) * k;
      if (size > kMemoryBudget) return ev.fail(n, "memory budget exceeded");
      if (Error e = ev.useMemory(n, static_cast<int64_t>(size))) return e;
      std::string out;
      out.reserve(static_cast<size_t>(size));
      if (size > 0) {
        // Doubling copies: the buffer is reserved, so appending from itself stays in place.
        out.append(s);
        while (out.size() * 2 <= static_cast<size_t>(size)) out.append(out);
        out.append(out.data(), static_cast<size_t>(size) - out.size());
      }
      return ofString(std::move(out));
    }
    case Builtin::IndexOf:
    case Builtin::LastIndexOf: {
      if (Error e = in.str(0, &s)) return e;
      if (Error e = in.str(1, &t)) return e;
      if (id == Builtin::LastIndexOf) {
        if (Error e = ev.useMemory(n, static_cast<int64_t>(s.size() + t.size()))) return e;
      }
      const size_t p = id == Builtin::IndexOf ? findText(s, t) : findLastText(s, t);
      if (p == std::string_view::npos) return ofInt(-1);
      return ofInt(static_cast<int64_t>(runeCount(s.substr(0, p))));
    }
    case Builtin::HasPrefix:
      if (Error e = in.str(0, &s)) return e;
      if (Error e = in.str(1, &t)) return e;
      return ofBool(s.substr(0, t.size()) == t);
    case Builtin::HasSuffix:
      if (Error e = in.str(0, &s)) return e;
      if (Error e = in.str(1, &t)) return e;
      return ofBool(s.size() >= t.size() && s.substr(s.size() - t.size()) == t);
    case Builtin::Join: {
      if (Error e = in.list(0, &l)) return e;
      if (args.size() > 1) {
        if (Error e = in.str(1, &t)) return e;
      }
      size_t size = 0;
      for (const auto& e : *l) {
        if (!e.isString()) return badArg(ev, n, e);
        size += e.asString().size() + t.size();
      }
      if (Error e = ev.useMemory(n, static_cast<int64_t>(size))) return e;
      std::string out;
      out.reserve(size);
      for (size_t i = 0; i < l->size(); ++i) {
        if (i > 0) out.append(t);
        out.append((*l)[i].asString());
      }
      return ofString(std::move(out));
    }
    default:
      return unsupported(ev, n);
  }
}

}  // namespace platform::exprlang::internal
