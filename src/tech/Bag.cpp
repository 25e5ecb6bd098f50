/*
 * Writes and reads nested binary records: a magic number, a class name, two sizes, a data area of
 * positional values and a trailing pocket describing them. A writer puts down zero sizes, appends
 * values while collecting their descriptors in a buffer shared with nested writers, and on Commit
 * adds the pocket and fills in the sizes. A reader checks the header against a byte budget, keeps
 * value reads inside the data area, and on Commit moves past the rest. Outer and inner records
 * share one stream, so an inner one must be committed before the outer one goes on. The closing
 * helpers run an object's Save or Load inside such a record.
 */
#include "tech/Bag.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/Versioned.h"

namespace velk {

// Values are copied to and from the stream in host byte order, which must be the record's.
static_assert(std::endian::native == std::endian::little, "bag records are little-endian");

namespace {

constexpr int kUnknownFormatRes = 65264;

template <typename T>
void PutLE(std::string& out, T v) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));  // little-endian host
  out.append(reinterpret_cast<const char*>(b), sizeof(T));
}

// A length, count or size as the record's signed 32-bit field; larger ones cannot be stored.
int32_t Len32(int64_t n) {
  // 2147483647 is the largest value that passes; 2147483648 would turn negative in the cast and
  // raises instead.
  if (n > std::numeric_limits<int32_t>::max()) Raise("Bag value too large: %d bytes.", n);
  return int32_t(n);
}

}  // namespace

// ---- TBagProcessor ----

int32_t TBagProcessor::GetPosition() {
  // Reads check their size through this position, so the state test also makes every value read
  // fail once the reader is committed.
  if (State_ != Open) Raise("BagProcessor.GetPosition: Bad state %d.", int(State_));
  return int32_t(StreamPosition() - DataStart_);
}

// ---- TBagWriter ----

TBagWriter::TBagWriter(TStream& stream, std::string_view className, bool withPocket) : TBagWriter(stream, nullptr) {
  // The pointer may refer to a member of this very object because writers cannot be copied.
  if (withPocket) PocketBytes_ = &OwnPocket_;
  WriteHeader(className);
}

TBagWriter::TBagWriter(TBagWriter& parent, std::string_view className)
    : TBagProcessor(parent), PocketBytes_(parent.PocketBytes_) {
  // The parent's descriptors end here and this writer's begin, so Commit can store and cut off its
  // own tail without touching the parent's.
  if (PocketBytes_) PocketStart_ = PocketBytes_->size();
  WriteHeader(className);
}

TBagWriter::TBagWriter(TStream& stream, std::string* pocket) : TBagProcessor(stream), PocketBytes_(pocket) {}

// Puts down the header with both sizes as zero, since neither is known before Commit. Commit finds
// them again in the 8 bytes just before DataStart_, so they must stay the last part of the header.
// The name has no terminator; its length comes first.
void TBagWriter::WriteHeader(std::string_view className) {
  const int32_t head[2] = {kBagMagic, Len32(int64_t(className.size()))};
  Put(head, 8);
  Put(className.data(), className.size());
  const int32_t sizes[2] = {0, 0};
  Put(sizes, 8);
  DataStart_ = StreamPosition();
  State_ = Open;
}

TBagWriter::~TBagWriter() {
  // A nested writer that never committed leaves no descriptors behind in its parent's pocket.
  if (PocketBytes_ && PocketBytes_ != &OwnPocket_ && State_ == Open && PocketBytes_->size() > PocketStart_)
    PocketBytes_->resize(PocketStart_);
}

