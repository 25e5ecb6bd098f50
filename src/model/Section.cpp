/*
 * Keeps a tree of sections and questions in step with its listeners and its stored form. Adding a
 * child makes the parent its listener before the event goes out, so additions climb section by
 * section to the root, where a test hands out question codes. Each section caches a flat list of
 * its subtree, which a structural change drops there and, through the structure aspect, in the
 * sections above. Loading goes through the same add calls, so a test counts running loads and
 * leaves codes alone meanwhile.
 */
#include "model/Section.h"

#include "model/Profile.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"

namespace velk {

namespace {

constexpr int kUnnamedRes = 2502;
constexpr int kNewTestNameRes = 2503;
// Save writes these numbers and Load refuses higher ones, so a new record layout needs a higher
// number and a branch in Load for the old one.
constexpr uint16_t kSectionFormat = 2;
constexpr uint16_t kTestFormat = 6;

}  // namespace

VELK_IMPLEMENT_CLASS(TvkSection, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TvkTest, TStoredObject)

// ---- TvkSection ----

TvkSection::TvkSection()
    : StructureAspect_(std::make_unique<TAspectController>(this)), Modifiers_(std::make_unique<TvkModifierList>()) {
  Modifiers_->AddListener(this);
}

TvkSection::~TvkSection() = default;

// Listeners_ holds plain pointers, so a listener must outlive the section; parents and tests do,
// as they own the sections they listen to.
void TvkSection::SectionAdded(TvkSection* section, TvkSection* to) {
  CheckStackDepth();
  for (size_t i = 0; i < Listeners_.size(); ++i) Listeners_[i]->SectionAdded(section, to);
}

void TvkSection::QuestionAdded(TQuestion* question, TvkSection* to) {
  CheckStackDepth();
  for (size_t i = 0; i < Listeners_.size(); ++i) Listeners_[i]->QuestionAdded(question, to);
}

void TvkSection::ObjectChanged(TObject*) {
  CheckStackDepth();
  Changed();
}

void TvkSection::AddQuestion(std::unique_ptr<TQuestion> question) {
  VELK_ASSERT(question != nullptr);
  if (question->Section() != nullptr) {
    // Without the release, unwinding from Raise would delete a question that another section still
    // owns.
    question.release();  // it stays with the section that owns it
    Raise("Can't add question to section: this question is already contained in some section.");
  }
  TModifyBracket bracket(*this);
  TQuestion* q = question.get();
  q->AddListener(this);
  q->SetSection(this);
  Questions_.push_back(std::move(question));
  QuestionAdded(q, this);
  Changed();
  InvalidateFlatQuestions();
}

void TvkSection::AddSection(std::unique_ptr<TvkSection> section) {
  VELK_ASSERT(section != nullptr);
  if (section->Parent_ != nullptr) {
    section.release();  // it stays with its parent
    Raise("Section already has parent.");
  }
  TModifyBracket bracket(*this);
  TvkSection* s = section.get();
  s->AddListener(this);
  // Lets a structural change below drop this section's flat list too; otherwise the list would go
  // on describing the old subtree.
  s->StructureAspect_->AddListener(&StructureListener_);
  s->AddSectionListener(this);
  s->Parent_ = this;
  Sections_.push_back(std::move(section));
  SectionAdded(s, this);
  Changed();
  InvalidateFlatQuestions();
}

TQuestion& TvkSection::GetQuestion(int index) const {
  if (index < 0 || index >= QuestionCount()) Raise("Bad question index %d (count=%d).", index, QuestionCount());
  return *Questions_[size_t(index)];
}

TvkSection& TvkSection::GetSection(int index) const {
  if (index < 0 || index >= SectionCount()) Raise("Bad section index %d (count=%d).", index, SectionCount());
  return *Sections_[size_t(index)];
}

// Built on first use, so the reference holds only until the next structural change. Own questions
// come first: with two of them and a sub-section of three, indexes 0 and 1 are the own ones and 2
// to 4 the sub-section's.
const std::vector<TQuestion*>& TvkSection::FlatQuestions() {
  if (!FlatQuestions_) {
    CheckStackDepth();
    auto list = std::make_unique<std::vector<TQuestion*>>();
    for (const auto& q : Questions_) list->push_back(q.get());
    for (const auto& s : Sections_) {
      const std::vector<TQuestion*>& sub = s->FlatQuestions();
      list->insert(list->end(), sub.begin(), sub.end());
    }
    FlatQuestions_ = std::move(list);
  }
  return *FlatQuestions_;
}

int TvkSection::FlatQuestionCount() { return int(FlatQuestions().size()); }

TQuestion& TvkSection::GetFlatQuestion(int index) {
  const std::vector<TQuestion*>& list = FlatQuestions();
  if (index < 0 || index >= int(list.size())) Raise("Bad flat question index %d (count=%d).", index, int(list.size()));
  return *list[size_t(index)];
}

// Compares addresses, so a clone of a contained question gives -1.
int TvkSection::IndexOfFlatQuestion(const TQuestion* question) {
  const std::vector<TQuestion*>& list = FlatQuestions();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == question) return int(i);
  return -1;
}

void TvkSection::SetName(std::string_view name) {
  if (name == Name_) return;
  Name_ = std::string(name);
  Changed();
}

std::string TvkSection::GetDisplayName(const std::string& name) {
  return name.empty() ? LoadResString(kUnnamedRes) : name;
}

