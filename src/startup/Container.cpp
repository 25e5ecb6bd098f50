#include "startup/Container.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "startup/PeImage.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/Ripemd160.h"
#include "tech/Zlib.h"

namespace velk {

const unsigned char kContainerMagic[16] = {0xDF, 0xE5, 0x30, 0x48, 0x6D, 0x62, 0x79, 0x32,
                                           0xD7, 0xD3, 0x9D, 0x95, 0x0E, 0x25, 0x03, 0xA2};

namespace {

constexpr int kCorruptRes = 4001;  // "Файл поврежден."
constexpr int64_t kDigestSize = 20;
// The file is read in blocks of this size (one read call and one hash update each).
constexpr int64_t kBlockSize = 256 * 1024;
// At most this many blocks wait for the inflating side: the overlap needs no more memory than that.
constexpr size_t kMaxQueuedBlocks = 8;

[[noreturn]] void Corrupt() { throw EVelkError(LoadResString(kCorruptRes)); }

int32_t ReadInt32(TStream& s) {
  int32_t v;
  s.ReadBuffer(&v, 4);
  return v;
}

void PutInt32(std::string& out, int32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

// The smallest container: magic, an (empty) zlib stream of at least 2 bytes, length, digest.
constexpr int64_t kSmallestContainer = 16 + 4 + kDigestSize;
// A signer pads the file with at most this many zero bytes before the certificate table.
constexpr int64_t kMaxSignaturePadding = 7;

// Where the zlib stream starts in a container that ends at end and has the given length word; -1
// when the length and the magic do not fit.
int64_t ZlibStreamOf(TStream& file, int64_t end, int32_t length) {
  const int64_t magicAt = end - kDigestSize - 4 - int64_t(length);
  if (length < 16 || magicAt < 0) return -1;
  file.SetPosition(magicAt);
  unsigned char magic[16];
  file.ReadBuffer(magic, 16);
  if (std::memcmp(magic, kContainerMagic, 16) != 0) return -1;
  return magicAt + 16;
}

// Where the zlib stream starts in a container that ends at end, from the length word and the magic.
int64_t FindZlibStream(TStream& file, int64_t end) {
  file.SetPosition(end - kDigestSize - 4);
  return ZlibStreamOf(file, end, ReadInt32(file));
}

// Counts the fields a signer wrote as zeros in the bytes of the file at [at, at + n).
void ClearSignersFields(const TContainerLayout& layout, int64_t at, unsigned char* bytes, int64_t n) {
  if (!layout.Signed()) return;
  for (const auto& [from, count] : {std::pair<int64_t, int64_t>{layout.CheckSumAt, 4}, {layout.CertificateEntryAt, 8}}) {
    const int64_t begin = std::max(from, at), end = std::min(from + count, at + n);
    if (begin < end) std::memset(bytes + (begin - at), 0, size_t(end - begin));
  }
}

// The file's blocks from the start of the zlib stream on, handed from the thread that reads and
// hashes the file to the thread that inflates them. The hashing side waits while kMaxQueuedBlocks
// are queued; once the reading side has closed, blocks are no longer queued.
class TBlockPipe {
 public:
  struct TBlock {
    std::unique_ptr<unsigned char[]> Bytes;
    int64_t Begin = 0, End = 0;  // the part of Bytes that is handed on
  };

  // ---- the hashing side ----
  std::unique_ptr<unsigned char[]> FreeBuffer() {
    std::lock_guard<std::mutex> lock(Mutex_);
    if (Free_.empty()) return std::unique_ptr<unsigned char[]>(new unsigned char[size_t(kBlockSize)]);
    auto b = std::move(Free_.back());
    Free_.pop_back();
    return b;
  }
  void Push(TBlock block) {
    std::unique_lock<std::mutex> lock(Mutex_);
    Changed_.wait(lock, [&] { return Closed_ || Queue_.size() < kMaxQueuedBlocks; });
    if (Closed_) {
      Free_.push_back(std::move(block.Bytes));
      return;
    }
    Queue_.push_back(std::move(block));
    Changed_.notify_all();
  }
  void Recycle(std::unique_ptr<unsigned char[]> bytes) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Free_.push_back(std::move(bytes));
  }
  bool Closed() {
    std::lock_guard<std::mutex> lock(Mutex_);
    return Closed_;
  }
  // No more blocks: all were read (sound) or hashing stopped or the digest failed (not).
  void Finish(bool sound) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Finished_ = true;
    Sound_ = sound;
    Changed_.notify_all();
  }

