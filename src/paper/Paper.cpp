/*
 * Keeps a document as an ordered list of owned text runs, line feeds and pictures, and edits,
 * searches, renders and stores that list. An edit of an object goes through its own Changed to the
 * paper that holds it, which raises the version, calls OnChange and then lets the listeners know;
 * methods that make several edits open a bracket, so the listeners hear of them at the end. Save
 * and Load must handle the same fields in the same order, and copying also runs through them.
 * Pictures keep the image block and the compressed pasted source apart, each with its own checks.
 * Positions in text follow the linear model, where a run counts its bytes and any other object
 * one.
 */
#include "paper/Paper.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "tech/Errors.h"
#include "tech/RawDeflate.h"
#include "tech/Text.h"

namespace velk {

VELK_IMPLEMENT_ABSTRACT_CLASS(TPaperObject, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TTPO, TPaperObject)
VELK_IMPLEMENT_CLASS(TLPO, TPaperObject)
VELK_IMPLEMENT_CLASS(TGPO, TPaperObject)
VELK_IMPLEMENT_CLASS(TPaper, TVersionedObjectEx)

namespace {

// Atomic because the limit is shared by the whole process. GetSource reads it, and so does
// TGPO::Load for records older than format 2.
std::atomic<int64_t> GSourceSizeLimit{kDefaultInflateLimit};

// Builds the prefix of a picture's Data: the name's length as four bytes, lowest first, then the
// name. "PngObject" gives 09 00 00 00 and nine letters, 13 bytes in all. GetPictureView and
// SetPictureData read the length back as an int32_t.
std::string PictureFormatStr(std::string_view formatName) {
  VELK_ASSERT(formatName.size() <= size_t(kMaxPictureFormatName));
  std::string data;
  const auto n = uint32_t(formatName.size());
  for (int i = 0; i < 4; ++i) data.push_back(char((n >> (8 * i)) & 0xFF));
  data.append(formatName);
  return data;
}

// The raw deflate data of an empty source, written for every picture without source data. The
// compressor's output is the same every time, so it is made once.
const std::string& EmptySourceData() {
  // A function-local static is built on first use, and the language makes that first use safe to
  // race between threads.
  static const std::string data = RawDeflate({});
  return data;
}

// Lines of a text split at CR LF, CR or LF; a final line break starts no empty last line.
std::vector<std::string> SplitLines(std::string_view text) {
  // An empty line between two breaks is kept: "a\r\n\r\nb" gives "a", "" and "b". Empty text gives
  // no lines at all, which ReplaceText relies on to drop a run that became empty.
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next line is
      // collected.
      current.clear();
      // Steps over the LF of a CR LF pair, which would otherwise count as a second break.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

// Replaces every case-insensitive occurrence of search (left to right, no overlap); the
// unmatched parts keep their letters. Returns the number of replacements.
int ReplaceIgnoringCase(std::string& text, std::string_view search, std::string_view replacement) {
  // An empty search would match at every position without moving forward, and the loop below would
  // not end.
  if (search.empty()) return 0;
  // Matches are found in upper-case copies, but their offsets are applied to the original text, so
  // UpperCase must keep every byte at its place. For "aXbx" with "x" replaced by "yy", the matches
  // at 1 and 3 give "ayybyy" and a count of 2.
  const std::string upperText = UpperCase(text);
  const std::string upperSearch = UpperCase(search);
  std::string result;
  int count = 0;
  size_t from = 0;
  for (;;) {
    const size_t at = upperText.find(upperSearch, from);
    if (at == std::string::npos) break;
    result.append(text, from, at - from);
    result.append(replacement);
    from = at + upperSearch.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(text, from, std::string::npos);
  text = std::move(result);
  return count;
}

}  // namespace

// ---- TPaperObject ----

void TPaperObject::Save(TBagWriter& writer) const { writer.WriteFormat(1); }

void TPaperObject::Load(TBagReader& reader) {
  const uint16_t v = reader.ReadFormat();
  // Each class level writes its own format word and checks it on reading, so a level can change
  // its format without touching the others. A higher number than the known one is refused.
  CheckDataFormat(v <= 1);
}

void TPaperObject::Changed() {
  if (Paper_) Paper_->Changed();
}

// Paper_ is not part of the record, so the copy belongs to no paper and can be inserted into any.
std::unique_ptr<TPaperObject> TPaperObject::Clone() const {
  std::unique_ptr<TPaperObject> result(static_cast<TPaperObject*>(ClassInfo().Create().release()));
  CopyStoredObject(*this, *result);
  return result;
}

std::unique_ptr<TPaperObject> CreatePaperObject(std::string_view storableName) {
  if (SameText(storableName, "TPO")) return std::make_unique<TTPO>();
  if (SameText(storableName, "LPO")) return std::make_unique<TLPO>();
  if (SameText(storableName, "GPO")) return std::make_unique<TGPO>();
  // TPaper::Load turns this nullptr into an error that names the class.
  return nullptr;
}

// ---- TTPO ----

void TTPO::SetText(std::string value) {
  if (value == Text_) return;
  Text_ = std::move(value);
  Changed();
}

void TTPO::Save(TBagWriter& writer) const {
  TPaperObject::Save(writer);
  writer.WriteFormat(1);
  writer.WriteString(Text_, "Text");
}

void TTPO::Load(TBagReader& reader) {
  TPaperObject::Load(reader);
  const uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= 1);
  SetText(reader.ReadString());
}

// The cast matters where char is signed: a Windows-1251 letter such as 0xC0 would be -64 and count
// as invisible. Spaces, tabs and other bytes up to 32 do not make a run visible.
bool TTPO::HasVisibleContent() const {
  for (char c : Text_)
    if (static_cast<unsigned char>(c) > 32) return true;
  return false;
}

// ---- TLPO ----

void TLPO::Save(TBagWriter& writer) const {
  TPaperObject::Save(writer);
  writer.WriteFormat(1);
}

void TLPO::Load(TBagReader& reader) {
  TPaperObject::Load(reader);
  const uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= 1);
}

// ---- TGPO ----

int64_t TGPO::SourceSizeLimit() { return GSourceSizeLimit.load(); }

// A negative limit is stored as 0.
void TGPO::SetSourceSizeLimit(int64_t limit) { GSourceSizeLimit.store(limit < 0 ? 0 : limit); }

void TGPO::SetPicture(std::string_view formatName, TStream& picture) {
  VELK_ASSERT(formatName.size() <= size_t(kMaxPictureFormatName));
  try {
    // The old block is let go before the new one is read, so this picture does not hold both at
    // once. The price is that a failed read cannot bring the old picture back.
    Data_.reset();
    TByteBlockBuilder data;
    const std::string name = PictureFormatStr(formatName);
    // A stream that knows its size gets exactly the room for it (a large picture in a mapping of
    // its own), so the bytes are read in place once; others grow the block as the bytes arrive.
    const int64_t left = picture.SizeKnown() ? picture.Size() - picture.Position() : 0;
    // A position beyond the stream's end would make the rest negative, so it counts as 0. With
    // "JPEGImage" and 1,000,000 bytes left the room is 1,000,013; with an unknown size it is 13,
    // and the block starts at 65,536 bytes.
    const int64_t room = int64_t(name.size()) + std::max<int64_t>(left, 0);
    data.ReserveClaim(room);
    data.Reserve(std::max<int64_t>(room, 65536));
    data.Append(name.data(), int64_t(name.size()));
    for (;;) {
      if (data.Capacity() == data.Size()) {
        // Full: a little more is read before the block grows, so that the end of a stream whose
        // size was known costs no growth.
        char more[4096];
        const int64_t n = picture.Read(more, sizeof more);
        if (n <= 0) break;
        data.Append(more, n);
        continue;
      }
      // Reads straight into the free tail of the block; Grow then makes the n bytes part of its
      // content. A read may return fewer bytes than asked for, so the loop goes on until one
      // returns nothing.
      const int64_t n = picture.Read(data.End(), data.Capacity() - data.Size());
      if (n <= 0) break;
      data.Grow(n);
    }
    Data_ = data.Finish();
  } catch (...) {
    // The picture is left without data, and its owner is told so before the error goes on to the
    // caller.
    Data_.reset();
    Changed();
    throw;
  }
  Changed();
}

void TGPO::SetPicture(std::string_view formatName, std::string_view pictureBytes) {
  VELK_ASSERT(formatName.size() <= size_t(kMaxPictureFormatName));
  const std::string name = PictureFormatStr(formatName);
  // The block is completed before Data_ is touched, so unlike the stream overload a failure here
  // leaves the old picture in place.
  TByteBlockBuilder data;
  data.Reserve(int64_t(name.size() + pictureBytes.size()));
  data.Append(name.data(), int64_t(name.size()));
  data.Append(pictureBytes.data(), int64_t(pictureBytes.size()));
  Data_ = data.Finish();
  Changed();
}

void TGPO::SetPictureData(TSharedBytes data) {
  VELK_ASSERT(data && data->Size() >= 4);
  int32_t n = 0;
  // Copied out with memcpy, as a byte block makes no promise about alignment for an int32_t.
  std::memcpy(&n, data->Data(), 4);
  // The prefix must fit in the block. A size of 13 with n = 9 passes and means a picture of no
  // bytes; a size of 12 does not.
  VELK_ASSERT(n >= 0 && n <= kMaxPictureFormatName && data->Size() - 4 >= n);
  Data_ = std::move(data);
  Changed();
}

TPictureView TGPO::GetPictureView() const {
  const std::string_view data = Data();
  VELK_ASSERT(!data.empty());
  // The prefix is checked again here because Load accepts any block that is not empty. With n = 9
  // the name takes bytes 4 to 12 and the picture starts at byte 13.
  TBytesStream s(data);
  int32_t n = 0;
  s.ReadBuffer(&n, 4);
  if (n < 0 || n > kMaxPictureFormatName)
    Raise("String size %d is out of range 0...%d.", n, kMaxPictureFormatName);
  if (int64_t(data.size()) - 4 < n) throw EVelkError("Stream read error");
  return {data.substr(4, size_t(n)), data.substr(4 + size_t(n))};
}

TPictureData TGPO::GetPicture() const {
  const TPictureView view = GetPictureView();
  return {std::string(view.FormatName), std::string(view.Bytes)};
}

void TGPO::SetSource(std::string_view bytes) {
  try {
    // SourceSize_ is a 32-bit signed field, so larger input is refused before any work is done on
    // it.
    if (bytes.size() > size_t(std::numeric_limits<int32_t>::max()))
      Raise("Source data too large: %d bytes.", bytes.size());
    // Dropping a picture's source stores the compressed empty source, made once.
    SourceData_ = bytes.empty() ? EmptySourceData() : RawDeflate(bytes);
    SourceCrc32_ = Crc32(bytes);
    SourceSize_ = int32_t(bytes.size());
  } catch (...) {
    // Without SourceData_ the CRC and size fields have no meaning: GetSource returns nothing and
    // Save writes zeros in their place.
    SourceData_.reset();
    Changed();
    throw;
  }
  Changed();
}

std::string TGPO::GetSource() const {
  if (!SourceData_) return {};
  std::string bytes = RawInflate(*SourceData_, SourceSizeLimit());
  // The CRC was taken from the uncompressed bytes, so it catches damage that still inflates
  // without an error.
  if (Crc32(bytes) != SourceCrc32_) throw EVelkError("CRC error on decompressing source data.");
  return bytes;
}

void TGPO::SetSourceFormat(std::string name) {
  if (name == SourceFormat_) return;
  SourceFormat_ = std::move(name);
  Changed();
}

void TGPO::DropSourceData() {
  // HasSourceData is true afterwards, because the compressed form of an empty source is stored.
  // This call notifies even if there was no source before; the next one does so only if a format
  // name was set.
  SetSource({});
  SetSourceFormat({});
}

void TGPO::Save(TBagWriter& writer) const {
  // Load refuses a picture without data, so none may be written.
  VELK_ASSERT(Data_ && Data_->Size() > 0);
  TPaperObject::Save(writer);
  writer.WriteFormat(2);
  writer.WriteBinaryBlock(Data_, "Data");
  writer.WriteString(SourceFormat_, "SourceFormat");
  if (SourceData_) {
    writer.WriteBinaryBytes(*SourceData_, "SourceData");
    writer.WriteCardinal(SourceCrc32_, "SourceCrc32");
    writer.WriteInteger(SourceSize_, "SourceSize");
  } else {
    // Without source data the record holds the compressed empty source.
    writer.WriteBinaryBytes(EmptySourceData(), "SourceData");
    // The CRC-32 of no bytes is 0, so these zeros match the empty source and pass the check in
    // GetSource after loading.
    writer.WriteCardinal(0, "SourceCrc32");
    writer.WriteInteger(0, "SourceSize");
  }
}

void TGPO::Load(TBagReader& reader) {
  TPaperObject::Load(reader);
  const uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= 2);
  try {
    Data_.reset();
    Data_ = reader.ReadBinaryBlock();
    // A picture always has its data: one without could be neither shown nor saved again.
    if (Data_->Size() == 0) {
      Data_.reset();
      throw EVelkError("GPO.LoadData: Empty picture data.");
    }
    SourceFormat_ = reader.ReadString();
    // Creates the string that both branches below fill in.
    SourceData_.emplace();
    if (v >= 2) {
      reader.ReadBinaryBytes(*SourceData_);
      SourceCrc32_ = reader.ReadCardinal();
      SourceSize_ = reader.ReadInteger();
    } else {
      // The source was stored as one zlib stream: keep its deflate body (without the 2-byte
      // header and the 4-byte Adler-32 trailer) and recompute CRC and size from it.
      const std::string zlib = reader.ReadBinaryBytes();
      if (zlib.size() < 6) throw EVelkError("GPO.LoadData: Invalid zlib stream.");
      *SourceData_ = zlib.substr(2, zlib.size() - 6);
      // The limit is capped at the largest int32_t so that the cast of the size below cannot
      // overflow.
      const TInflateSummary s =
          RawInflateSummary(*SourceData_, std::min<int64_t>(SourceSizeLimit(), std::numeric_limits<int32_t>::max()));
      SourceCrc32_ = s.Crc32;
      SourceSize_ = int32_t(s.Size);
    }
  } catch (...) {
    // A source that was read in part is dropped. Picture data that had already been read stays,
    // while a failure in reading it leaves Data_ empty.
    SourceData_.reset();
    Changed();
    throw;
  }
  Changed();
}