// Must run before the value's bytes are written, because the descriptor stores the current
// position as the value's offset. The integer 7 named "Count" gives 28 bytes: tag 4, string count
// 4, length 4 and "INT" 3, length 4 and "Count" 5, offset 4. The state test comes before the
// pocket test, so a writer without a pocket also refuses values after Commit.
void TBagWriter::BeginValue(int32_t tag, std::string_view first, std::string_view second, bool two) {
  if (State_ != Open) Raise("BagWriter: Bad state %d.", int(State_));
  if (!PocketBytes_) return;
  std::string& p = *PocketBytes_;
  PutLE<int32_t>(p, tag);
  PutLE<int32_t>(p, two ? 2 : 1);
  PutLE<int32_t>(p, Len32(int64_t(first.size())));
  p.append(first);
  if (two) {
    PutLE<int32_t>(p, Len32(int64_t(second.size())));
    p.append(second);
  }
  PutLE<int32_t>(p, GetPosition());
  ++StickerCount_;
}

// Call it before Commit, which cuts off the bytes decoded here.
std::vector<TSticker> TBagWriter::Pocket() const {
  std::vector<TSticker> list;
  if (!PocketBytes_) return list;
  const std::string& p = *PocketBytes_;
  size_t at = PocketStart_;
  auto get = [&]() {
    int32_t v;
    // Copied rather than read through a pointer cast, as strings of any length leave the integers
    // unaligned.
    std::memcpy(&v, p.data() + at, 4);
    at += 4;
    return v;
  };
  // Counts descriptors instead of running to the end of the buffer, where those of a nested writer
  // still open may follow.
  for (int32_t i = 0; i < StickerCount_; ++i) {
    TSticker s;
    s.Tag = get();
    const int32_t n = get();
    for (int32_t k = 0; k < n; ++k) {
      const int32_t len = get();
      s.Strings.emplace_back(p.data() + at, size_t(len));
      at += size_t(len);
    }
    s.Offset = get();
    list.push_back(std::move(s));
  }
  return list;
}

void TBagWriter::Put(const void* data, size_t size) {
  // Small pieces go straight to the memory stream when there is one; whatever it declines takes
  // the ordinary path below, so the bytes are written once either way.
  if (Pieces_ && int64_t(size) < TPieceMemoryStream::kLargeWrite && Pieces_->AppendSmall(data, int64_t(size))) return;
  Stream_.WriteBuffer(data, int64_t(size));
}

// Each function stores only the value's raw bytes in the data area; the type code and name go to
// the pocket. The reader therefore has to call the function of the same width at the same place:
// WriteInteger followed by WriteWord fills 6 bytes with nothing between them to tell the types
// apart.
#define VELK_BAG_WRITE(Func, Type, Code)                         \
  void TBagWriter::Func(Type value, std::string_view name) {    \
    BeginValue(kStickerValue, Code, name, true);                 \
    Put(&value, sizeof value);                                   \
  }
VELK_BAG_WRITE(WriteInteger, int32_t, "INT")
VELK_BAG_WRITE(WriteCardinal, uint32_t, "CRD")
VELK_BAG_WRITE(WriteByte, uint8_t, "BYT")
VELK_BAG_WRITE(WriteWord, uint16_t, "WRD")
VELK_BAG_WRITE(WriteInt64, int64_t, "I64")
VELK_BAG_WRITE(WriteDouble, double, "DBL")
VELK_BAG_WRITE(WriteSingle, float, "SGL")
VELK_BAG_WRITE(WriteOID, uint64_t, "OID")
VELK_BAG_WRITE(WriteSID, uint64_t, "SID")
VELK_BAG_WRITE(WriteDateTime, double, "DTM")
#undef VELK_BAG_WRITE

void TBagWriter::WriteFormat(uint16_t version) {
  BeginValue(kStickerValue, "FMT");
  Put(&version, sizeof version);
}

void TBagWriter::WriteBoolean(bool value, std::string_view name) {
  BeginValue(kStickerValue, "BLN", name, true);
  uint8_t b = value ? 1 : 0;
  // The data area holds one byte, whatever size bool has on the host.
  Put(&b, 1);
}

void TBagWriter::WriteString(std::string_view value, std::string_view name) {
  // Sizes are checked before the value's descriptor is made, so a failure leaves no trace.
  int32_t n = Len32(int64_t(value.size()));
  BeginValue(kStickerValue, "STR", name, true);
  Put(&n, 4);
  Stream_.WriteBytes(value);
}