  // ---- the inflating side ----
  // The next block; false at the end. Fails with "Файл поврежден." once the digest is known to
  // fail, and with "Stream read error" when hashing stopped on an error (that error is the one
  // reported).
  bool Pop(TBlock& block) {
    std::unique_lock<std::mutex> lock(Mutex_);
    Changed_.wait(lock, [&] { return Finished_ || !Queue_.empty(); });
    if (Finished_ && !Sound_) {
      lock.unlock();
      if (DigestFailed_) Corrupt();
      throw EVelkError("Stream read error");
    }
    if (Queue_.empty()) return false;
    block = std::move(Queue_.front());
    Queue_.pop_front();
    Changed_.notify_all();
    return true;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(Mutex_);
    Closed_ = true;
    for (TBlock& b : Queue_) Free_.push_back(std::move(b.Bytes));
    Queue_.clear();
    Changed_.notify_all();
  }
  void SetDigestFailed() {
    std::lock_guard<std::mutex> lock(Mutex_);
    DigestFailed_ = true;
  }

 private:
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::deque<TBlock> Queue_;
  std::vector<std::unique_ptr<unsigned char[]>> Free_;
  bool Closed_ = false, Finished_ = false, Sound_ = true, DigestFailed_ = false;
};

// The inflating side's view of the pipe: a forward stream over the handed-on bytes. It may step
// back inside the block it is in, as the inflating reader does to leave its source right after
// the zlib stream.
class TPipeStream : public TStream {
 public:
  TPipeStream(TBlockPipe& pipe, int64_t start) : Pipe_(pipe), Position_(start) {}
  ~TPipeStream() override {
    if (Block_.Bytes) Pipe_.Recycle(std::move(Block_.Bytes));
  }
  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<unsigned char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      if (At_ == Block_.End) {
        if (done > 0 || !Next()) break;
      }
      const int64_t n = std::min(count - done, Block_.End - At_);
      std::memcpy(out + done, Block_.Bytes.get() + At_, size_t(n));
      At_ += n;
      done += n;
    }
    Position_ += done;
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    VELK_ASSERT(origin == TSeekOrigin::Current);
    if (offset < 0) {
      VELK_ASSERT(At_ + offset >= Block_.Begin);
      At_ += offset;
      Position_ += offset;
      return Position_;
    }
    unsigned char sink[4096];
    while (offset > 0) {
      const int64_t n = Read(sink, std::min<int64_t>(offset, sizeof sink));
      if (n <= 0) throw EVelkError("Stream read error");
      offset -= n;
    }
    return Position_;
  }
  int64_t Size() override { Raise("The size of a piped stream is not known."); }
  bool SizeKnown() override { return false; }

 private:
  bool Next() {
    if (Block_.Bytes) Pipe_.Recycle(std::move(Block_.Bytes));
    if (!Pipe_.Pop(Block_)) return false;
    At_ = Block_.Begin;
    return true;
  }
  TBlockPipe& Pipe_;
  TBlockPipe::TBlock Block_;
  int64_t At_ = 0;
  int64_t Position_;
};

// Reads the file from its start to the container's end in blocks, hashes every byte before the
// stored digest (a signer's fields as zeros) and tells whether the digest matches. Blocks from
// handOnFrom on are handed to pipe (when given).
bool HashFile(TStream& file, const TContainerLayout& layout, TBlockPipe* pipe, int64_t handOnFrom,
              const std::atomic<bool>* stop = nullptr) {
  const int64_t size = layout.End;
  const int64_t hashEnd = size - kDigestSize;
  file.SetPosition(0);
  TRipemd160 hasher;
  unsigned char stored[kDigestSize] = {};
  std::unique_ptr<unsigned char[]> own;
  for (int64_t at = 0; at < size;) {
    if (stop && stop->load(std::memory_order_relaxed)) return false;
    const bool handOn = pipe && at + kBlockSize > handOnFrom && !pipe->Closed();
    std::unique_ptr<unsigned char[]> buffer = handOn ? pipe->FreeBuffer() : std::move(own);
    // A small file gets a buffer of its size, not a block's.
    if (!buffer) buffer.reset(new unsigned char[size_t(std::min(kBlockSize, size))]);
    const int64_t n = std::min(kBlockSize, size - at);
    file.ReadBuffer(buffer.get(), n);
    // The fields lie in the player's image, before anything handed on.
    ClearSignersFields(layout, at, buffer.get(), n);
    if (at < hashEnd) hasher.Update(buffer.get(), size_t(std::min(n, hashEnd - at)));
    for (int64_t i = std::max(at, hashEnd); i < at + n; ++i) stored[i - hashEnd] = buffer[size_t(i - at)];
    if (handOn) {
      TBlockPipe::TBlock block;
      block.Begin = std::max<int64_t>(0, handOnFrom - at);
      block.End = n;
      block.Bytes = std::move(buffer);
      pipe->Push(std::move(block));
    } else {
      own = std::move(buffer);
    }
    at += n;
  }
  const TRipemd160Digest computed = hasher.Final();
  return std::memcmp(stored, computed.data(), size_t(kDigestSize)) == 0;
}