// ---- TPaper ----

TPaper::TPaper() = default;

TPaper::~TPaper() {
  // Objects go before the change channels they would report to.
  Objects_.clear();
}

TPaperObject* TPaper::Object(int index) const {
  VELK_ASSERT(index >= 0 && index < Count());
  return Objects_[size_t(index)];
}

int TPaper::IndexOf(const TPaperObject* object) const {
  for (size_t i = 0; i < Objects_.size(); ++i)
    if (Objects_[i] == object) return int(i);
  return -1;
}

TPaperObject* TPaper::Add(std::unique_ptr<TPaperObject> object) { return Insert(std::move(object), Count()); }

TPaperObject* TPaper::Insert(std::unique_ptr<TPaperObject> object, int index) {
  VELK_ASSERT(object != nullptr);
  if (object->Paper_ != nullptr) {
    // Owned by another paper already: refuse it without freeing it.
    (void)object.release();
    VELK_ASSERT(false);
  }
  VELK_ASSERT(index >= 0 && index <= Count());
  TPaperObject* raw = object.get();
  Objects_.insert(size_t(index), std::move(object));
  // Linked after the list has taken the object, and before Changed, so handlers already see the
  // object with its paper.
  raw->Paper_ = this;
  Changed();
  return raw;
}

void TPaper::Delete(int index) {
  VELK_ASSERT(index >= 0 && index < Count());
  // Frees the object, so pointers obtained from Object, Add or Insert for it end here. The
  // notification comes after, when the list is already in its new state.
  Objects_.erase(size_t(index));
  Changed();
}