// Appends without clearing list. The recursion passes true, so includeSelf matters only at the
// start: for a root holding A and C, with B inside A, false gives A, B, C.
void TvkSection::CollectSections(std::vector<TvkSection*>& list, bool includeSelf) {
  CheckStackDepth();
  if (includeSelf) list.push_back(this);
  for (const auto& s : Sections_) s->CollectSections(list, true);
}

void TvkSection::InvalidateFlatQuestions() {
  CheckStackDepth();
  FlatQuestions_.reset();
  StructureAspect_->Changed();
}

void TvkSection::Save(TBagWriter& writer) const {
  CheckStackDepth();
  writer.WriteFormat(kSectionFormat);
  writer.WriteString(Name_, "Name");
  writer.WriteInteger(SectionCount(), "SectionCount");
  for (int i = 0; i < SectionCount(); ++i) writer.WriteObject(*Sections_[size_t(i)], writer.ElementName("Sections", i));
  writer.WriteInteger(QuestionCount(), "QuestionCount");
  for (int i = 0; i < QuestionCount(); ++i)
    writer.WriteObject(*Questions_[size_t(i)], writer.ElementName("Questions", i));
  writer.WriteObject(*Modifiers_, "Modifiers");
}

void TvkSection::Load(TBagReader& reader) {
  CheckStackDepth();
  uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= kSectionFormat);
  TModifyBracket bracket(*this);
  Questions_.clear();
  Sections_.clear();
  // The cache must not outlive the questions it points to, also when the load fails below.
  InvalidateFlatQuestions();
  SetName(reader.ReadString());
  // Counts are claims: every element must really be present in the record.
  int32_t n = reader.ReadInteger();
  // A negative count acts like zero. Each sub-section is read whole before it is added, so
  // listeners here get one SectionAdded for it and no events for its contents.
  for (int32_t i = 0; i < n; ++i) {
    auto s = std::make_unique<TvkSection>();
    reader.ReadObject(*s);
    AddSection(std::move(s));
  }
  n = reader.ReadInteger();
  for (int32_t i = 0; i < n; ++i) AddQuestion(ReadRegistered<TQuestion>(reader));
  if (v >= 2)
    reader.ReadObject(*Modifiers_);
  else
    Modifiers_->Clear();
  Changed();
  InvalidateFlatQuestions();
}

// ---- TvkTest ----

TvkTest::TvkTest() : Section_(std::make_unique<TvkSection>()) {
  // Named before the listeners are attached, so the test gets no change notice for it.
  Section_->SetName(LoadResString(kNewTestNameRes));
  Section_->AddListener(this);
  Section_->AddSectionListener(this);
}

TvkTest::~TvkTest() = default;

void TvkTest::AssignTag(TQuestion& question) {
  ++LastUsedQuestionTag_;
  question.SetTag(LastUsedQuestionTag_);
}

void TvkTest::QuestionAdded(TQuestion* question, TvkSection*) {
  if (LoadingCount_ == 0) AssignTag(*question);
}

void TvkTest::SectionAdded(TvkSection* section, TvkSection*) {
  if (LoadingCount_ != 0) return;
  TModifyBracket bracket(*this);
  TagSection(*section);
}

// Replaces whatever codes the added subtree had: with the counter at 7, two own questions get 8
// and 9, and one in a sub-section gets 10.
void TvkTest::TagSection(TvkSection& section) {
  CheckStackDepth();
  for (int i = 0; i < section.QuestionCount(); ++i) AssignTag(section.GetQuestion(i));
  for (int i = 0; i < section.SectionCount(); ++i) TagSection(section.GetSection(i));
}

void TvkTest::Save(TBagWriter& writer) const {
  TStoredObject::Save(writer);
  writer.WriteFormat(kTestFormat);
  writer.WriteObject(*Section_, "Section");
  writer.WriteInt64(LastUsedQuestionTag_, "LastUsedQuestionTag");
}

void TvkTest::Load(TBagReader& reader) {
  TStoredObject::Load(reader);
  uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= kTestFormat);
  if (v == 1) VELK_ASSERT_AT(reader.ReadFormat() == 1, "mod/velkBase/velkBase_Test", __LINE__);
  // While this is above zero, SectionAdded and QuestionAdded assign no codes. It is lowered on
  // failure too, or later additions would get none.
  ++LoadingCount_;
  try {
    reader.ReadObject(*Section_);
  } catch (...) {
    --LoadingCount_;
    throw;
  }
  --LoadingCount_;
  // Dropped blocks must still be read to reach what follows: format 5 holds modifiers, scale, then
  // the counter, while in format 6 the counter comes right after the section.
  if (v >= 3 && v <= 5) {
    // A test-level modifier list of older files: read and ignored.
    TvkModifierList dropped;
    reader.ReadObject(dropped);
  }
  if (v >= 4 && v <= 5) {
    // A mark scale of older files (now part of the profile): read and ignored.
    TvkMarkScale dropped;
    reader.ReadObject(dropped);
  }
  LastUsedQuestionTag_ = v >= 5 ? reader.ReadInt64() : 0;
}

// ---- TvkTestStage ----

TQuestionInfo& TvkTestStage::GetQuestionInfo(int index) const {
  if (index < 0 || index >= QuestionInfoCount())
    Raise("Bad question info index %d (count=%d).", index, QuestionInfoCount());
  return *QuestionInfos_[size_t(index)];
}

void TvkTestStage::AddQuestionInfo(std::unique_ptr<TQuestionInfo> info) {
  // GetQuestionInfo dereferences entries without a null check, so null must not get in.
  VELK_ASSERT(info != nullptr);
  QuestionInfos_.push_back(std::move(info));
}

}  // namespace velk