void TBagWriter::WriteStrings(const std::vector<std::string>& list, std::string_view name) {
  // Every size is checked before anything is written, so a failure leaves the value out whole.
  int32_t count = Len32(int64_t(list.size()));
  // Called only for its check; the results are computed again when the lengths are written.
  for (const auto& s : list) Len32(int64_t(s.size()));
  BeginValue(kStickerValue, "STS", name, true);
  Put(&count, 4);
  for (const auto& s : list) {
    int32_t n = Len32(int64_t(s.size()));
    Put(&n, 4);
    Stream_.WriteBytes(s);
  }
}

void TBagWriter::WriteBinary(TStream& data, std::string_view name) {
  int32_t n = Len32(data.Size());
  BeginValue(kStickerValue, "BIN", name, true);
  Put(&n, 4);
  if (n > 0) Stream_.CopyFrom(data, 0);
}

void TBagWriter::WriteBinaryBytes(std::string_view data, std::string_view name) {
  int32_t n = Len32(int64_t(data.size()));
  BeginValue(kStickerValue, "BIN", name, true);
  Put(&n, 4);
  Stream_.WriteBytes(data);
}

void TBagWriter::WriteBinaryBlock(const TSharedBytes& data, std::string_view name) {
  int32_t n = Len32(data->Size());
  BeginValue(kStickerValue, "BIN", name, true);
  Put(&n, 4);
  Stream_.WriteBlock(data);
}

std::string TBagWriter::ElementName(std::string_view list, int index) const {
  return PocketBytes_ ? Format("%s[%d]", list, index) : std::string();
}

void TBagWriter::WriteIntegerArray(const std::vector<int32_t>& values, std::string_view name) {
  // The element names are temporaries that last until the call returns, which is enough since
  // BeginValue copies them into the pocket. Without a pocket no name is formatted at all. In the
  // data area the array is a 4-byte count followed by 4 bytes an element, the layout
  // ReadIntegerArray expects.
  WriteInteger(Len32(int64_t(values.size())), PocketBytes_ ? Format("Length(%s)", name) : std::string());
  for (size_t i = 0; i < values.size(); ++i)
    WriteInteger(values[i], PocketBytes_ ? Format("%s[%d]", name, i) : std::string());
}

void TBagWriter::WriteSIDs(const std::vector<uint64_t>& values, std::string_view name) {
  WriteInteger(Len32(int64_t(values.size())), PocketBytes_ ? Format("Length(%s)", name) : std::string());
  for (size_t i = 0; i < values.size(); ++i)
    WriteSID(values[i], PocketBytes_ ? Format("%s[%d]", name, i) : std::string());
}

std::unique_ptr<TBagWriter> TBagWriter::BeginObject(std::string_view className, std::string_view name) {
  // The descriptor belongs to this writer, so it must be added before the nested writer marks its
  // own start in the shared buffer. Its offset is then where the nested header begins.
  BeginValue(kStickerObject, name);
  return std::make_unique<TBagWriter>(*this, className);
}

void TBagWriter::WriteObject(const TObject& object, std::string_view name) {
  // Tested before anything is written, so an object that cannot be stored leaves neither a
  // descriptor nor a header behind.
  const IStorable* s = object.StorableInterface();
  if (!s) Raise("Class %s is non-storable.", object.ClassInfo().Name);
  const std::string_view className = object.ClassInfo().StorableNameView();
  BeginValue(kStickerObject, name);
  TBagWriter nested(*this, className);
  s->Save(nested);
  nested.Commit();
}

