// A list of owned objects in sixteen bytes: one object (most papers hold a single run) is held in
// place, more in an array on the heap. Order is kept; inserting and erasing shift the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace velk {

template <class T>
class TOwnedList {
 public:
  TOwnedList() = default;
  ~TOwnedList() {
    clear();
    if (Capacity_ > 1) delete[] Many_;
  }
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;

  size_t size() const { return Size_; }
  bool empty() const { return Size_ == 0; }
  T* operator[](size_t i) const { return Data()[i]; }
  T* back() const { return Data()[Size_ - 1]; }
  T* const* begin() const { return Data(); }
  T* const* end() const { return Data() + Size_; }

  // Takes the object at index (0 <= index <= size()); nothing is taken when growing fails.
  void insert(size_t index, std::unique_ptr<T> object) {
    if (Size_ == Capacity_) Grow();
    T** data = Data();
    for (size_t i = Size_; i > index; --i) data[i] = data[i - 1];
    data[index] = object.release();
    ++Size_;
  }
  // Frees the object at index (0 <= index < size()).
  void erase(size_t index) {
    T** data = Data();
    T* gone = data[index];
    for (size_t i = index; i + 1 < Size_; ++i) data[i] = data[i + 1];
    data[--Size_] = nullptr;
    delete gone;
  }
  // Frees every object, first to last; the room stays.
  void clear() {
    T** data = Data();
    for (size_t i = 0; i < Size_; ++i) delete data[i];
    Size_ = 0;
  }

 private:
  T** Data() { return Capacity_ > 1 ? Many_ : &One_; }
  T* const* Data() const { return Capacity_ > 1 ? Many_ : &One_; }
  void Grow() {
    if (Capacity_ > UINT32_MAX / 2) throw std::length_error("TOwnedList: too many objects");
    const uint32_t capacity = Capacity_ * 2;
    T** many = new T*[capacity];
    T** data = Data();
    for (size_t i = 0; i < Size_; ++i) many[i] = data[i];
    if (Capacity_ > 1) delete[] Many_;
    Many_ = many;
    Capacity_ = capacity;
  }

  union {
    T* One_ = nullptr;  // while Capacity_ is 1
    T** Many_;          // Capacity_ pointers on the heap
  };
  uint32_t Size_ = 0;
  uint32_t Capacity_ = 1;
};

}  // namespace velk