// A stream over an open file with a position of its own (positional reads), so that two threads
// read one open file independently.
class TPositionalStream : public TStream {
 public:
  explicit TPositionalStream(TOsFile& file) : File_(file) {}
  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      const int64_t n = File_.ReadAt(out + done, count - done, Position_ + done);
      if (n <= 0) break;
      done += n;
    }
    Position_ += done;
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? Position_ : Size();
    if (base + offset < 0) Raise("Stream seek error");
    Position_ = base + offset;
    return Position_;
  }
  int64_t Size() override {
    const int64_t size = File_.Size();
    if (size < 0) Raise("Stream size error");
    return size;
  }

 private:
  TOsFile& File_;
  int64_t Position_ = 0;
};

// The title, then readRecords, from the payload's zlib stream in source.
void ReadPayload(TStream& source, const TReadRecords& readRecords) {
  TInflateReader payload(source);
  const int32_t titleLength = ReadInt32(payload);
  if (titleLength < 0 || titleLength > kMaxTitleLength)
    Raise("String size %d is out of range 0...%d.", titleLength, kMaxTitleLength);
  std::string title(size_t(titleLength), '\0');
  payload.ReadBuffer(title.data(), titleLength);
  readRecords(title, payload);
}

}  // namespace

TContainerLayout FindContainerLayout(TStream& file, int64_t size) {
  TContainerLayout layout;
  layout.End = size;
  if (size < kSmallestContainer) return layout;
  layout.ZlibAt = FindZlibStream(file, size);
  if (layout.ZlibAt >= 0) return layout;
  // Signed after packing: a certificate table that ends at the file's end, the container before it.
  const std::optional<TPeSignatureFields> pe = ReadPeSignatureFields(file, size);
  if (!pe || pe->CertificateSize < 8 || int64_t(pe->CertificateOffset) + int64_t(pe->CertificateSize) != size)
    return layout;
  const int64_t table = pe->CertificateOffset;
  if (table < kSmallestContainer) return layout;
  // The bytes before the table: the padding and the length word of every place the container may end at.
  unsigned char before[kMaxSignaturePadding + kDigestSize + 4];
  const int64_t beforeAt = table - int64_t(sizeof before);
  file.SetPosition(beforeAt);
  file.ReadBuffer(before, int64_t(sizeof before));
  for (int64_t padding = 0; padding <= kMaxSignaturePadding; ++padding) {
    const int64_t end = table - padding;
    if (padding > 0 && before[end - beforeAt] != 0) break;  // the padding is zeros
    int32_t length;
    std::memcpy(&length, before + (end - kDigestSize - 4 - beforeAt), 4);
    const int64_t zlibAt = ZlibStreamOf(file, end, length);
    // The signer's fields lie in the player's image.
    if (zlibAt >= 0 && pe->HeaderEnd <= zlibAt - 16) {
      layout.End = end;
      layout.ZlibAt = zlibAt;
      layout.CheckSumAt = pe->CheckSumAt;
      layout.CertificateEntryAt = pe->CertificateEntryAt;
      return layout;
    }
  }
  return layout;
}

void ReadContainer(TStream& file, const TReadRecords& readRecords) {
  ReadContainer(file, readRecords, kContainerOverlapFrom);
}