// Closes the data area, adds the pocket and fills in the sizes. The first size counts the 4 bytes
// of the second size as well as everything after it. For class "Foo" with one integer and no
// pocket text, the header takes 4 + 4 + 3 + 8 = 19 bytes, the data ends at 23 and the pocket's
// 8-byte head at 31, so the sizes are 31 - 19 + 4 = 16 and 23 - 19 = 4.
void TBagWriter::Commit() {
  if (State_ != Open) Raise("BagWriter.Commit: Bad state %d.", int(State_));
  State_ = Committed;
  int64_t dataEnd = StreamPosition();
  // This head is written even without descriptors, with a count of zero.
  const int32_t head[2] = {kPocketMagic, StickerCount_};
  Put(head, 8);
  if (PocketBytes_) {
    Stream_.WriteBuffer(PocketBytes_->data() + PocketStart_, int64_t(PocketBytes_->size() - PocketStart_));
    // The shared buffer ends with the parent's own descriptors again, ready for its next one.
    PocketBytes_->resize(PocketStart_);
  }
  int64_t pocketEnd = StreamPosition();
  int32_t sizes[2] = {Len32(pocketEnd - DataStart_ + 4), Len32(dataEnd - DataStart_)};
  if (Pieces_ && Pieces_->PatchSmall(DataStart_ - 8, sizes, 8)) return;
  // Going back to the end matters for a nested record: the parent's next value has to follow this
  // record, not overwrite its data.
  Stream_.Seek(DataStart_ - 8, TSeekOrigin::Begin);
  Stream_.WriteBuffer(sizes, 8);
  Stream_.Seek(pocketEnd, TSeekOrigin::Begin);
}

// ---- TInputStream ----

void TInputStream::Read(void* buffer, int64_t count) {
  if (count > Budget_) Raise("Insufficient data: %d byte(s) needed, %d available.", count, Budget_);
  if (!Pieces_ || !Pieces_->ReadSmall(buffer, count)) Stream_.ReadBuffer(buffer, count);
  // Charged only after the bytes have arrived, so a failed read leaves the budget as it was.
  Budget_ -= count;
}

int32_t TInputStream::ReadInt32() {
  int32_t v;
  Read(&v, 4);
  return v;
}

// The length is a claim: it must fit the budget, and the text grows only as its bytes arrive.
std::string TInputStream::ReadStr() {
  int32_t n = ReadInt32();
  if (n < 0) Raise("Invalid string size: %d.", n);
  if (n > Budget_) Raise("Insufficient data: %d byte(s) needed, %d available.", n, Budget_);
  std::string s;
  char buf[4096];
  int64_t left = n;
  while (left > 0) {
    int64_t k = std::min<int64_t>(left, sizeof buf);
    Read(buf, k);
    s.append(buf, size_t(k));
    left -= k;
  }
  return s;
}

// ---- TBagReader ----

namespace {

// True when the stream really holds n more bytes from its position (false when it cannot tell,
// as an inflating stream cannot).
bool StreamHolds(TStream& stream, int64_t n) {
  if (!stream.SizeKnown()) return false;
  try {
    return stream.Size() - stream.Position() >= n;
  } catch (const EVelkError&) {
    return false;
  }
}

}  // namespace

// The budget covers the whole record from its magic number on. The backing test has to follow
// ReadHeader, which sets Data_ and leaves the stream at the start of the data area.
TBagReader::TBagReader(TStream& stream, int64_t budget) : TBagProcessor(stream) {
  ReadHeader(budget);
  Backed_ = StreamHolds(stream, Data_);
}

// A nested reader: its data area lies inside the parent's, so it is backed when the parent is.
TBagReader::TBagReader(TBagReader& parent) : TBagProcessor(parent) {
  // A nested record, its pocket included, must fit into what is left of the parent's data area.
  ReadHeader(parent.DataRemaining());
  Backed_ = parent.Backed_;
}

