/*
 * Implements byte streams: a base class builds exact-count reads, writes and whole-stream copies
 * out of Read, Write and Seek, and the derived streams supply those over fixed-size memory blocks,
 * a list of pieces, an operating system file or a run of bytes. Read may deliver less than asked
 * and gives 0 at the end, whereas ReadBuffer, ReadBytesInto and ReadBlock deliver the full count
 * or throw. The two writable memory streams keep the position apart from the size, so a seek past
 * the end changes nothing until a write fills the gap with zeros, and neither grows beyond 2^31 -
 * 1 bytes. The piece stream can also pass on a large string or shared block without copying it,
 * when it is read back with the same start and length.
 */
#include "tech/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "tech/Errors.h"

namespace velk {

// ---- TStream ----

int64_t TStream::Size() {
  // The position is noted before the seek to the end and put back after it, so a caller in the
  // middle of the stream can ask for the size.
  int64_t pos = Seek(0, TSeekOrigin::Current);
  int64_t end = Seek(0, TSeekOrigin::End);
  Seek(pos, TSeekOrigin::Begin);
  return end;
}

// A stream that does not override this refuses any size, even its present one.
void TStream::SetSize(int64_t) { Raise("Stream size cannot be changed"); }

// Loops because one Read may be short. On an early end the bytes already read stay in the buffer
// and the position stays advanced; a count of 0 or less does nothing.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    if (n <= 0) throw EVelkError("Stream read error");
    p += n;
    count -= n;
  }
}

// No loop here: a single short Write is a failure, even though its first bytes may already be
// stored. With nothing to write the buffer is not touched, so it may be null.
void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EVelkError("Stream write error");
}

// A count of 0 means the whole source from its start, wherever it stood; any other count copies
// from the source's current position. Returns the number of bytes copied.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int64_t total = count;
  unsigned char buf[65536];
  while (count > 0) {
    // For 150000 bytes the pieces are 65536, 65536 and 18928.
    int64_t n = std::min<int64_t>(count, sizeof buf);
    // Throws when the source ends before count; the pieces written so far remain in this stream.
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    count -= n;
  }
  return total;
}

// A count the stream cannot vouch for is only a claim: up to kMaxClaimReserve of it is reserved at
// once (so a value of ordinary size is allocated once, for its size, and copied once), beyond that
// the buffer doubles as the bytes arrive, never past count. Growing from a small start instead
// would allocate and touch fresh pages three times over for a picture of a few megabytes. When the
// stream ends early, out keeps the bytes that were read.
void TStream::ReadBytesInto(std::string& out, int64_t count, bool present) {
  out.clear();
  constexpr int64_t kStep = int64_t(1) << 20;
  constexpr int64_t kMaxClaimReserve = int64_t(16) << 20;
  out.reserve(size_t(present ? count : std::min(count, kMaxClaimReserve)));
  int64_t have = 0;
  while (have < count) {
    if (int64_t(out.capacity()) <= have) {
      // A fresh buffer of exactly the new size: reserve on a full string may round it up further.
      std::string bigger;
      // For a claim of 40 MiB the capacity goes 16, 32, then 40 MiB: the last doubling to 64 is
      // cut to count.
      bigger.reserve(size_t(std::min(count, 2 * have)));
      bigger.append(out);
      out.swap(bigger);
    }
    // resize zero-fills what it adds, so a step is at most 1 MiB to avoid clearing memory far
    // ahead of the arriving bytes. Staying within the capacity keeps resize from reallocating.
    const int64_t end = have + std::min({kStep, count - have, int64_t(out.capacity()) - have});
    out.resize(size_t(end));
    while (have < end) {
      const int64_t n = Read(out.data() + have, end - have);
      if (n <= 0) {
        // Cuts off the zeros of the unfinished step, leaving just the bytes received.
        out.resize(size_t(have));
        throw EVelkError("Stream read error");
      }
      have += n;
    }
  }
}

