// The show's lists: singly linked, in the order items were appended, each
// item carrying its own `next` link (scenes, pictures, events, objects,
// lights). Walks are `for (T* i = list.head; i; i = i->next)`.
//
// LinkedList only links and owns nothing: a scene's object and light lists
// are play state, which a key switch lengthens and a seek puts back with one
// copy of the links. OwningList owns what it links, for the lists loading
// builds once (scenes, pictures, events); its items live as long as it does.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace sp {

template <typename T>
struct LinkedList {
  T* head = nullptr;
  T* tail = nullptr;

  // Links `item` at the tail (its next := null). Not owned.
  void append(T* item) {
    item->next = nullptr;
    if (tail) {
      tail->next = item;
    } else {
      head = item;
    }
    tail = item;
  }
  bool empty() const { return head == nullptr; }
  // Walks the list.
  size_t size() const {
    size_t n = 0;
    for (const T* i = head; i; i = i->next) ++n;
    return n;
  }
  // The first item, in list order, for which `match(item)` holds; null if none.
  template <typename Match>
  T* findFirst(Match match) const {
    for (T* i = head; i; i = i->next)
      if (match(*i)) return i;
    return nullptr;
  }
};

template <typename T>
class OwningList : public LinkedList<T> {
 public:
  OwningList() = default;
  OwningList(const OwningList&) = delete;
  OwningList& operator=(const OwningList&) = delete;

  // Links the item at the tail and takes it. Returns it; null for null.
  T* append(std::unique_ptr<T> item) {
    if (!item) return nullptr;
    T* p = item.get();
    LinkedList<T>::append(p);
    owned_.push_back(std::move(item));
    return p;
  }
  // Items appended so far (the links are not walked).
  int count() const { return static_cast<int>(owned_.size()); }

 private:
  std::vector<std::unique_ptr<T>> owned_;
};

}  // namespace sp
