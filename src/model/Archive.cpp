/*
 * Turns a test archive into a sequence of typed fields and back. TvkArcTest packs its header,
 * users and items into an inner bag, compresses that and stores it as one binary field; loading
 * unpacks it in the same order. The reads pass no field names, so every Load must mirror its Save
 * step by step. Each record opens with a format number, and a number higher than the code knows is
 * refused. Loading fills the existing object in place, so an exception midway leaves it partly
 * replaced.
 */
#include "model/Archive.h"

#include "model/Section.h"
#include "tech/Errors.h"
#include "tech/Format.h"
#include "tech/Stream.h"
#include "tech/Zlib.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TvkArcSectionHeader, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TvkArcQuestionHeader, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TvkArcHeader, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TvkArcUser, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TvkArcItem, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TvkArcTest, TStoredObject)

// ---- section and question headers ----

void TvkArcSectionHeader::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  w.WriteString(Name, "Name");
  w.WriteInteger(ParentSection, "ParentSection");
}

// ParentSection is taken as read; its range can only be checked once the whole list is there,
// which TvkArcHeader::BuildFullNames does.
void TvkArcSectionHeader::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  Name = r.ReadString();
  ParentSection = r.ReadInteger();
}

void TvkArcQuestionHeader::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  w.WriteInt64(Tag, "Tag");
  w.WriteString(QuestionClassName, "QuestionClassName");
  w.WriteInteger(SectionIndex, "SectionIndex");
}

void TvkArcQuestionHeader::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  Tag = r.ReadInt64();
  QuestionClassName = r.ReadString();
  SectionIndex = r.ReadInteger();
}

// ---- header ----

namespace {
// Format 2 stores the profile and both SID lists after the question headers; lower formats store
// the older options, mark scale and modifiers before the section headers.
constexpr uint16_t kArcHeaderFormat = 2;
}

TvkArcHeader::TvkArcHeader() : Profile_(std::make_unique<TvkTestProfile>()) {}
TvkArcHeader::~TvkArcHeader() = default;

// The header keeps ownership. Adding further headers does not move the object returned, since the
// vector holds pointers, but Load destroys it.
TvkArcQuestionHeader& TvkArcHeader::GetQuestionHeader(int index) const {
  if (index < 0 || index >= QuestionHeaderCount())
    Raise("Bad question header index %d (count = %d).", index, QuestionHeaderCount());
  return *QuestionHeaders_[size_t(index)];
}

void TvkArcHeader::AddQuestionHeader(std::unique_ptr<TvkArcQuestionHeader> header) {
  VELK_ASSERT(header != nullptr);
  QuestionHeaders_.push_back(std::move(header));
}

TvkArcSectionHeader& TvkArcHeader::GetSectionHeader(int index) const {
  if (index < 0 || index >= SectionHeaderCount())
    Raise("Bad section header index %d (count = %d).", index, SectionHeaderCount());
  return *SectionHeaders_[size_t(index)];
}

void TvkArcHeader::AddSectionHeader(std::unique_ptr<TvkArcSectionHeader> header) {
  VELK_ASSERT(header != nullptr);
  SectionHeaders_.push_back(std::move(header));
}