// Grows as ReadBytesInto does, but reads straight into the builder's memory. When the stream ends
// early the partial block is dropped with the builder and the caller gets nothing.
TSharedBytes TStream::ReadBlock(int64_t count, bool present) {
  TByteBlockBuilder block;
  constexpr int64_t kStep = int64_t(1) << 20;
  constexpr int64_t kMaxClaimReserve = int64_t(16) << 20;
  block.ReserveClaim(count);
  block.Reserve(present ? count : std::min(count, kMaxClaimReserve));
  while (block.Size() < count) {
    if (block.Capacity() == block.Size()) block.Reserve(std::min(count, 2 * block.Size()));
    // The capacity term keeps Read from running past the builder's buffer, and Grow then counts
    // only the bytes that came, so the next read continues right behind them.
    const int64_t n = Read(block.End(), std::min({kStep, count - block.Size(), block.Capacity() - block.Size()}));
    if (n <= 0) throw EVelkError("Stream read error");
    block.Grow(n);
  }
  return block.Finish();
}

// Copies the bytes through Write. The block must not be null, as its size is asked for even when
// it is empty.
void TStream::WriteBlock(const TSharedBytes& block) { WriteBuffer(block->Data(), block->Size()); }

namespace {

// A block of the bytes a memory stream holds at its position: at most what it holds, so a count
// beyond it allocates nothing for the claim.
template <class CopyOut>
TSharedBytes CopyBlock(int64_t count, int64_t available, CopyOut&& copyOut) {
  // A negative count becomes 0 and yields an empty block.
  const int64_t n = std::max<int64_t>(0, std::min(count, available));
  TByteBlockBuilder block;
  block.Reserve(n);
  copyOut(block, n);
  // Checked after the copy, so the position has moved as in a short read: with 100 asked and 30
  // held, the stream stands at its end when this throws.
  if (n < count) throw EVelkError("Stream read error");
  return block.Finish();
}

}  // namespace

// ---- TFastMemoryStream ----

TFastMemoryStream::TFastMemoryStream(std::string_view initial) {
  // Written like any other data, then rewound so that the first read starts at the beginning.
  WriteBuffer(initial.data(), int64_t(initial.size()));
  Position_ = 0;
}

// Growth reads as zeros, a negative size counts as 0, and a position beyond the new end is pulled
// back to it.
void TFastMemoryStream::SetSize(int64_t n) {
  if (n < 0) n = 0;
  VELK_ASSERT(n <= std::numeric_limits<int32_t>::max());
  if (Size_ < n) Grow(n, true);
  if (Size_ > n) {
    // Blocks that become empty are freed; the new last block is then a full one.
    int64_t blocks = (n + kBlockSize - 1) / kBlockSize;
    // If the same block stays last, LastCapacity_ must be kept, since that block may have been
    // compacted to less than kBlockSize.
    if (size_t(blocks) < Blocks_.size()) {
      Blocks_.resize(size_t(blocks));
      LastCapacity_ = blocks == 0 ? 0 : kBlockSize;
    }
    Size_ = n;
    // The last block is counted as full, not empty, at an exact multiple: n = 2 * kBlockSize gives
    // 2 blocks and LastUsed_ = kBlockSize, while 5 bytes more give 3 blocks and LastUsed_ = 5.
    LastUsed_ = blocks == 0 ? 0 : int32_t(n - (blocks - 1) * kBlockSize);
  }
  if (Position_ > n) Position_ = n;
}

// Each pass uses up room in the last block, adds a block, or restores a compacted block to full
// size; the last of these adds no bytes and leaves the filling to the next pass. Without zeroFill
// the caller must overwrite the whole new range, because new blocks start with unset contents.
void TFastMemoryStream::Grow(int64_t n, bool zeroFill) {
  while (Size_ < n) {
    int64_t need = n - Size_;
    if (!Blocks_.empty() && LastUsed_ < LastCapacity_) {
      int32_t add = int32_t(std::min<int64_t>(need, LastCapacity_ - LastUsed_));
      // Bytes beyond the used part may be left over from a shrink: a grown stream reads zeros.
      if (zeroFill) std::memset(Blocks_.back().get() + LastUsed_, 0, size_t(add));
      LastUsed_ += add;
      Size_ += add;
    } else if (Blocks_.empty() || LastCapacity_ == kBlockSize) {
      Blocks_.emplace_back(new unsigned char[kBlockSize]);
      LastCapacity_ = kBlockSize;
      int32_t add = int32_t(std::min<int64_t>(need, kBlockSize));
      if (zeroFill) std::memset(Blocks_.back().get(), 0, size_t(add));
      LastUsed_ = add;
      Size_ += add;
    } else {
      // A compacted last block: back to full size before it is extended.
      std::unique_ptr<unsigned char[]> bigger(new unsigned char[kBlockSize]);
      // This branch is reached only when the compacted block is completely used, so LastUsed_
      // bytes are all it holds.
      std::memcpy(bigger.get(), Blocks_.back().get(), size_t(LastUsed_));
      Blocks_.back() = std::move(bigger);
      LastCapacity_ = kBlockSize;
    }
  }
}

