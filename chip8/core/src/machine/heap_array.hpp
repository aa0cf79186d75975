#pragma once
// HeapArray: a fixed-size array whose elements live on the heap, with the value
// semantics of std::array: a copy copies the elements, == compares them, a new
// array is zero-filled (value-initialised).
//
// The machine's 64 KiB memory and display planes and the statistics' per-address
// tables are held this way, so a machine, a state image or an emulator is a few
// hundred bytes wherever it lives. Inline, a function holding one of them in a
// local (a boot result, a captured image, a Result<Chip8Emulator>) took 80 KiB or
// more of stack, and a run needed over half a megabyte of it: more than a thread
// with a small stack has.
//
// A moved-from HeapArray holds no elements; it may only be assigned to or
// destroyed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace chip8 {

template <class T, std::size_t N>
class HeapArray {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  HeapArray() : elements_(std::make_unique<std::array<T, N>>()) {}
  HeapArray(const HeapArray& other) : elements_(std::make_unique<std::array<T, N>>(*other.elements_)) {}
  HeapArray(HeapArray&&) noexcept = default;
  HeapArray& operator=(const HeapArray& other) {
    if (this == &other) return *this;
    if (elements_) {
      *elements_ = *other.elements_;
    } else {
      elements_ = std::make_unique<std::array<T, N>>(*other.elements_);
    }
    return *this;
  }
  HeapArray& operator=(HeapArray&&) noexcept = default;
  ~HeapArray() = default;

  T& operator[](std::size_t index) { return elements_->data()[index]; }
  const T& operator[](std::size_t index) const { return elements_->data()[index]; }

  T* data() { return elements_->data(); }
  const T* data() const { return elements_->data(); }
  static constexpr std::size_t size() { return N; }

  iterator begin() { return data(); }
  iterator end() { return data() + N; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + N; }

  void fill(const T& value) { elements_->fill(value); }

  friend bool operator==(const HeapArray& a, const HeapArray& b) {
    if (!a.elements_ || !b.elements_) return a.elements_ == b.elements_;
    return *a.elements_ == *b.elements_;
  }

 private:
  std::unique_ptr<std::array<T, N>> elements_;
};

}  // namespace chip8