void ReadContainer(TStream& file, const TReadRecords& readRecords, int64_t overlapFrom) {
  const int64_t size = file.Size();
  if (size < kSmallestContainer) Corrupt();
  const TContainerLayout layout = FindContainerLayout(file, size);
  const int64_t zlibAt = layout.ZlibAt;

  if (zlibAt < 0 || size < overlapFrom) {
    // Digest first, then the payload, on this thread.
    if (!HashFile(file, layout, nullptr, 0) || zlibAt < 0) Corrupt();
    file.SetPosition(zlibAt);
    ReadPayload(file, readRecords);
    return;
  }

  TBlockPipe pipe;
  bool digestMatches = false;
  std::exception_ptr hashError;
  std::thread hashing;
  try {
    hashing = std::thread([&] {
      bool sound = false;
      try {
        digestMatches = HashFile(file, layout, &pipe, zlibAt);
        if (!digestMatches) pipe.SetDigestFailed();
        sound = digestMatches;
      } catch (...) {
        hashError = std::current_exception();
      }
      pipe.Finish(sound);
    });
  } catch (const std::system_error&) {
    // No thread to be had: one after the other, as for a small file.
    ReadContainer(file, readRecords, std::numeric_limits<int64_t>::max());
    return;
  }
  std::exception_ptr payloadError;
  try {
    TPipeStream source(pipe, zlibAt);
    ReadPayload(source, readRecords);
  } catch (...) {
    payloadError = std::current_exception();
  }
  pipe.Close();
  hashing.join();
  if (hashError) std::rethrow_exception(hashError);
  if (!digestMatches) Corrupt();
  if (payloadError) std::rethrow_exception(payloadError);
}

void ReadContainerFile(const std::string& path, const TReadRecords& readRecords) {
  TFileStream file(path, TFileStream::OpenReadDenyWrite);
  ReadContainer(file, readRecords);
}

struct TContainerFile::TState {
  TOsFile File;
  std::atomic<bool> Stop{false};
  bool DigestMatches = false;
  std::exception_ptr HashError;
  std::thread Hashing;
  bool Running = false;
  bool Verified = false;
  bool PayloadReached = false;
  // The container's layout, found by the hashing thread before it hashes.
  std::mutex LayoutMutex;
  std::condition_variable LayoutChanged;
  bool LayoutDone = false, LayoutFound = false;
  TContainerLayout Layout;
  void SetLayout(const TContainerLayout* layout) {
    std::lock_guard<std::mutex> lock(LayoutMutex);
    if (LayoutDone) return;
    if (layout) Layout = *layout;
    LayoutFound = layout != nullptr;
    LayoutDone = true;
    LayoutChanged.notify_all();
  }
  // The layout; nothing when the hashing thread failed before it knew it.
  const TContainerLayout* AwaitLayout() {
    std::unique_lock<std::mutex> lock(LayoutMutex);
    LayoutChanged.wait(lock, [&] { return LayoutDone; });
    return LayoutFound ? &Layout : nullptr;
  }
  // The outcome of hashing: rethrows a read error, else whether the digest matches.
  bool Wait() {
    if (Running) {
      Hashing.join();
      Running = false;
    }
    if (HashError) std::rethrow_exception(HashError);
    return DigestMatches;
  }
};

TContainerFile::TContainerFile(std::string path) : Path_(std::move(path)), State_(std::make_unique<TState>()) {
  // No other writer while the file is read (where the system can deny it).
  if (!State_->File.Open(Path_, TOsFile::TMode::ReadDenyWrite)) return;  // Read reports it
  TState* state = State_.get();
  try {
    state->Hashing = std::thread([state] {
      try {
        TPositionalStream file(state->File);
        const int64_t size = file.Size();
        const TContainerLayout layout = FindContainerLayout(file, size);
        state->SetLayout(&layout);
        state->DigestMatches = size >= kDigestSize && HashFile(file, layout, nullptr, 0, &state->Stop);
      } catch (...) {
        state->HashError = std::current_exception();
      }
      state->SetLayout(nullptr);  // when it failed before it knew the layout
    });
    state->Running = true;
  } catch (const std::system_error&) {
    // No thread to be had: Read hashes first, on its own thread.
  }
}

TContainerFile::~TContainerFile() {
  State_->Stop = true;
  if (State_->Running) State_->Hashing.join();
}