// Writes what fits below the size limit and returns that number: 10 bytes short of the limit, a
// request for 100 stores 10, which WriteBuffer reports as an error. Storage is grown before
// copying, so the loop can treat old and new bytes alike.
int64_t TFastMemoryStream::Write(const void* buffer, int64_t count) {
  const int64_t limit = std::numeric_limits<int32_t>::max();
  if (count <= 0 || Position_ >= limit) return 0;
  count = std::min(count, limit - Position_);
  const int64_t end = Position_ + count;
  if (end > Size_) {
    const int64_t keep = Position_;
    // A gap between the old end and the position reads as zeros; the written bytes need no fill.
    if (Position_ > Size_) Grow(Position_, true);
    Grow(end, false);
    Position_ = keep;
  }
  auto* src = static_cast<const unsigned char*>(buffer);
  int64_t left = count;
  while (left > 0) {
    // Division finds the block because all blocks before the last are exactly kBlockSize long;
    // only the last may be compacted.
    int64_t block = Position_ / kBlockSize, off = Position_ % kBlockSize;
    int64_t n = std::min<int64_t>(left, kBlockSize - off);
    std::memcpy(Blocks_[size_t(block)].get() + off, src, size_t(n));
    src += n;
    left -= n;
    Position_ += n;
  }
  return count;
}

// A position at or past the end gives 0, not an error.
int64_t TFastMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || Position_ >= Size_) return 0;
  count = std::min(count, Size_ - Position_);
  auto* dst = static_cast<unsigned char*>(buffer);
  int64_t left = count;
  while (left > 0) {
    int64_t block = Position_ / kBlockSize, off = Position_ % kBlockSize;
    int64_t n = std::min<int64_t>(left, kBlockSize - off);
    std::memcpy(dst, Blocks_[size_t(block)].get() + off, size_t(n));
    dst += n;
    left -= n;
    Position_ += n;
  }
  return count;
}

// The stream knows what it holds: out is allocated for the bytes really present, whatever count
// claims, and filled from the blocks without clearing it first.
void TFastMemoryStream::ReadBytesInto(std::string& out, int64_t count, bool) {
  out.clear();
  const int64_t available = Position_ < Size_ ? Size_ - Position_ : 0;
  const int64_t n = std::max<int64_t>(0, std::min(count, available));
  out.reserve(size_t(n));
  int64_t left = n;
  while (left > 0) {
    const int64_t block = Position_ / kBlockSize, off = Position_ % kBlockSize;
    const int64_t k = std::min<int64_t>(left, kBlockSize - off);
    out.append(reinterpret_cast<const char*>(Blocks_[size_t(block)].get() + off), size_t(k));
    left -= k;
    Position_ += k;
  }
  // On a short stream, out keeps what was there and the position is at the end of it.
  if (n < count) throw EVelkError("Stream read error");
}

TSharedBytes TFastMemoryStream::ReadBlock(int64_t count, bool) {
  const int64_t available = Position_ < Size_ ? Size_ - Position_ : 0;
  // The lambda advances Position_ itself while appending block by block.
  return CopyBlock(count, available, [&](TByteBlockBuilder& block, int64_t n) {
    for (int64_t left = n; left > 0;) {
      const int64_t b = Position_ / kBlockSize, off = Position_ % kBlockSize;
      const int64_t k = std::min<int64_t>(left, kBlockSize - off);
      block.Append(Blocks_[size_t(b)].get() + off, k);
      left -= k;
      Position_ += k;
    }
  });
}

// Positions past the end are accepted; a negative or overflowing one is refused before Position_
// changes. The sum is computed inside the assertion, so VELK_ASSERT has to evaluate its argument
// in every build.
int64_t TFastMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? Position_ : Size_;
  int64_t pos = 0;
  VELK_ASSERT(!__builtin_add_overflow(base, offset, &pos) && pos >= 0);
  Position_ = pos;
  return pos;
}

