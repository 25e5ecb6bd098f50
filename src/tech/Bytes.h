// Immutable byte blocks with shared ownership: the bytes of a picture are read once and then held
// by the test, its clones, the planned copies of its questions and the window's working copy at
// the same time, so that copying a question never copies them. This is the one place where
// ownership is shared; a block never changes once it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace velk {

class TByteBlock {
 public:
  ~TByteBlock();
  TByteBlock(const TByteBlock&) = delete;
  TByteBlock& operator=(const TByteBlock&) = delete;

  const char* Data() const { return Data_; }
  int64_t Size() const { return Size_; }
  std::string_view View() const { return std::string_view(Data_, size_t(Size_)); }

 private:
  friend class TByteBlockBuilder;
  TByteBlock(char* data, int64_t size, void* mapping, size_t mapped)
      : Data_(data), Size_(size), Mapping_(mapping), Mapped_(mapped) {}
  char* Data_;
  int64_t Size_;
  // A large block lives in a mapping of its own (Mapped_ bytes from Mapping_); else Data_ came
  // from the C allocator.
  void* Mapping_;
  size_t Mapped_;
};

using TSharedBytes = std::shared_ptr<const TByteBlock>;

// The bytes of a block as they arrive. Memory grows in place where the allocator can (a large
// block is remapped, not copied), so that collecting bytes of a size not known beforehand needs
// about that size, not twice it.
class TByteBlockBuilder {
 public:
  TByteBlockBuilder() = default;
  ~TByteBlockBuilder();
  TByteBlockBuilder(const TByteBlockBuilder&) = delete;
  TByteBlockBuilder& operator=(const TByteBlockBuilder&) = delete;

  // Room for at least n bytes in all.
  void Reserve(int64_t n);
  // Room for up to n bytes that may never all arrive (a size read from a file is only a claim):
  // a large claim takes address space, and memory only as bytes are written. Smaller claims, or
  // where address space cannot be had, reserve nothing, and Reserve grows the block as it fills.
  void ReserveClaim(int64_t n);
  int64_t Size() const { return Size_; }
  int64_t Capacity() const { return Capacity_; }
  void Append(const void* data, int64_t n);
  // The place of the next n bytes (within Capacity); Grow(n) then counts them in.
  char* End() { return Data_ + Size_; }
  void Grow(int64_t n) { Size_ += n; }
  // The block (trimmed to its size); the builder is empty afterwards.
  TSharedBytes Finish();

 private:
  char* Data_ = nullptr;
  int64_t Size_ = 0;
  int64_t Capacity_ = 0;
  void* Mapping_ = nullptr;  // see TByteBlock
  size_t Mapped_ = 0;
};

// A block holding a copy of bytes.
TSharedBytes MakeSharedBytes(std::string_view bytes);

}  // namespace velk