void TContainerFile::Read(const TReadRecords& readRecords) {
  if (!State_->File.IsOpen()) {
    ReadContainerFile(Path_, readRecords);  // fails as opening the file fails
    return;
  }
  TPositionalStream file(State_->File);
  if (!State_->Running && !State_->HashError && !State_->DigestMatches) {
    // Hashed first, then read: a failure of the payload comes only after a matching digest.
    std::exception_ptr error;
    try {
      // Hashed first: the records are reached only from a file whose digest matches.
      ReadContainer(
          file,
          [&](const std::string& title, TStream& payload) {
            State_->PayloadReached = true;
            readRecords(title, payload);
          },
          std::numeric_limits<int64_t>::max());
      State_->DigestMatches = true;
    } catch (...) {
      error = std::current_exception();
    }
    State_->Verified = State_->DigestMatches || State_->PayloadReached;
    if (error) std::rethrow_exception(error);
    return;
  }
  // The layout the hashing thread found (and hashes by): a file too small for a container, or one
  // whose length word and magic do not fit, has no zlib stream.
  const TContainerLayout* layout = State_->AwaitLayout();
  if (!layout || layout->ZlibAt < 0) {
    State_->Wait();
    Corrupt();
  }
  std::exception_ptr payloadError;
  try {
    file.SetPosition(layout->ZlibAt);
    ReadPayload(file, readRecords);
  } catch (...) {
    payloadError = std::current_exception();
  }
  if (!State_->Wait()) Corrupt();
  State_->Verified = true;
  if (payloadError) std::rethrow_exception(payloadError);
}

bool TContainerFile::DigestMatched() const { return State_->Verified; }

void ReadBudgetedRecord(TStream& payload, TObject& object) {
  int32_t budget = ReadInt32(payload);
  LoadObjectFromStream(payload, budget, object);
}

struct TContainerWriter::TState {
  TSink Sink;
  TRipemd160 Hasher;
  bool MagicWritten = false;
  int64_t ZippedSize = 0;
  void Emit(std::string_view bytes) {
    Hasher.Update(bytes);
    Sink(bytes);
  }
};

TContainerWriter::TContainerWriter(TSink sink) : State_(std::make_unique<TState>()) { State_->Sink = std::move(sink); }

TContainerWriter::~TContainerWriter() = default;

void TContainerWriter::Player(std::string_view bytes) {
  VELK_ASSERT(!State_->MagicWritten);
  if (!bytes.empty()) State_->Emit(bytes);
}

void TContainerWriter::Zipped(std::string_view bytes) {
  if (!State_->MagicWritten) {
    State_->Emit(std::string_view(reinterpret_cast<const char*>(kContainerMagic), sizeof kContainerMagic));
    State_->MagicWritten = true;
  }
  State_->ZippedSize += int64_t(bytes.size());
  if (!bytes.empty()) State_->Emit(bytes);
}

void TContainerWriter::Finish() {
  Zipped({});
  const int64_t limit = std::numeric_limits<int32_t>::max();
  if (State_->ZippedSize > limit - 16) Raise("The payload is too large for the container format.");
  std::string length;
  PutInt32(length, int32_t(16 + State_->ZippedSize));
  State_->Emit(length);
  const TRipemd160Digest digest = State_->Hasher.Final();
  State_->Sink(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string TContainerWriter::PayloadHead(std::string_view title, int64_t testRecordSize) {
  if (title.size() > size_t(kMaxTitleLength))
    Raise("String size %d is out of range 0...%d.", title.size(), kMaxTitleLength);
  if (testRecordSize > std::numeric_limits<int32_t>::max()) Raise("The payload is too large for the container format.");
  std::string head;
  PutInt32(head, int32_t(title.size()));
  head.append(title);
  PutInt32(head, int32_t(testRecordSize));
  return head;
}

std::string TContainerWriter::PayloadTail(std::string_view profileRecord) {
  if (profileRecord.size() > size_t(std::numeric_limits<int32_t>::max()))
    Raise("The payload is too large for the container format.");
  std::string tail;
  PutInt32(tail, int32_t(profileRecord.size()));
  tail.append(profileRecord);
  return tail;
}

std::string BuildContainer(std::string_view player, std::string_view title, std::string_view testRecord,
                           std::string_view profileRecord) {
  std::string payload = TContainerWriter::PayloadHead(title, int64_t(testRecord.size()));
  payload.append(testRecord);
  payload.append(TContainerWriter::PayloadTail(profileRecord));
  const std::string zipped = ZlibCompress(payload, 9);
  std::string out;
  out.reserve(player.size() + 16 + zipped.size() + 24);
  TContainerWriter writer([&out](std::string_view bytes) { out.append(bytes); });
  writer.Player(player);
  writer.Zipped(zipped);
  writer.Finish();
  return out;
}

}  // namespace velk