void TPaper::Remove(TPaperObject* object) {
  const int i = IndexOf(object);
  if (i >= 0) Delete(i);
}

void TPaper::MergeTextRuns(int index) {
  // An index of -1 is normal here: RemoveAndMerge passes it after deleting the first object.
  if (index < 0 || index + 1 >= Count()) return;
  auto* first = dynamic_cast<TTPO*>(Objects_[size_t(index)]);
  auto* second = dynamic_cast<TTPO*>(Objects_[size_t(index) + 1]);
  if (!first || !second) return;
  // Setting the text and deleting the second run are two changes; the bracket holds the listeners
  // back until both are done.
  TModifyBracket bracket(*this);
  first->SetText(first->Text() + second->Text());
  Delete(index + 1);
}

void TPaper::RemoveAndMerge(TPaperObject* object) {
  const int i = IndexOf(object);
  if (i < 0) return;
  TModifyBracket bracket(*this);
  Delete(i);
  // After the deletion the former neighbours stand at i - 1 and i. Removing the picture from "ab",
  // picture, "cd" leaves the single run "abcd".
  MergeTextRuns(i - 1);
}

void TPaper::Clear() {
  if (Objects_.empty()) return;
  Objects_.clear();
  Changed();
}

void TPaper::EndUpdate() {
  VELK_ASSERT(UpdateLockCount() > 0);
  EndModify();
}

