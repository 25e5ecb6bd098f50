#include "tech/Bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tech/Errors.h"

namespace velk {

TByteBlock::~TByteBlock() { std::free(Data_); }

TByteBlockBuilder::~TByteBlockBuilder() { std::free(Data_); }

// realloc, not new[]: the C allocator moves a large block by remapping its pages.
void TByteBlockBuilder::Reserve(int64_t n) {
  VELK_ASSERT(n >= 0);
  if (n <= Capacity_) return;
  void* p = std::realloc(Data_, size_t(n));
  if (!p) throw std::bad_alloc();
  Data_ = static_cast<char*>(p);
  Capacity_ = n;
}

void TByteBlockBuilder::Append(const void* data, int64_t n) {
  if (n <= 0) return;
  if (Size_ + n > Capacity_) Reserve(std::max(Size_ + n, 2 * Capacity_));
  std::memcpy(Data_ + Size_, data, size_t(n));
  Size_ += n;
}

TSharedBytes TByteBlockBuilder::Finish() {
  if (Size_ < Capacity_) {
    // Trimming may move the bytes; a failure to trim keeps them where they are.
    if (void* p = std::realloc(Data_, size_t(std::max<int64_t>(Size_, 1)))) Data_ = static_cast<char*>(p);
  }
  if (!Data_) {
    Data_ = static_cast<char*>(std::malloc(1));
    if (!Data_) throw std::bad_alloc();
  }
  // The block owns the bytes from here on, also when making the pointer fails.
  char* data = Data_;
  const int64_t size = Size_;
  Data_ = nullptr;
  Size_ = Capacity_ = 0;
  std::unique_ptr<TByteBlock> block;
  try {
    block.reset(new TByteBlock(data, size));
  } catch (...) {
    std::free(data);
    throw;
  }
  return TSharedBytes(std::move(block));
}

TSharedBytes MakeSharedBytes(std::string_view bytes) {
  TByteBlockBuilder b;
  b.Reserve(int64_t(bytes.size()));
  b.Append(bytes.data(), int64_t(bytes.size()));
  return b.Finish();
}

}  // namespace velk
