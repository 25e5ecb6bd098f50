// Bag records: the self-delimiting binary record in which every persistent object is written and
// read. Values are positional; the pocket after the data area describes them for inspection only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tech/Object.h"
#include "tech/Stream.h"

namespace velk {

class TBagWriter;
class TBagReader;
class TClassRegistry;

// Implemented by every persistent class: Save writes the values of its whole class chain (base
// part first), Load reads them back.
class IStorable {
 public:
  virtual void Save(TBagWriter& writer) const = 0;
  virtual void Load(TBagReader& reader) = 0;

 protected:
  ~IStorable() = default;
};

constexpr int32_t kBagMagic = 0x1A474142;     // "BAG\x1A"
constexpr int32_t kPocketMagic = 0x1A4B4350;  // "PCK\x1A"
constexpr int32_t kStickerValue = 0x4D454C45; // "ELEM"
constexpr int32_t kStickerObject = 0x204A424F;// "OBJ "

// One pocket descriptor.
struct TSticker {
  int32_t Tag = 0;
  int32_t Offset = 0;
  std::vector<std::string> Strings;
};

class TBagProcessor {
 public:
  enum State { NotStarted = 0, Open = 1, Committed = 2 };
  explicit TBagProcessor(TStream& stream) : Stream_(stream), Pieces_(stream.AsPieceMemoryStream()) {}
  // A nested processor on its parent's stream.
  explicit TBagProcessor(TBagProcessor& parent) : Stream_(parent.Stream_), Pieces_(parent.Pieces_) {}
  virtual ~TBagProcessor() = default;
  virtual void Commit() = 0;
  // Stream position minus data start; fails with "BagProcessor.GetPosition: Bad state %d.".
  int32_t GetPosition();
  State GetState() const { return State_; }
  TStream& Stream() { return Stream_; }

 protected:
  int64_t StreamPosition() { return Pieces_ ? Pieces_->CurrentPosition() : Stream_.Position(); }
  TStream& Stream_;
  // The stream when it is a record in memory (a clone's): small values go to it directly.
  TPieceMemoryStream* Pieces_;
  int64_t DataStart_ = 0;
  State State_ = NotStarted;
};

class TBagWriter : public TBagProcessor {
 public:
  // withPocket false leaves the pocket empty (a record that is only read back, as a clone's
  // record is: the reader never looks at the pocket).
  TBagWriter(TStream& stream, std::string_view className, bool withPocket = true);
  // A nested writer at the parent's position; its pocket descriptors share the parent's buffer.
  TBagWriter(TBagWriter& parent, std::string_view className);
  ~TBagWriter() override;
  TBagWriter(const TBagWriter&) = delete;
  TBagWriter& operator=(const TBagWriter&) = delete;

  void WriteFormat(uint16_t version);
  void WriteInteger(int32_t value, std::string_view name);
  void WriteCardinal(uint32_t value, std::string_view name);
  void WriteString(std::string_view value, std::string_view name);
  void WriteStrings(const std::vector<std::string>& list, std::string_view name);
  void WriteByte(uint8_t value, std::string_view name);
  void WriteWord(uint16_t value, std::string_view name);
  void WriteBoolean(bool value, std::string_view name);
  void WriteInt64(int64_t value, std::string_view name);
  void WriteDouble(double value, std::string_view name);
  void WriteSingle(float value, std::string_view name);
  // The whole content of the stream, from its start.
  void WriteBinary(TStream& data, std::string_view name);
  void WriteBinaryBytes(std::string_view data, std::string_view name);
  // The same bytes as WriteBinaryBytes; a stream that keeps blocks keeps this one (not a copy).
  void WriteBinaryBlock(const TSharedBytes& data, std::string_view name);
  void WriteOID(uint64_t value, std::string_view name);
  void WriteSID(uint64_t value, std::string_view name);
  void WriteDateTime(double value, std::string_view name);
  // "Length(%s)" then "%s[%d]".
  void WriteIntegerArray(const std::vector<int32_t>& values, std::string_view name);
  void WriteSIDs(const std::vector<uint64_t>& values, std::string_view name);

  // A nested writer on the same stream; the caller fills and commits it.
  std::unique_ptr<TBagWriter> BeginObject(std::string_view className, std::string_view name);
  // Writes a storable object as a nested record named by its storable class name. Fails with
  // "Class %s is non-storable." when the object does not implement IStorable.
  void WriteObject(const TObject& object, std::string_view name);

  void Commit() override;
  // The descriptors written so far (until Commit), decoded from the pocket as it will be stored.
  std::vector<TSticker> Pocket() const;
  // False for a writer whose record keeps an empty pocket.
  bool WithPocket() const { return PocketBytes_ != nullptr; }
  // The name "list[index]" of an element, for the pocket (empty without one: nothing reads it).
  std::string ElementName(std::string_view list, int index) const;

