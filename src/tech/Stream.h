// Byte streams: the abstract stream, the chunked memory stream, a file stream and the
// forward-only view used by readers of inflated data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tech/Bytes.h"
#include "tech/Platform.h"

namespace velk {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position from the start.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size);
  // False for a stream that cannot tell its size (its Size fails), so that a caller need not ask
  // and catch the failure.
  virtual bool SizeKnown() { return true; }

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Begin); }
  // Exactly count bytes or "Stream read error".
  void ReadBuffer(void* buffer, int64_t count);
  // Exactly count bytes or "Stream write error".
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteBytes(std::string_view bytes) { WriteBuffer(bytes.data(), int64_t(bytes.size())); }
  // Copies count bytes from source's position into this stream; count 0 copies the whole source
  // from its start. Fails with "Stream read error" when the source ends early.
  int64_t CopyFrom(TStream& source, int64_t count);
  // Replaces out by the next count bytes; fails with "Stream read error" when the stream ends
  // first. present tells that the stream is known to hold them, so that out may be allocated at
  // once; otherwise at most 16 MiB is reserved ahead and out grows only as the bytes arrive (a
  // size claim is no allocation size).
  // Streams that hold their bytes in memory copy them straight into out.
  virtual void ReadBytesInto(std::string& out, int64_t count, bool present);
  // The next count bytes as a shared block, under the rules of ReadBytesInto (a block grows in
  // place as the bytes of a stream that cannot vouch for them arrive). A stream that holds such a
  // block at its position hands out the block itself.
  virtual TSharedBytes ReadBlock(int64_t count, bool present);
  // Writes the block's bytes; a stream that keeps large values apart keeps the block itself.
  virtual void WriteBlock(const TSharedBytes& block);
  // This stream as a TPieceMemoryStream, or nullptr: bag records read and write the small values
  // of such a stream without a virtual call (see TPieceMemoryStream::ReadSmall).
  virtual class TPieceMemoryStream* AsPieceMemoryStream() { return nullptr; }
};

// Growable memory stream in blocks of 32760 bytes.
class TFastMemoryStream : public TStream {
 public:
  static constexpr int32_t kBlockSize = 32760;

  TFastMemoryStream() = default;
  explicit TFastMemoryStream(std::string_view initial);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return Size_; }
  void SetSize(int64_t size) override;
  void ReadBytesInto(std::string& out, int64_t count, bool present) override;
  TSharedBytes ReadBlock(int64_t count, bool present) override;
  // Reallocates the last block to exactly its used bytes.
  void Compact();

  int32_t BlockCount() const { return int32_t(Blocks_.size()); }
  int32_t LastBlockCapacity() const { return LastCapacity_; }
  // The whole content as one string (copies).
  std::string ToString() const;
  void Clear() { SetSize(0); }

 private:
  // Extends the size to n; zeroFill clears the new bytes (Write overwrites them anyway).
  void Grow(int64_t n, bool zeroFill);

  std::vector<std::unique_ptr<unsigned char[]>> Blocks_;
  int64_t Size_ = 0;
  int64_t Position_ = 0;
  int32_t LastCapacity_ = 0;
  int32_t LastUsed_ = 0;
};

// A memory stream for a record that is written and then read back once in memory, as an object is
// copied through its record. Large writes at the end are kept as pieces of their own, and reading
// exactly such a piece into a string hands the piece over instead of copying it: those bytes are
// then gone from the stream, and reading or writing them again is an internal error.
class TPieceMemoryStream : public TStream {
 public:
  // Writes at the end of at least this many bytes become pieces of their own.
  static constexpr int64_t kLargeWrite = 16 * 1024;
  // Smaller writes are gathered into pieces of up to this many bytes.
  static constexpr int64_t kGatherSize = 64 * 1024;