// Trims the unused tail of the last block, the only one that can have one. The stream stays
// writable, since Grow brings the block back to full size when needed.
void TFastMemoryStream::Compact() {
  if (Blocks_.empty() || LastCapacity_ == LastUsed_) return;
  std::unique_ptr<unsigned char[]> exact(new unsigned char[size_t(std::max(LastUsed_, 1))]);
  std::memcpy(exact.get(), Blocks_.back().get(), size_t(LastUsed_));
  Blocks_.back() = std::move(exact);
  LastCapacity_ = LastUsed_;
}

// Gives the whole contents, whatever the position, and leaves the position alone.
std::string TFastMemoryStream::ToString() const {
  std::string out;
  out.resize(size_t(Size_));
  int64_t done = 0;
  for (const auto& b : Blocks_) {
    int64_t n = std::min<int64_t>(kBlockSize, Size_ - done);
    std::memcpy(out.data() + done, b.get(), size_t(n));
    done += n;
  }
  return out;
}

// ---- TPieceMemoryStream ----

namespace {

// The buffer of the last gathering piece of a finished stream on this thread, for the next stream:
// objects are copied one after another, and a fresh buffer for each record was a good part of
// the time of copying a small one.
thread_local std::string tSpareGatherBuffer;
// Both the first reservation of a new gathering buffer and the least capacity at which the spare
// one is worth taking.
constexpr size_t kFirstGatherCapacity = 4096;

}  // namespace

// Keeps the roomiest gathering buffer for the thread, but none above kGatherSize, which bounds the
// memory an idle thread holds on to.
TPieceMemoryStream::~TPieceMemoryStream() {
  for (TPiece& piece : Pieces_)
    if (piece.Gathering && piece.Bytes.capacity() > tSpareGatherBuffer.capacity() &&
        piece.Bytes.capacity() <= size_t(kGatherSize)) {
      // The smaller old spare goes into the piece and is freed with it; clear drops the text but
      // keeps the capacity that Append looks for.
      tSpareGatherBuffer.swap(piece.Bytes);
      tSpareGatherBuffer.clear();
    }
}

// Pieces lie in order of Start without gaps, so each position below Size_ has one piece. The piece
// used last is tried first, which spares sequential access the search.
TPieceMemoryStream::TPiece& TPieceMemoryStream::PieceAt(int64_t pos) {
  VELK_ASSERT(pos >= 0 && pos < Size_);
  if (Current_ < Pieces_.size()) {
    TPiece& piece = Pieces_[Current_];
    if (pos >= piece.Start && pos - piece.Start < piece.Size && !piece.HandedOver) return piece;
  }
  // Finds the first piece starting after pos; the one before it holds pos. With starts 0, 100 and
  // 500, position 120 finds 500 and steps back to 100.
  auto it = std::upper_bound(Pieces_.begin(), Pieces_.end(), pos,
                             [](int64_t p, const TPiece& piece) { return p < piece.Start; });
  TPiece& piece = *(it - 1);
  // The bytes of such a piece have been moved out to a reader and cannot be read or overwritten
  // again.
  VELK_ASSERT(!piece.HandedOver);
  Current_ = size_t(it - 1 - Pieces_.begin());
  return piece;
}

// Adds at the end without moving Position_, which callers advance themselves. A write of at least
// kLargeWrite gets a piece of its own, so that ReadBytesInto can later move it out whole; smaller
// ones are gathered.
void TPieceMemoryStream::Append(const char* data, int64_t count) {
  if (count >= kLargeWrite) {
    TPiece piece;
    piece.Start = Size_;
    piece.Size = count;
    piece.Bytes.assign(data, size_t(count));
    Pieces_.push_back(std::move(piece));
  } else {
    // A gathered write is never split: if it would take the last piece over kGatherSize, it starts
    // a new one.
    if (Pieces_.empty() || !Pieces_.back().Gathering || Pieces_.back().Size + count > kGatherSize) {
      TPiece piece;
      piece.Start = Size_;
      piece.Gathering = true;
      if (tSpareGatherBuffer.capacity() >= kFirstGatherCapacity)
        piece.Bytes.swap(tSpareGatherBuffer);
      else
        piece.Bytes.reserve(kFirstGatherCapacity);
      Pieces_.push_back(std::move(piece));
    }
    TPiece& last = Pieces_.back();
    last.Bytes.append(data, size_t(count));
    last.Size += count;
  }
  Size_ += count;
}