 private:
  TBagWriter(TStream& stream, std::string* pocket);
  void WriteHeader(std::string_view className);
  // One descriptor: the tag, one or two strings and the value's offset (nothing without a pocket).
  void BeginValue(int32_t tag, std::string_view first, std::string_view second = {}, bool two = false);
  void Put(const void* data, size_t size);
  // The descriptors of this writer and of its open nested writers, in the pocket's own encoding:
  // this writer's begin at PocketStart_, a nested writer's follow and are cut off when it commits.
  std::string OwnPocket_;
  std::string* PocketBytes_ = nullptr;
  size_t PocketStart_ = 0;
  int32_t StickerCount_ = 0;
};

// Reads through a stream with a budget: the number of bytes that may still be read.
class TInputStream {
 public:
  TInputStream(TStream& stream, int64_t budget, TPieceMemoryStream* pieces = nullptr)
      : Stream_(stream), Pieces_(pieces), Budget_(budget) {}
  // Fails with "Insufficient data: %d byte(s) needed, %d available." beyond the budget.
  void Read(void* buffer, int64_t count);
  int32_t ReadInt32();
  std::string ReadStr();
  int64_t Budget() const { return Budget_; }

 private:
  TStream& Stream_;
  TPieceMemoryStream* Pieces_;
  int64_t Budget_;
};

class TBagReader : public TBagProcessor {
 public:
  TBagReader(TStream& stream, int64_t budget);
  // A reader over the nested record at the parent's position (budget = the parent's
  // DataRemaining), as OpenObject gives, without an allocation.
  explicit TBagReader(TBagReader& parent);
  ~TBagReader() override = default;
  TBagReader(const TBagReader&) = delete;
  TBagReader& operator=(const TBagReader&) = delete;

  uint16_t ReadFormat();
  int32_t ReadInteger();
  uint32_t ReadCardinal();
  std::string ReadString();
  std::vector<std::string> ReadStrings();
  void ReadStrings(std::vector<std::string>& list);  // cleared first; empty on failure
  uint8_t ReadByte();
  uint16_t ReadWord();
  bool ReadBoolean();
  int64_t ReadInt64();
  double ReadDouble();
  float ReadSingle();
  // Copies the block into target at its position.
  void ReadBinary(TStream& target);
  std::string ReadBinaryBytes();
  // The same into target, which is emptied first (and keeps what was read when reading fails).
  void ReadBinaryBytes(std::string& target);
  // A binary block as a shared block: the very block a clone's record was written from.
  TSharedBytes ReadBinaryBlock();
  uint64_t ReadOID();
  uint64_t ReadSID();
  double ReadDateTime();
  std::vector<int32_t> ReadIntegerArray();
  std::vector<uint64_t> ReadSIDs();

  int32_t DataRemaining();
  // Fails with "Insufficient data when reading "%s": %d byte(s) needed, %d available.".
  void EnsureAvailable(int64_t n);

  // A reader over the nested record at the current position (budget = DataRemaining).
  std::unique_ptr<TBagReader> OpenObject();
  // Reads the nested record into an existing storable object (LoadStorable).
  void ReadObject(TObject& object);
  void SkipObject();

  void Commit() override;
  std::string_view ClassName() const { return ClassName_; }
  int32_t TotalSize() const { return Total_; }
  int32_t DataSize() const { return Data_; }

 private:
  void ReadHeader(int64_t budget);
  void Get(void* data, int64_t size);
  void ReadBytes(int64_t n, std::string& out);
  // The class name: in the reader itself when it is short (as every registered name is).
  char ShortName_[48];
  std::string LongName_;
  std::string_view ClassName_;
  int32_t Total_ = 0;
  int32_t Data_ = 0;
  // The whole data area is physically present in the stream (a memory or file stream holding
  // it), so a size checked against the data area may be allocated at once.
  bool Backed_ = false;
};

// Saves / loads through IStorable; fails with "Class %s is non-storable." otherwise. Loading a
// versioned object is bracketed: BeginModify, Load, Changed, EndModify (also on failure), so that a
// whole load notifies once.
void SaveStorable(const TObject& object, TBagWriter& writer);
void LoadStorable(TObject& object, TBagReader& reader);

void SaveObjectToStream(const TObject& object, TStream& stream);
void LoadObjectFromStream(TStream& stream, int64_t budget, TObject& object);
// The object's whole record as bytes.
std::string SaveObjectToBytes(const TObject& object);
void LoadObjectFromBytes(std::string_view bytes, TObject& object);
void CopyStoredObject(const TObject& source, TObject& target);
bool SameStoredContent(const TObject& a, const TObject& b);
// Raises the unknown-format error when the condition is false.
void CheckDataFormat(bool condition);

// Reads a polymorphic nested object: opens the nested record, creates the class its header names
// through the class registry (checked against Base), loads and commits it.
std::unique_ptr<TObject> ReadRegisteredObject(TBagReader& reader, const TClassInfo& base);
// The same through a given registry.
std::unique_ptr<TObject> ReadRegisteredObject(TBagReader& reader, const TClassInfo& base,
                                              const TClassRegistry& registry);
template <class Base>
std::unique_ptr<Base> ReadRegistered(TBagReader& reader) {
  std::unique_ptr<TObject> o = ReadRegisteredObject(reader, Base::StaticClassInfo());
  return std::unique_ptr<Base>(static_cast<Base*>(o.release()));
}

}  // namespace velk