  TPieceMemoryStream() = default;
  ~TPieceMemoryStream() override;
  TPieceMemoryStream(const TPieceMemoryStream&) = delete;
  TPieceMemoryStream& operator=(const TPieceMemoryStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return Size_; }
  void ReadBytesInto(std::string& out, int64_t count, bool present) override;
  // A block written whole is a piece of its own, and reading exactly that piece hands out the
  // block again (it stays in the stream: a block is shared, not handed over).
  TSharedBytes ReadBlock(int64_t count, bool present) override;
  void WriteBlock(const TSharedBytes& block) override;

  TPieceMemoryStream* AsPieceMemoryStream() override { return this; }
  int64_t CurrentPosition() const { return Position_; }
  // Reads count bytes when they lie in the piece last used (as a record's small values do, one
  // after the other); false, having read nothing, otherwise.
  bool ReadSmall(void* buffer, int64_t count) {
    if (Current_ >= Pieces_.size()) return false;
    const TPiece& piece = Pieces_[Current_];
    const int64_t off = Position_ - piece.Start;
    if (off < 0 || count > piece.Size - off || piece.HandedOver) return false;
    std::memcpy(buffer, piece.Data() + off, size_t(count));
    Position_ += count;
    return true;
  }
  // Appends count bytes (count below kLargeWrite) at the end when the last piece gathers small
  // writes and has room for them; false, having written nothing, otherwise.
  bool AppendSmall(const void* buffer, int64_t count) {
    if (Position_ != Size_ || Pieces_.empty() || count > std::numeric_limits<int32_t>::max() - Position_) return false;
    TPiece& last = Pieces_.back();
    if (!last.Gathering || last.Size + count > kGatherSize) return false;
    last.Bytes.append(static_cast<const char*>(buffer), size_t(count));
    last.Size += count;
    Size_ += count;
    Position_ += count;
    return true;
  }

  // Overwrites count bytes at pos, before the position, when they lie in the last piece and it
  // gathers small writes; false, having written nothing, otherwise. The position stays.
  bool PatchSmall(int64_t pos, const void* buffer, int64_t count) {
    if (Pieces_.empty()) return false;
    TPiece& last = Pieces_.back();
    const int64_t off = pos - last.Start;
    if (!last.Gathering || off < 0 || count > last.Size - off) return false;
    std::memcpy(last.Bytes.data() + off, buffer, size_t(count));
    return true;
  }

  int32_t PieceCount() const { return int32_t(Pieces_.size()); }
  // Bytes handed over to readers so far.
  int64_t HandedOverBytes() const { return HandedOver_; }

 private:
  struct TPiece {
    int64_t Start = 0;
    int64_t Size = 0;
    std::string Bytes;
    TSharedBytes Block;       // instead of Bytes: a block written whole, never written to again
    bool Gathering = false;   // small writes are appended to it
    bool HandedOver = false;  // Bytes went to a reader
    const char* Data() const { return Block ? Block->Data() : Bytes.data(); }
  };
  // The piece that holds the byte at pos (pos < Size_); it must still hold its bytes.
  TPiece& PieceAt(int64_t pos);
  void Append(const char* data, int64_t count);

  std::vector<TPiece> Pieces_;
  size_t Current_ = 0;  // the piece last found by PieceAt: reads and writes mostly stay in it
  int64_t Size_ = 0;
  int64_t Position_ = 0;
  int64_t HandedOver_ = 0;
};

// A file opened for reading (OpenReadDenyWrite: no other writer while it is open, where the system
// can deny it) or created for writing.
class TFileStream : public TStream {
 public:
  enum Mode { OpenRead, OpenReadDenyWrite, Create };
  // Fails with "Cannot open file "%s". %s" (the path and the system's reason).
  TFileStream(const std::string& path, Mode mode);
  ~TFileStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

 private:
  TOsFile File_;
};

// A read-only view of a byte range that is held elsewhere (not owned).
class TBytesStream : public TStream {
 public:
  explicit TBytesStream(std::string_view bytes) : Bytes_(bytes) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(Bytes_.size()); }
  void ReadBytesInto(std::string& out, int64_t count, bool present) override;
  TSharedBytes ReadBlock(int64_t count, bool present) override;

 private:
  std::string_view Bytes_;
  int64_t Position_ = 0;
};

}  // namespace velk