void TPaper::Changed() {
  // Version first, then OnChange at once, then the listeners unless a bracket is open: the
  // short bracket defers the listeners past OnChange.
  TModifyBracket bracket(*this);
  TVersionedObjectEx::Changed();
  if (OnChange_) OnChange_->Handler(*this);
}

void TPaper::SetOnChange(TChangeEvent handler, const void* receiver) {
  // An empty handler is stored as a null pointer, which is what HasOnChange and Changed test.
  OnChange_ = handler ? std::make_unique<TOnChange>(TOnChange{std::move(handler), receiver}) : nullptr;
}

void TPaper::Assign(const TPaper& other) {
  // Assigning a paper to itself raises no change; otherwise the copy ends in Load, which clears
  // this paper first.
  if (&other == this) return;
  CopyStoredObject(other, *this);
}

bool TPaper::SameContent(const TPaper& other) const { return SameStoredContent(*this, other); }

void TPaper::AppendText(std::string_view text) {
  TModifyBracket bracket(*this);
  if (!Objects_.empty())
    if (auto* last = dynamic_cast<TTPO*>(Objects_.back())) {
      // Extending the last run keeps text that is appended in pieces in one run, so FindText can
      // match across the pieces.
      last->SetText(last->Text() + std::string(text));
      return;
    }
  // Reached when the paper is empty or ends in a line feed or picture. An empty text then still
  // adds an empty run.
  Add(std::make_unique<TTPO>(std::string(text)));
}

