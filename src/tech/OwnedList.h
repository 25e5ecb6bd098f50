// A list of owned objects in one word: a single object (most papers hold one run) is the word
// itself; more live in a block on the heap (its count, its room, then the pointers) that the word
// points to with its low bit set. Order is kept; inserting and erasing shift the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

namespace velk {

template <class T>
class TOwnedList {
 public:
  TOwnedList() = default;
  ~TOwnedList() {
    clear();
    if (TBlock* b = Block()) ::operator delete(b);
  }
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;

  size_t size() const {
    if (const TBlock* b = Block()) return b->Size;
    return Word_ ? 1 : 0;
  }
  bool empty() const { return size() == 0; }
  T* operator[](size_t i) const { return begin()[i]; }
  T* back() const { return begin()[size() - 1]; }
  T* const* begin() const {
    if (const TBlock* b = Block()) return b->Items();
    return &Word_;
  }
  T* const* end() const { return begin() + size(); }

  // Takes the object (not null) at index (0 <= index <= size()); nothing is taken when growing fails.
  void insert(size_t index, std::unique_ptr<T> object) {
    static_assert(alignof(T) > kBlock);
    const size_t n = size();
    if (n == 0 && !Block()) {
      Word_ = object.release();
      return;
    }
    TBlock* b = Block();
    if (!b || b->Size == b->Capacity) b = Grow();
    T** items = b->Items();
    for (size_t i = n; i > index; --i) items[i] = items[i - 1];
    items[index] = object.release();
    ++b->Size;
  }
  // Frees the object at index (0 <= index < size()).
  void erase(size_t index) {
    T* gone;
    if (TBlock* b = Block()) {
      T** items = b->Items();
      gone = items[index];
      for (size_t i = index; i + 1 < b->Size; ++i) items[i] = items[i + 1];
      --b->Size;
    } else {
      gone = Word_;
      Word_ = nullptr;
    }
    delete gone;
  }
  // Frees every object, first to last; a block on the heap stays for what comes next.
  void clear() {
    if (TBlock* b = Block()) {
      T** items = b->Items();
      for (size_t i = 0; i < b->Size; ++i) delete items[i];
      b->Size = 0;
    } else {
      delete Word_;
      Word_ = nullptr;
    }
  }

 private:
  static constexpr uintptr_t kBlock = 1;  // objects are at least 2-aligned
  struct TBlock {
    uint32_t Size;
    uint32_t Capacity;
    T** Items() { return reinterpret_cast<T**>(this + 1); }
    T* const* Items() const { return reinterpret_cast<T* const*>(this + 1); }
  };
  static_assert(sizeof(TBlock) % alignof(T*) == 0);

  TBlock* Block() const {
    const auto w = reinterpret_cast<uintptr_t>(Word_);
    return w & kBlock ? reinterpret_cast<TBlock*>(w & ~kBlock) : nullptr;
  }
  // A block with room for one more, holding what the list holds.
  TBlock* Grow() {
    TBlock* old = Block();
    const size_t n = size();
    const size_t capacity = n < 2 ? 4 : n * 2;
    if (capacity > UINT32_MAX) throw std::length_error("TOwnedList: too many objects");
    auto* b = static_cast<TBlock*>(::operator new(sizeof(TBlock) + capacity * sizeof(T*)));
    b->Size = uint32_t(n);
    b->Capacity = uint32_t(capacity);
    T** items = b->Items();
    T* const* from = begin();
    for (size_t i = 0; i < n; ++i) items[i] = from[i];
    if (old) ::operator delete(old);
    Word_ = reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(b) | kBlock);
    return b;
  }

  T* Word_ = nullptr;  // the only object, or the block's address with kBlock set
};

}  // namespace velk