int64_t TPieceMemoryStream::Write(const void* buffer, int64_t count) {
  const int64_t limit = std::numeric_limits<int32_t>::max();
  if (count <= 0 || Position_ >= limit) return 0;
  count = std::min(count, limit - Position_);
  // A gap between the old end and the position reads as zeros.
  static const char kZeros[4096] = {};
  while (Size_ < Position_) Append(kZeros, std::min<int64_t>(Position_ - Size_, sizeof kZeros));
  const char* src = static_cast<const char*>(buffer);
  // Appending the write whole, the usual case, is what lets a large one become a single piece.
  if (Position_ == Size_) {
    Append(src, count);
    Position_ += count;
    return count;
  }
  int64_t left = count;
  // Overwrites up to the old end and appends the rest: at position 90 of 100, a write of 30
  // replaces 10 bytes and adds 20.
  while (left > 0 && Position_ < Size_) {
    TPiece& piece = PieceAt(Position_);
    const int64_t off = Position_ - piece.Start;
    const int64_t n = std::min(left, piece.Size - off);
    // A shared block may have other holders, so its bytes must not be changed in place.
    VELK_ASSERT(!piece.Block);
    std::memcpy(piece.Bytes.data() + off, src, size_t(n));
    src += n;
    left -= n;
    Position_ += n;
  }
  if (left > 0) {
    Append(src, left);
    Position_ += left;
  }
  return count;
}

// Copies across piece borders. Going back over a range that ReadBytesInto has handed over fails
// the assertion in PieceAt.
int64_t TPieceMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || Position_ >= Size_) return 0;
  count = std::min(count, Size_ - Position_);
  char* dst = static_cast<char*>(buffer);
  int64_t left = count;
  while (left > 0) {
    const TPiece& piece = PieceAt(Position_);
    const int64_t off = Position_ - piece.Start;
    const int64_t n = std::min(left, piece.Size - off);
    std::memcpy(dst, piece.Data() + off, size_t(n));
    dst += n;
    left -= n;
    Position_ += n;
  }
  return count;
}

// A read of exactly one large piece takes the piece; any other read copies what is present (the
// stream knows its size, so a count beyond it allocates nothing for the claim).
void TPieceMemoryStream::ReadBytesInto(std::string& out, int64_t count, bool) {
  out.clear();
  if (count > 0 && Position_ < Size_) {
    TPiece& piece = PieceAt(Position_);
    // Only a piece that owns its string, and is asked for from its first byte to its last, can be
    // given away; a gathered piece holds several writes and a block may be shared.
    if (!piece.Gathering && !piece.Block && piece.Start == Position_ && piece.Size == count) {
      out = std::move(piece.Bytes);
      piece.Bytes = std::string();
      // Start, Size and Size_ stay as they were, so the positions of the other pieces remain valid
      // although these bytes are gone.
      piece.HandedOver = true;
      HandedOver_ += count;
      Position_ += count;
      return;
    }
  }
  const int64_t available = Position_ < Size_ ? Size_ - Position_ : 0;
  const int64_t n = std::max<int64_t>(0, std::min(count, available));
  out.reserve(size_t(n));
  int64_t left = n;
  while (left > 0) {
    const TPiece& piece = PieceAt(Position_);
    const int64_t off = Position_ - piece.Start;
    const int64_t k = std::min(left, piece.Size - off);
    out.append(piece.Data() + off, size_t(k));
    left -= k;
    Position_ += k;
  }
  if (n < count) throw EVelkError("Stream read error");
}