void TBagReader::ReadHeader(int64_t budget) {
  TStream& stream = Stream_;
  TInputStream in(stream, budget, Pieces_);
  if (in.ReadInt32() != kBagMagic) throw EVelkError("Incorrect object data block.");
  // The name's length is a claim: it must fit the budget, and a long name grows only as its
  // bytes arrive.
  const int32_t nameLength = in.ReadInt32();
  // A negative length would pass the budget test below, so it is refused first.
  if (nameLength < 0) Raise("Invalid string size: %d.", nameLength);
  if (nameLength > in.Budget()) Raise("Insufficient data: %d byte(s) needed, %d available.", nameLength, in.Budget());
  // ClassName_ is only a view of ShortName_ or LongName_ and lives as long as this reader. A name
  // of 48 bytes still fits in place; one of 49 goes to LongName_.
  if (nameLength <= int32_t(sizeof ShortName_)) {
    in.Read(ShortName_, nameLength);
    ClassName_ = std::string_view(ShortName_, size_t(nameLength));
  } else {
    LongName_.clear();
    char buf[4096];
    for (int64_t left = nameLength; left > 0;) {
      const int64_t k = std::min<int64_t>(left, sizeof buf);
      in.Read(buf, k);
      LongName_.append(buf, size_t(k));
      left -= k;
    }
    ClassName_ = LongName_;
  }
  // The budget left at this point starts at the data size field, just as the total does, so the
  // two compare directly. The total must hold at least that field, which also keeps Total_ - 4
  // from going negative below.
  Total_ = in.ReadInt32();
  if (Total_ < 4) Raise("Read error: bad total size %d (less than %d).", Total_, 4);
  if (Total_ > in.Budget()) Raise("Read error: bad total size %d (greater than %d).", Total_, in.Budget());
  Data_ = in.ReadInt32();
  if (Data_ < 0 || Data_ > Total_ - 4)
    Raise("Read error: data size %d is out of range 0...%d.", Data_, Total_ - 4);
  DataStart_ = StreamPosition();
  State_ = Open;
}

int32_t TBagReader::DataRemaining() { return Data_ - GetPosition(); }

// Measures against the data area, not the stream, so a value cannot run on into the pocket or the
// next record. The 64-bit n lets array readers pass a product of count and element size.
void TBagReader::EnsureAvailable(int64_t n) {
  int32_t left = DataRemaining();
  if (left < n)
    Raise("Insufficient data when reading \"%s\": %d byte(s) needed, %d available.", ClassName_, n, left);
}

void TBagReader::Get(void* data, int64_t size) {
  EnsureAvailable(size);
  if (!Pieces_ || !Pieces_->ReadSmall(data, size)) Stream_.ReadBuffer(data, size);
}

// Reads n bytes that EnsureAvailable has admitted. Those are checked against the data area: when
// that area is really present, the block may be allocated at once, otherwise it grows as the bytes
// arrive, so a size claim larger than the stream never turns into one big allocation.
void TBagReader::ReadBytes(int64_t n, std::string& out) { Stream_.ReadBytesInto(out, n, Backed_); }

// The bytes are taken as they stand, with no type check: the data area carries no type codes.
#define VELK_BAG_READ(Func, Type)  \
  Type TBagReader::Func() {        \
    Type v;                        \
    Get(&v, sizeof v);             \
    return v;                      \
  }
VELK_BAG_READ(ReadFormat, uint16_t)
VELK_BAG_READ(ReadInteger, int32_t)
VELK_BAG_READ(ReadCardinal, uint32_t)
VELK_BAG_READ(ReadByte, uint8_t)
VELK_BAG_READ(ReadWord, uint16_t)
VELK_BAG_READ(ReadInt64, int64_t)
VELK_BAG_READ(ReadDouble, double)
VELK_BAG_READ(ReadSingle, float)
VELK_BAG_READ(ReadOID, uint64_t)
VELK_BAG_READ(ReadSID, uint64_t)
VELK_BAG_READ(ReadDateTime, double)
#undef VELK_BAG_READ

bool TBagReader::ReadBoolean() {
  // Read as a byte because a bool may hold only 0 or 1, while the stream may hold any byte; all
  // but 0 count as true.
  uint8_t b;
  Get(&b, 1);
  return b != 0;
}

std::string TBagReader::ReadString() {
  int32_t n = ReadInteger();
  if (n < 0) Raise("Invalid string size: %d.", n);
  EnsureAvailable(n);
  std::string out;
  ReadBytes(n, out);
  return out;
}