void TPaper::SetPlainText(std::string_view text) {
  TModifyBracket bracket(*this);
  // The old runs are freed before text is read, so text must not be a view into this paper's own
  // content.
  Clear();
  std::string piece;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // CR alone ends a line; LF is dropped with the other control bytes, tabs included. So
    // "ab\r\ncd" gives "ab", one line feed and "cd", while "ab\ncd" becomes the single run "abcd".
    if (c == 13) {
      if (!piece.empty()) Add(std::make_unique<TTPO>(std::move(piece)));
      piece.clear();
      Add(std::make_unique<TLPO>());
    } else if (c > 31) {
      piece.push_back(ch);
    }
  }
  if (!piece.empty()) Add(std::make_unique<TTPO>(std::move(piece)));
}

int TPaper::ReplaceText(std::string_view search, std::string_view replacement) {
  TModifyBracket bracket(*this);
  int total = 0;
  if (search.empty()) return 0;
  int i = 0;
  while (i < Count()) {
    auto* run = dynamic_cast<TTPO*>(Objects_[size_t(i)]);
    if (!run) {
      ++i;
      continue;
    }
    std::string text = run->Text();
    const int n = ReplaceIgnoringCase(text, search, replacement);
    if (n == 0) {
      ++i;
      continue;
    }
    total += n;
    // A replacement may bring in line breaks, and a run must then become several objects. Breaks
    // that the run held before are split as well.
    std::vector<std::string> lines = SplitLines(text);
    if (lines.size() == 1 && !lines[0].empty()) {
      run->SetText(std::move(lines[0]));
      ++i;
      continue;
    }
    // If nothing is left of the text, no insert follows and i already points at the next object.
    Delete(i);
    // Replacing ";" by CR LF in "a;b" at index 0 inserts "a" at 0, a line feed at 1 and "b" at 2,
    // leaving i at 3. Since i passes what was inserted, a replacement that contains the search
    // text is not searched again.
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k > 0) Insert(std::make_unique<TLPO>(), i++);
      if (!lines[k].empty()) Insert(std::make_unique<TTPO>(std::move(lines[k])), i++);
    }
  }
  return total;
}