TSharedBytes TPieceMemoryStream::ReadBlock(int64_t count, bool) {
  if (count > 0 && Position_ < Size_) {
    TPiece& piece = PieceAt(Position_);
    // Returns the very block that WriteBlock stored. Unlike a handed-over string it stays in the
    // stream, so it can be read again after seeking back.
    if (piece.Block && piece.Start == Position_ && piece.Size == count) {
      Position_ += count;
      return piece.Block;
    }
  }
  const int64_t available = Position_ < Size_ ? Size_ - Position_ : 0;
  return CopyBlock(count, available, [&](TByteBlockBuilder& block, int64_t n) {
    for (int64_t left = n; left > 0;) {
      const TPiece& piece = PieceAt(Position_);
      const int64_t off = Position_ - piece.Start;
      const int64_t k = std::min(left, piece.Size - off);
      block.Append(piece.Data() + off, k);
      left -= k;
      Position_ += k;
    }
  });
}

void TPieceMemoryStream::WriteBlock(const TSharedBytes& block) {
  // Sharing works only for a large block at the end that fits under the size limit. Others are
  // copied by the base method, and one that is too big then fails there as a short write.
  if (Position_ != Size_ || block->Size() < kLargeWrite || Size_ + block->Size() > std::numeric_limits<int32_t>::max()) {
    TStream::WriteBlock(block);
    return;
  }
  TPiece piece;
  piece.Start = Size_;
  piece.Size = block->Size();
  // Holds a reference, so the block lives at least as long as this piece.
  piece.Block = block;
  Pieces_.push_back(std::move(piece));
  Size_ += block->Size();
  Position_ = Size_;
}

// Past the end nothing is allocated until Write appends zeros up to the position.
int64_t TPieceMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? Position_ : Size_;
  int64_t pos = 0;
  VELK_ASSERT(!__builtin_add_overflow(base, offset, &pos) && pos >= 0);
  Position_ = pos;
  return pos;
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& path, Mode mode) {
  const TOsFile::TMode how = mode == OpenRead            ? TOsFile::TMode::Read
                             : mode == OpenReadDenyWrite ? TOsFile::TMode::ReadDenyWrite
                                                         : TOsFile::TMode::Create;
  // A failed open raises, so a constructed stream has its file open; the message adds the system's
  // reason.
  if (!File_.Open(path, how, 0644))
    Raise("Cannot open file \"%s\". %s", PathForMessage(path), SystemErrorText(File_.Error()));
}

TFileStream::~TFileStream() = default;

// A system error is returned as 0, the same as the end of the file; ReadBuffer turns both into a
// read error.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  const int64_t n = File_.Read(buffer, count);
  return n < 0 ? 0 : n;
}

// A failure counts as 0 bytes, whatever part may have reached the file.
int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  return File_.WriteAll(buffer, count) ? count : 0;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t r = File_.Seek(offset, origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? 1 : 2);
  if (r < 0) Raise("Stream seek error");
  return r;
}

// Asks the file directly instead of using the base method's three seeks.
int64_t TFileStream::Size() {
  const int64_t size = File_.Size();
  if (size < 0) Raise("Stream size error");
  return size;
}

// ---- TBytesStream ----

int64_t TBytesStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || Position_ >= int64_t(Bytes_.size())) return 0;
  count = std::min<int64_t>(count, int64_t(Bytes_.size()) - Position_);
  std::memcpy(buffer, Bytes_.data() + Position_, size_t(count));
  Position_ += count;
  return count;
}

void TBytesStream::ReadBytesInto(std::string& out, int64_t count, bool) {
  out.clear();
  // After a seek past the end the difference is negative and counts as nothing available.
  const int64_t available = std::max<int64_t>(0, int64_t(Bytes_.size()) - Position_);
  const int64_t n = std::max<int64_t>(0, std::min(count, available));
  // The check also avoids forming a pointer beyond the bytes when the position lies past them.
  if (n > 0) out.assign(Bytes_.data() + Position_, size_t(n));
  Position_ += n;
  if (n < count) throw EVelkError("Stream read error");
}

TSharedBytes TBytesStream::ReadBlock(int64_t count, bool) {
  const int64_t available = std::max<int64_t>(0, int64_t(Bytes_.size()) - Position_);
  return CopyBlock(count, available, [&](TByteBlockBuilder& block, int64_t n) {
    block.Append(Bytes_.data() + Position_, n);
    Position_ += n;
  });
}

int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? Position_ : int64_t(Bytes_.size());
  int64_t pos = base + offset;
  // Only the lower bound is checked: a position past the end is kept and reads there give 0.
  VELK_ASSERT(pos >= 0);
  Position_ = pos;
  return pos;
}

}  // namespace velk