// The count is not used to reserve memory. Each string takes at least its 4-byte length, so an
// inflated count runs out of data area and raises after a bounded number of strings.
void TBagReader::ReadStrings(std::vector<std::string>& list) {
  list.clear();
  try {
    int32_t count = ReadInteger();
    if (count < 0) Raise("Invalid string count: %d.", count);
    for (int32_t i = 0; i < count; ++i) list.push_back(ReadString());
  } catch (...) {
    list.clear();
    throw;
  }
}

std::vector<std::string> TBagReader::ReadStrings() {
  std::vector<std::string> list;
  ReadStrings(list);
  return list;
}

// The whole size is checked first, then the block passes through a fixed buffer: 150000 bytes go
// as 65536, 65536 and 18928. If the stream fails midway, target keeps the pieces already written.
void TBagReader::ReadBinary(TStream& target) {
  int32_t n = ReadInteger();
  if (n < 0) Raise("Invalid binary block size: %d.", n);
  EnsureAvailable(n);
  unsigned char buf[65536];
  int64_t left = n;
  while (left > 0) {
    int64_t k = std::min<int64_t>(left, sizeof buf);
    Stream_.ReadBuffer(buf, k);
    target.WriteBuffer(buf, k);
    left -= k;
  }
}

std::string TBagReader::ReadBinaryBytes() {
  std::string out;
  ReadBinaryBytes(out);
  return out;
}

void TBagReader::ReadBinaryBytes(std::string& target) {
  target.clear();
  int32_t n = ReadInteger();
  if (n < 0) Raise("Invalid binary block size: %d.", n);
  EnsureAvailable(n);
  ReadBytes(n, target);
}

TSharedBytes TBagReader::ReadBinaryBlock() {
  int32_t n = ReadInteger();
  if (n < 0) Raise("Invalid binary block size: %d.", n);
  EnsureAvailable(n);
  return Stream_.ReadBlock(n, Backed_);
}

std::vector<int32_t> TBagReader::ReadIntegerArray() {
  int32_t n = ReadInteger();
  // The product is formed in 64 bits: 536870911 elements need 2147483644 bytes and pass, 536870912
  // need 2147483648 and raise.
  if (n < 0 || int64_t(n) * 4 > std::numeric_limits<int32_t>::max())
    Raise("ReadIntegerArray: Invalid element count: %d.", n);
  EnsureAvailable(int64_t(n) * 4);
  std::vector<int32_t> v;
  // The count has been checked only against the claimed data area, which the stream may not really
  // hold. At most 65536 elements are reserved at first, and the vector grows as values arrive.
  v.reserve(size_t(std::min<int32_t>(n, 1 << 16)));
  for (int32_t i = 0; i < n; ++i) v.push_back(ReadInteger());
  return v;
}

std::vector<uint64_t> TBagReader::ReadSIDs() {
  int32_t n = ReadInteger();
  if (n < 0 || int64_t(n) * 8 > std::numeric_limits<int32_t>::max())
    Raise("ReadSIDs: Invalid SID count: %d.", n);
  EnsureAvailable(int64_t(n) * 8);
  std::vector<uint64_t> v;
  v.reserve(size_t(std::min<int32_t>(n, 1 << 16)));
  for (int32_t i = 0; i < n; ++i) v.push_back(ReadSID());
  return v;
}

std::unique_ptr<TBagReader> TBagReader::OpenObject() { return std::make_unique<TBagReader>(*this); }

void TBagReader::ReadObject(TObject& object) {
  // Load may come back here for objects within objects, so the depth of the records decides the
  // depth of the stack.
  CheckStackDepth();
  TBagReader nested(*this);
  LoadStorable(object, nested);
  nested.Commit();
}

// Reads just the nested header and then moves to the record's end; the values themselves are not
// looked at.
void TBagReader::SkipObject() { TBagReader(*this).Commit(); }