// Gives each section its own display name followed by those of its ancestors, innermost first:
// with A at the root, B in A and C in B, C becomes "C - B - A". AddSectionHeader does not call
// this, so names are stale until it runs again after a change to the list, a name or a parent.
void TvkArcHeader::BuildFullNames() {
  // Each name is built once, from the already built name of its parent, so that the work is
  // proportional to the names made; walking the chain marks the sections on it to find cycles.
  enum : uint8_t { kNew, kOnPath, kBuilt };
  const int count = SectionHeaderCount();
  std::vector<uint8_t> state(static_cast<size_t>(count), kNew);
  std::vector<std::string> names(static_cast<size_t>(count));
  // A small input can demand very long names, because each level repeats all the levels above it:
  // 1000 sections in one chain with 10-byte names hold 10,000 bytes, yet their full names add up
  // to 6,503,500. The sum is therefore held to the same limit as inflated data.
  const int64_t limit = InflateLimit();
  int64_t total = 0;
  std::vector<int> path;
  for (int start = 0; start < count; ++start) {
    path.clear();
    int i = start;
    // Climbs until it passes a root (-1), meets a section whose name is already built, or meets
    // one on this very path.
    while (i != -1 && state[size_t(i)] == kNew) {
      state[size_t(i)] = kOnPath;
      path.push_back(i);
      const int32_t parent = SectionHeaders_[size_t(i)]->ParentSection;
      // Must come before the parent is used as an index into state on the next turn of the loop.
      if (parent < -1 || parent >= count)
        Raise("Section header %d names parent section %d, which is not in the list (count = %d).", i, parent, count);
      i = parent;
    }
    // Earlier paths were built to their end, so a section still marked kOnPath belongs to the
    // current one. With 0 inside 1 and 1 inside 0, the climb from 0 returns to 0 and stops here; a
    // section that is its own parent is caught likewise.
    if (i != -1 && state[size_t(i)] == kOnPath)
      Raise("Section header %d: the chain of parent sections forms a cycle.", start);
    // Backwards from the outermost section, so that the parent's name is complete before a child
    // copies it.
    for (auto k = path.rbegin(); k != path.rend(); ++k) {
      const TvkArcSectionHeader& h = *SectionHeaders_[size_t(*k)];
      std::string name = TvkSection::GetDisplayName(h.Name);
      if (h.ParentSection != -1) {
        const std::string& outer = names[size_t(h.ParentSection)];
        // Tested before appending, so that an oversized string is never put together; the 3 is the
        // length of " - ".
        if (total + int64_t(name.size()) + 3 + int64_t(outer.size()) > limit)
          Raise("Full section names exceed the limit of %d bytes.", limit);
        name += " - ";
        name += outer;
      }
      total += int64_t(name.size());
      // Root sections skip the test above and are caught here.
      if (total > limit) Raise("Full section names exceed the limit of %d bytes.", limit);
      names[size_t(*k)] = std::move(name);
      state[size_t(*k)] = kBuilt;
    }
  }
  // FullName is assigned only after every name has been built, so a bad parent, a cycle or an
  // excess leaves the previous full names untouched.
  for (int k = 0; k < count; ++k) SectionHeaders_[size_t(k)]->FullName = std::move(names[size_t(k)]);
}

// Always writes the current format. FullName is not stored, as it can be derived from the names
// and parents when loading.
void TvkArcHeader::Save(TBagWriter& w) const {
  w.WriteFormat(kArcHeaderFormat);
  w.WriteDateTime(LaunchDate, "LaunchDate");
  w.WriteDateTime(ArchiveDate, "ArchiveDate");
  w.WriteOID(TestID, "TestID");
  w.WriteString(TestName, "TestName");
  w.WriteInteger(SectionHeaderCount(), "SectionHeaderCount");
  for (int i = 0; i < SectionHeaderCount(); ++i)
    w.WriteObject(*SectionHeaders_[size_t(i)], Format("SectionHeaders[%d]", i));
  w.WriteInteger(QuestionHeaderCount(), "QuestionHeaderCount");
  for (int i = 0; i < QuestionHeaderCount(); ++i)
    w.WriteObject(*QuestionHeaders_[size_t(i)], Format("QuestionHeaders[%d]", i));
  w.WriteObject(*Profile_, "Profile");
  w.WriteSIDs(Respondents, "Respondents");
  w.WriteSIDs(Instructors, "Instructors");
}

