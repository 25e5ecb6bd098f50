#include "tech/Bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tech/Errors.h"
#include "tech/Platform.h"

namespace velk {

namespace {

// Claims from this size on get a mapping of their own, asking for huge pages: the bytes of a
// large picture then take a page fault, and a release when they are freed, per 2 MiB instead of
// per 4 KiB page.
constexpr int64_t kMappedFrom = int64_t(8) << 20;
// A claim is mapped only up to this size (no block of a test is larger); beyond, the block grows
// with the bytes that really arrive.
constexpr int64_t kMappedUpTo = int64_t(4) << 30;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
constexpr uintptr_t kPage = 4096;

void FreeBytes(char* data, void* mapping, size_t mapped) {
  if (mapping)
    UnmapMemory(mapping, mapped);
  else
    std::free(data);
}

}  // namespace

TByteBlock::~TByteBlock() { FreeBytes(Data_, Mapping_, Mapped_); }

TByteBlockBuilder::~TByteBlockBuilder() { FreeBytes(Data_, Mapping_, Mapped_); }

void TByteBlockBuilder::ReserveClaim(int64_t n) {
  VELK_ASSERT(n >= 0);
  if (n < kMappedFrom || n > kMappedUpTo || n <= Capacity_ || Mapping_) return;
  // Room to start the bytes on a huge page's boundary.
  const size_t length = size_t(n) + kHugePage;
  void* mapping = MapMemory(length);
  if (mapping == nullptr) return;
  char* data = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1));
  // Only the whole huge pages of the claim, so that the last bytes never take a huge page of
  // their own; and only a hint: where the system keeps no huge pages, small ones are used.
  AdviseHugePages(data, size_t(n) & ~(kHugePage - 1));
  if (Size_ > 0) std::memcpy(data, Data_, size_t(Size_));
  std::free(Data_);
  Data_ = data;
  Capacity_ = n;
  Mapping_ = mapping;
  Mapped_ = length;
}

// realloc, not new[]: the C allocator moves a large block by remapping its pages.
void TByteBlockBuilder::Reserve(int64_t n) {
  VELK_ASSERT(n >= 0);
  if (n <= Capacity_) return;
  if (Mapping_) {
    // A mapping does not grow: move the bytes to the C allocator.
    char* p = static_cast<char*>(std::malloc(size_t(n)));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, Data_, size_t(Size_));
    UnmapMemory(Mapping_, Mapped_);
    Mapping_ = nullptr;
    Mapped_ = 0;
    Data_ = p;
    Capacity_ = n;
    return;
  }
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
  if (Mapping_) {
    // Give back the address space past the bytes.
    char* const base = static_cast<char*>(Mapping_);
    const size_t keep = (size_t(Data_ - base) + size_t(Size_) + kPage - 1) & ~(kPage - 1);
    Mapped_ = TrimMappedMemory(base, Mapped_, std::min(keep, Mapped_));
  } else if (Size_ < Capacity_) {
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
  void* mapping = Mapping_;
  const size_t mapped = Mapped_;
  Data_ = nullptr;
  Size_ = Capacity_ = 0;
  Mapping_ = nullptr;
  Mapped_ = 0;
  std::unique_ptr<TByteBlock> block;
  try {
    block.reset(new TByteBlock(data, size, mapping, mapped));
  } catch (...) {
    FreeBytes(data, mapping, mapped);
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