// Moves to the end of the record, past the pocket and any values left unread, so a Load that stops
// early does not disturb the parent's next value. The total includes the data size field, which
// lies before DataStart_, hence the 4: data starting at 19 with a total of 16 ends at 19 + 16 - 4
// = 31.
void TBagReader::Commit() {
  if (State_ != Open) Raise("BagReader.Commit: Bad state %d.", int(State_));
  State_ = Committed;
  int64_t end = DataStart_ + Total_ - 4;
  int64_t pos = StreamPosition();
  if (end != pos) Stream_.Seek(end - pos, TSeekOrigin::Current);
}

// ---- top-level helpers ----

void SaveStorable(const TObject& object, TBagWriter& writer) {
  // Adds the values to the caller's record; the header and Commit remain the caller's part.
  const IStorable* s = object.StorableInterface();
  if (!s) Raise("Class %s is non-storable.", object.ClassInfo().Name);
  s->Save(writer);
}

void LoadStorable(TObject& object, TBagReader& reader) {
  IStorable* s = object.StorableInterface();
  if (!s) Raise("Class %s is non-storable.", object.ClassInfo().Name);
  if (TBaseVersionedObject* v = object.VersionedInterface()) {
    TModifyBracket bracket(*v);
    s->Load(reader);
    // Called while the bracket is still open, so the change falls within it.
    v->Changed();
  } else {
    s->Load(reader);
  }
}

namespace {

void SaveRecord(const TObject& object, TStream& stream, bool withPocket) {
  // Comes before the writer is made, whose constructor already puts a header on the stream.
  const IStorable* s = object.StorableInterface();
  if (!s) Raise("Class %s is non-storable.", object.ClassInfo().Name);
  TBagWriter w(stream, object.ClassInfo().StorableNameView(), withPocket);
  s->Save(w);
  w.Commit();
}

}  // namespace

void SaveObjectToStream(const TObject& object, TStream& stream) { SaveRecord(object, stream, true); }

// The class name in the record is not compared with the object, so the caller has to supply one
// whose Load matches the record. On success the stream stands just behind the record.
void LoadObjectFromStream(TStream& stream, int64_t budget, TObject& object) {
  TBagReader r(stream, budget);
  LoadStorable(object, r);
  r.Commit();
}

std::string SaveObjectToBytes(const TObject& object) {
  TFastMemoryStream m;
  SaveObjectToStream(object, m);
  return m.ToString();
}

void LoadObjectFromBytes(std::string_view bytes, TObject& object) {
  TBytesStream s(bytes);
  LoadObjectFromStream(s, int64_t(bytes.size()), object);
}

// The record is read back once, so its large values are handed from the stream to the target
// instead of being copied a second time.
// Nobody reads the pocket of that record, so it is left empty.
void CopyStoredObject(const TObject& source, TObject& target) {
  TPieceMemoryStream m;
  SaveRecord(source, m, false);
  // Saving leaves the stream at the record's end; reading starts over from its first byte.
  m.SetPosition(0);
  LoadObjectFromStream(m, m.Size(), target);
}

// Compares whole records, the pocket's names and offsets included. Floating values are compared by
// their bytes, so 0.0 and -0.0 differ although they are equal as numbers.
bool SameStoredContent(const TObject& a, const TObject& b) {
  if (&a.ClassInfo() != &b.ClassInfo()) return false;
  return SaveObjectToBytes(a) == SaveObjectToBytes(b);
}

void CheckDataFormat(bool condition) {
  if (!condition) throw EVelkError(LoadResString(kUnknownFormatRes));
}

std::unique_ptr<TObject> ReadRegisteredObject(TBagReader& reader, const TClassInfo& base) {
  return ReadRegisteredObject(reader, base, ClassRegistry());
}

// The nested header must be read first, because its class name decides which object to create. The
// object is owned from the moment it exists, so a failing Load frees it, and the caller gets it
// only after the record is committed.
std::unique_ptr<TObject> ReadRegisteredObject(TBagReader& reader, const TClassInfo& base,
                                              const TClassRegistry& registry) {
  CheckStackDepth();
  TBagReader nested(reader);
  std::unique_ptr<TObject> obj = registry.CreateObject(nested.ClassName(), base);
  LoadStorable(*obj, nested);
  nested.Commit();
  return obj;
}

}  // namespace velk