void TvkArcHeader::Load(TBagReader& r) {
  const uint16_t version = r.ReadFormat();
  CheckDataFormat(version <= kArcHeaderFormat);
  LaunchDate = r.ReadDateTime();
  ArchiveDate = r.ReadDateTime();
  TestID = r.ReadOID();
  TestName = r.ReadString();
  if (version < 2) {
    // The older administration settings, the mark scale and the modifiers, carried into the profile.
    TvkWorkOptions options;
    r.ReadObject(options);
    // The conversion runs before the mark scale and the modifiers are read into the same profile,
    // so nothing it sets can overwrite them.
    options.ConvertToProfile(*Profile_);
    Respondents = options.Respondents;
    Instructors = options.Instructors;
    r.ReadObject(Profile_->MarkScale());
    r.ReadObject(Profile_->ModifierList());
  }
  SectionHeaders_.clear();
  // Counts are claims: every element must really be present.
  int32_t n = r.ReadInteger();
  // Nothing is reserved from n, so a huge count costs no memory by itself; the list grows only as
  // elements are read. Zero or a negative count gives an empty list.
  for (int32_t i = 0; i < n; ++i) {
    auto h = std::make_unique<TvkArcSectionHeader>();
    r.ReadObject(*h);
    SectionHeaders_.push_back(std::move(h));
  }
  // Has to wait for the complete list, because a section may name a parent that comes after it.
  BuildFullNames();
  QuestionHeaders_.clear();
  n = r.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    auto h = std::make_unique<TvkArcQuestionHeader>();
    r.ReadObject(*h);
    QuestionHeaders_.push_back(std::move(h));
  }
  if (version >= 2) {
    r.ReadObject(*Profile_);
    Respondents = r.ReadSIDs();
    Instructors = r.ReadSIDs();
  }
}

// ---- user ----

void TvkArcUser::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  w.WriteSID(SID, "SID");
  w.WriteString(LastName, "LastName");
  w.WriteString(FirstName, "FirstName");
  w.WriteString(MiddleName, "MiddleName");
  w.WriteSID(GroupSID, "GroupSID");
  w.WriteString(GroupName, "GroupName");
  w.WriteBoolean(Finished, "Finished");
  w.WriteBoolean(Banned, "Banned");
  w.WriteCardinal(RegIP, "RegIP");
  w.WriteWord(RegPort, "RegPort");
  w.WriteDateTime(RegDate, "RegDate");
  w.WriteCardinal(LastIP, "LastIP");
  w.WriteWord(LastPort, "LastPort");
  w.WriteDateTime(LastDate, "LastDate");
  w.WriteDateTime(Deadline, "Deadline");
  w.WriteInteger(QuestionOrdinal, "QuestionOrdinal");
  w.WriteInteger(Color, "Color");
  w.WriteString(Comment, "Comment");
  w.WriteInteger(QuestionsTotal, "QuestionsTotal");
  w.WriteInteger(QuestionsDone, "QuestionsDone");
  w.WriteInteger(WeightTotal, "WeightTotal");
  w.WriteInteger(WeightDone, "WeightDone");
  w.WriteSingle(WeightRight, "WeightRight");
  w.WriteString(Mark, "Mark");
}

// Several neighbouring fields share a type, so exchanging two reads, such as LastName and
// FirstName, would load without an error and put the values in the wrong places. A new field needs
// a higher format number and a read that depends on it.
void TvkArcUser::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  SID = r.ReadSID();
  LastName = r.ReadString();
  FirstName = r.ReadString();
  MiddleName = r.ReadString();
  GroupSID = r.ReadSID();
  GroupName = r.ReadString();
  Finished = r.ReadBoolean();
  Banned = r.ReadBoolean();
  RegIP = r.ReadCardinal();
  RegPort = r.ReadWord();
  RegDate = r.ReadDateTime();
  LastIP = r.ReadCardinal();
  LastPort = r.ReadWord();
  LastDate = r.ReadDateTime();
  Deadline = r.ReadDateTime();
  QuestionOrdinal = r.ReadInteger();
  Color = r.ReadInteger();
  Comment = r.ReadString();
  QuestionsTotal = r.ReadInteger();
  QuestionsDone = r.ReadInteger();
  WeightTotal = r.ReadInteger();
  WeightDone = r.ReadInteger();
  WeightRight = r.ReadSingle();
  Mark = r.ReadString();
}

// ---- item ----

TvkArcItem::TvkArcItem() : Alterants_(std::make_unique<TvkAlterantList>()) {}
TvkArcItem::~TvkArcItem() = default;

// Takes ownership and destroys the previous answer; null removes it. When handed the object it
// already holds, it releases the argument instead: a plain move would delete that object and keep
// a pointer to it.
void TvkArcItem::SetAnswer(std::unique_ptr<TQuestionState> answer) {
  if (answer && answer.get() == Answer_.get()) {
    answer.release();
    return;
  }
  Answer_ = std::move(answer);
}