void TPaper::FindText(std::string_view search, std::vector<int64_t>& positions) const {
  if (search.empty()) return;
  // Each run is searched by itself, so a match that would span two objects is not found. Matches
  // do not overlap: "aa" is found once in "aaa".
  const std::string upperSearch = UpperCase(search);
  int64_t p = 0;
  for (const auto& object : Objects_) {
    if (const auto* run = dynamic_cast<const TTPO*>(object)) {
      const std::string upperText = UpperCase(run->Text());
      for (size_t at = upperText.find(upperSearch); at != std::string::npos;
           at = upperText.find(upperSearch, at + upperSearch.size()))
        positions.push_back(p + int64_t(at));
    }
    // Advances by the linear length of every object, matched or not. For "ab", line feed, "cab"
    // the third object starts at 3, so searching "ab" gives 0 and 4.
    p += object->GetLength();
  }
}

std::string TPaper::GetSummaryText() const {
  std::string out;
  const TClassInfo* previous = nullptr;
  for (const auto& object : Objects_) {
    // Comparing class infos with the previous object collapses repeats: "a", two line feeds, a
    // picture and "b" give "a ...b".
    const TClassInfo* cls = &object->ClassInfo();
    if (const auto* run = dynamic_cast<const TTPO*>(object)) {
      out += run->Text();
    } else if (cls != previous) {
      if (dynamic_cast<const TLPO*>(object))
        out += ' ';
      else if (dynamic_cast<const TGPO*>(object))
        out += "...";
    }
    previous = cls;
  }
  return out;
}

std::string TPaper::GetLinearText() const {
  std::string out;
  for (const auto& object : Objects_) out += object->GetText();
  return out;
}

std::string TPaper::GetPlainText() const {
  std::string out;
  // A picture's space is held back until a run follows. "a", two pictures, "b" give "a b", while a
  // picture before a line feed or at the end leaves no space.
  std::string_view separator;
  for (const auto& object : Objects_) {
    if (const auto* run = dynamic_cast<const TTPO*>(object)) {
      out += separator;
      out += run->Text();
      separator = {};
    } else if (dynamic_cast<const TLPO*>(object)) {
      out += "\r\n";
      separator = {};
    } else if (dynamic_cast<const TGPO*>(object)) {
      separator = " ";
    }
  }
  return out;
}

bool TPaper::HasVisibleContent() const {
  for (const auto& object : Objects_)
    if (object->HasVisibleContent()) return true;
  return false;
}

int64_t TPaper::GetLength() const {
  int64_t n = 0;
  for (const auto& object : Objects_) n += object->GetLength();
  return n;
}

void TPaper::DropSourceData() {
  // Each picture reports its own changes, so the bracket keeps the listeners to the end of the
  // loop.
  TModifyBracket bracket(*this);
  for (const auto& object : Objects_) object->DropSourceData();
}

void TPaper::Save(TBagWriter& writer) const {
  writer.WriteFormat(2);
  writer.WriteInteger(Count(), "ObjectCount");
  for (int i = 0; i < Count(); ++i) writer.WriteObject(*Objects_[size_t(i)], writer.ElementName("Objects", i));
}

void TPaper::Load(TBagReader& reader) {
  const uint16_t v = reader.ReadFormat();
  // Checked before Clear, so a record of an unknown format leaves the present content as it was.
  CheckDataFormat(v <= 2);
  TModifyBracket bracket(*this);
  Clear();
  const int32_t n = reader.ReadInteger();
  for (int32_t k = 0; k < n; ++k) {
    TBagReader nested(reader);
    const std::string_view name = nested.ClassName();
    std::unique_ptr<TPaperObject> object = CreatePaperObject(name);
    if (!object) Raise("Unknown paper object class: \"%s\".", name);
    // Loaded while it belongs to no paper, so the changes it reports on the way reach nobody; Add
    // below reports it once.
    object->Load(nested);
    // In format 1 a run that follows a run is joined to it with a space.
    auto* run = v == 1 ? dynamic_cast<TTPO*>(object.get()) : nullptr;
    // Records "ab" and "cd" of format 1 become the one run "ab cd", and the second object is freed
    // unused. In format 2 they stay two runs.
    TTPO* last = run && !Objects_.empty() ? dynamic_cast<TTPO*>(Objects_.back()) : nullptr;
    if (run && last)
      last->SetText(last->Text() + " " + run->Text());
    else
      Add(std::move(object));
    nested.Commit();
  }
}

}  // namespace velk
