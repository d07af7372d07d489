// Operations on every list level of a batch (resources, scopes, records, metrics, data points,
// attributes): the lists give length (size), element at (Get/Mutable) and append an empty element
// (Add); these add the rest.
#pragma once

#include <vector>

#include "platform/pdata/model/arena.h"
#include "platform/pdata/model/common.h"

namespace platform::pdata {

// A repeated message field (List) and a repeated number field (Numbers) of the batches' messages.
template <class T>
using List = model::List<T>;
template <class T>
using Numbers = model::Values<T>;

// Removes every element for which pred holds, keeping the order of the rest. O(n). The predicate
// takes the element as `const T&`, or as `T&` where it changes the elements it keeps.
template <class T, class Pred>
void removeIf(List<T>* list, Pred pred) {
  int w = 0;
  const int n = list->size();
  for (int i = 0; i < n; ++i) {
    if (pred(*list->Mutable(i))) continue;
    if (w != i) list->SwapElements(w, i);
    ++w;
  }
  if (w < n) list->DeleteSubrange(w, n - w);
}

// Keeps the elements for which keep holds (it takes `const T&`, or `T&` where it changes the
// elements it keeps), in their order.
template <class T, class Keep>
void keepIf(List<T>* list, Keep keep) {
  removeIf(list, [&keep](T& item) { return !keep(item); });
}

// Moves `from` into `to` (a message or a list): a swap when both live on the same arena, a copy
// otherwise; a copy whose memory cannot be had (a request past its budget's hard stop) throws
// std::bad_alloc to the request's handler.
template <class M>
void moveInto(M& to, M& from) {
  if (&to == &from) return;
  if (to.GetArena() == from.GetArena()) {
    to.Swap(&from);
  } else {
    to.CopyFrom(from);
  }
}

// Moves every element of `from` to the end of `to`, in order, leaving `from` empty. Elements are
// moved without copying when both lists live on the same arena.
template <class T>
void moveAndAppend(List<T>* from, List<T>* to) {
  if (from == to || from->empty()) return;
  if (from->GetArena() == to->GetArena()) {
    std::vector<T*> elems(from->size());
    from->UnsafeArenaExtractSubrange(0, from->size(), elems.data());
    to->Reserve(to->size() + static_cast<int>(elems.size()));
    for (T* e : elems) to->UnsafeArenaAddAllocated(e);
    return;
  }
  to->Reserve(to->size() + from->size());
  for (auto& e : *from) to->Add()->Swap(&e);
  from->Clear();
}

// Appends a deep copy of every element of `from` to `to`.
template <class T>
void copyTo(const List<T>& from, List<T>* to) {
  to->Reserve(to->size() + from.size());
  for (const auto& e : from) to->Add()->CopyFrom(e);
}

}  // namespace platform::pdata