void TvkArcItem::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  w.WriteSID(SID, "SID");
  w.WriteInteger(Ordinal, "Ordinal");
  w.WriteInteger(BaseIndex, "BaseIndex");
  w.WriteObject(*Alterants_, "Alterants");
  // The flag tells Load whether an answer object follows, since an item may have none.
  w.WriteBoolean(Answer_ != nullptr, "AnswerPresent");
  if (Answer_) w.WriteObject(*Answer_, "Answer");
  w.WriteSingle(PartRight, "PartRight");
  w.WriteInteger(Weight, "Weight");
  w.WriteString(Title, "Title");
}

void TvkArcItem::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  SID = r.ReadSID();
  Ordinal = r.ReadInteger();
  BaseIndex = r.ReadInteger();
  r.ReadObject(*Alterants_);
  // The item knows only the base type TQuestionState, so the object is created by ReadRegistered
  // rather than read into an existing one. The null branch matters when an item is loaded again:
  // its former answer must not survive.
  if (r.ReadBoolean())
    SetAnswer(ReadRegistered<TQuestionState>(r));
  else
    SetAnswer(nullptr);
  PartRight = r.ReadSingle();
  Weight = r.ReadInteger();
  Title = r.ReadString();
}

// ---- archive ----

TvkArcTest::TvkArcTest() : Header_(std::make_unique<TvkArcHeader>()) {}
TvkArcTest::~TvkArcTest() = default;

// The index is checked while still signed; a negative one cast to size_t would become a huge
// position.
TvkArcUser& TvkArcTest::GetUser(int index) const {
  if (index < 0 || index >= UserCount()) Raise("Bad user index %d (count = %d).", index, UserCount());
  return *Users_[size_t(index)];
}

void TvkArcTest::AddUser(std::unique_ptr<TvkArcUser> user) {
  VELK_ASSERT(user != nullptr);
  Users_.push_back(std::move(user));
}

TvkArcItem& TvkArcTest::GetItem(int index) const {
  if (index < 0 || index >= ItemCount()) Raise("Bad item index %d (count = %d).", index, ItemCount());
  return *Items_[size_t(index)];
}

void TvkArcTest::AddItem(std::unique_ptr<TvkArcItem> item) {
  VELK_ASSERT(item != nullptr);
  Items_.push_back(std::move(item));
}

// The base class and the format number stay outside the compressed part, so Load can check the
// format before inflating anything.
void TvkArcTest::Save(TBagWriter& w) const {
  TStoredObject::Save(w);
  w.WriteFormat(1);
  TFastMemoryStream inner;
  {
    TBagWriter iw(inner, "");
    iw.WriteObject(*Header_, "Header");
    iw.WriteInteger(UserCount(), "UserCount");
    for (int i = 0; i < UserCount(); ++i) iw.WriteObject(*Users_[size_t(i)], Format("Users[%d]", i));
    iw.WriteInteger(ItemCount(), "ItemCount");
    for (int i = 0; i < ItemCount(); ++i) iw.WriteObject(*Items_[size_t(i)], Format("Items[%d]", i));
    // Must precede the use of inner below, which takes the bytes the writer has delivered to the
    // stream.
    iw.Commit();
  }
  // Level 9 is zlib's strongest compression, trading time for size.
  w.WriteBinaryBytes(ZlibCompress(inner.ToString(), 9), "ArcData");
}

void TvkArcTest::Load(TBagReader& r) {
  TStoredObject::Load(r);
  CheckDataFormat(r.ReadFormat() <= 1);
  const std::string inflated = ZlibDecompress(r.ReadBinaryBytes());
  TBytesStream s(inflated);
  // The inner reader is given the inflated size, not the compressed one, as the extent of its
  // data.
  TBagReader ir(s, int64_t(inflated.size()));
  ir.ReadObject(*Header_);
  // References obtained earlier from GetUser end here, and those from GetItem at the clearing of
  // Items_; the header object itself stays and is refilled.
  Users_.clear();
  int32_t n = ir.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    auto u = std::make_unique<TvkArcUser>();
    ir.ReadObject(*u);
    Users_.push_back(std::move(u));
  }
  Items_.clear();
  n = ir.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    auto item = std::make_unique<TvkArcItem>();
    ir.ReadObject(*item);
    Items_.push_back(std::move(item));
  }
  ir.Commit();
}

}  // namespace velk
