/*
 * Builds, stores and reloads the result of an attempt. CreateSessionResult first works out full
 * question and section lines from the outcome, then blanks or drops what the result policy
 * withholds, so the figures that stay are computed from real weights and scores. The Save and Load
 * pairs form a positional format: a field added, removed or moved in one must change in the other
 * too. A session result stores its question lines, section lines and policy as nested objects.
 */
#include "session/Results.h"

#include <map>

#include "model/Question.h"
#include "model/Section.h"
#include "session/Session.h"
#include "tech/Errors.h"

namespace velk {

namespace {
constexpr const char* kUnit = "mod/velkBase/velkBase_Main";
}

// ---- TvkStudentSectionResult ----

VELK_IMPLEMENT_CLASS(TvkStudentSectionResult, TSolidInterfacedObject)

void TvkStudentSectionResult::Save(TBagWriter& w) const {
  // Load accepts format numbers up to 1, so raising this number means raising the check there as
  // well.
  w.WriteFormat(1);
  w.WriteString(Name, "Name");
  w.WriteSingle(PartRight, "PartRight");
  w.WriteInteger(QuestionCount, "QuestionCount");
  w.WriteDouble(WeightRight, "WeightRight");
  w.WriteInteger(WeightTotal, "WeightTotal");
}

void TvkStudentSectionResult::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  Name = r.ReadString();
  PartRight = r.ReadSingle();
  QuestionCount = r.ReadInteger();
  WeightRight = r.ReadDouble();
  WeightTotal = r.ReadInteger();
}

// ---- TvkStudentQuestionResult ----

VELK_IMPLEMENT_CLASS(TvkStudentQuestionResult, TSolidInterfacedObject)

TvkStudentQuestionResult::TvkStudentQuestionResult() = default;
TvkStudentQuestionResult::~TvkStudentQuestionResult() = default;

void TvkStudentQuestionResult::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  w.WriteInteger(Weight, "Weight");
  w.WriteSingle(PartRight, "PartRight");
  w.WriteInteger(SectionIndex, "SectionIndex");
  // The empty answer is mandatory because Load reads it without a presence flag; the other two
  // answers are each preceded by one.
  VELK_ASSERT(EmptyAnswer_ != nullptr);
  w.WriteObject(*EmptyAnswer_, "EmptyAnswer");
  w.WriteBoolean(UserAnswer_ != nullptr, "UserAnswerPresent");
  if (UserAnswer_) w.WriteObject(*UserAnswer_, "UserAnswer");
  w.WriteBoolean(RightAnswer_ != nullptr, "RightAnswerPresent");
  if (RightAnswer_) w.WriteObject(*RightAnswer_, "RightAnswer");
}

void TvkStudentQuestionResult::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  Weight = r.ReadInteger();
  PartRight = r.ReadSingle();
  SectionIndex = r.ReadInteger();
  EmptyAnswer_ = ReadRegistered<TQuestionState>(r);
  // Dropped before the flag is read, so an object loaded a second time doesn't keep an answer that
  // the new data lacks.
  UserAnswer_.reset();
  if (r.ReadBoolean()) UserAnswer_ = ReadRegistered<TQuestionState>(r);
  RightAnswer_.reset();
  if (r.ReadBoolean()) RightAnswer_ = ReadRegistered<TQuestionState>(r);
}

// ---- TvkStudentSessionResult ----

VELK_IMPLEMENT_CLASS(TvkStudentSessionResult, TSolidInterfacedObject)

TvkStudentSessionResult::TvkStudentSessionResult() : Policy_(std::make_unique<TvkStudentResultPolicy>()) {}
TvkStudentSessionResult::~TvkStudentSessionResult() = default;

TvkStudentQuestionResult& TvkStudentSessionResult::QuestionResult(int index) const {
  if (index < 0 || index >= QuestionResultCount())
    Raise("Bad question result index %d (count = %d).", index, QuestionResultCount());
  return *QuestionResults_[size_t(index)];
}

TvkStudentSectionResult& TvkStudentSessionResult::SectionResult(int index) const {
  if (index < 0 || index >= SectionResultCount())
    Raise("Bad section result index %d (count = %d).", index, SectionResultCount());
  return *SectionResults_[size_t(index)];
}

void TvkStudentSessionResult::Assign(const TvkStudentSessionResult& source) {
  // Both objects must have the same class info; a source of a derived class is refused, not cut
  // down to this one.
  VELK_ASSERT_AT(&source.ClassInfo() == &ClassInfo(), kUnit, 3867);
  CopyStoredObject(source, *this);
}

void TvkStudentSessionResult::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  w.WriteString(LastName, "LastName");
  w.WriteString(FirstName, "FirstName");
  w.WriteString(MiddleName, "MiddleName");
  w.WriteString(GroupName, "GroupName");
  w.WriteString(TestName, "TestName");
  w.WriteDateTime(RegDate, "RegDate");
  w.WriteSingle(PartRight, "PartRight");
  w.WriteString(Mark, "Mark");
  w.WriteInteger(QuestionCount, "QuestionCount");
  w.WriteDouble(WeightRight, "WeightRight");
  w.WriteInteger(WeightTotal, "WeightTotal");
  // The count goes ahead of the elements because Load relies on it to know how many objects to
  // read.
  w.WriteInteger(int32_t(QuestionResults_.size()), "QuestionResultCount");
  for (size_t i = 0; i < QuestionResults_.size(); ++i)
    w.WriteObject(*QuestionResults_[i], Format("QuestionResults[%d]", i));
  w.WriteInteger(int32_t(SectionResults_.size()), "SectionResultCount");
  for (size_t i = 0; i < SectionResults_.size(); ++i)
    w.WriteObject(*SectionResults_[i], Format("SectionResults[%d]", i));
  w.WriteObject(*Policy_, "Policy");
}

void TvkStudentSessionResult::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  LastName = r.ReadString();
  FirstName = r.ReadString();
  MiddleName = r.ReadString();
  GroupName = r.ReadString();
  TestName = r.ReadString();
  RegDate = r.ReadDateTime();
  PartRight = r.ReadSingle();
  Mark = r.ReadString();
  QuestionCount = r.ReadInteger();
  WeightRight = r.ReadDouble();
  WeightTotal = r.ReadInteger();
  // Emptied first, so loading into a used object replaces its lines and doesn't append to them.
  QuestionResults_.clear();
  SectionResults_.clear();
  int32_t n = r.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    auto q = std::make_unique<TvkStudentQuestionResult>();
    r.ReadObject(*q);
    QuestionResults_.push_back(std::move(q));
  }
  n = r.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    auto s = std::make_unique<TvkStudentSectionResult>();
    r.ReadObject(*s);
    SectionResults_.push_back(std::move(s));
  }
  // Read into the policy object made by the constructor, so references obtained from Policy() stay
  // valid.
  r.ReadObject(*Policy_);
}

// Leaves the names, the test name and the date blank; Finish fills them in afterwards. The outcome
// must have a positive total weight unless the policy withholds all results.
std::unique_ptr<TvkStudentSessionResult> TvkStudentSessionResult::CreateSessionResult(
    TvkTest& test, const TvkTestProfile& profile, const TvkSessionOutcome& outcome) {
  const TvkStudentResultPolicy& p = profile.ResultPolicy();
  auto result = std::make_unique<TvkStudentSessionResult>();
  // Copied before the first return, so even a blank result carries the policy that explains why
  // its figures are missing.
  result->Policy_->Assign(p);
  if (!p.ResultsAvailable) return result;

  const int64_t total = outcome.TotalWeight();
  const double right = outcome.WeightRight();
  VELK_ASSERT_AT(total > 0, kUnit, 3921);
  result->QuestionCount = outcome.Count();
  // The scale is given a fraction, not a percentage: 7.5 right out of 10 is passed as 0.75.
  if (p.TotalMarkAvailable) result->Mark = profile.MarkScale().GetMark(float(right / double(total)));
  if (p.TotalWeightRightAvailable) {
    // BuildPlan refuses totals of 2^31 and above, so the total of a planned attempt fits in 32
    // bits unchanged.
    result->WeightTotal = int32_t(uint32_t(uint64_t(total)));
    result->WeightRight = right;
  }
  if (p.TotalPartRightAvailable) result->PartRight = float(right / double(total));
  if (!p.QuestionResultsAvailable && !p.SectionResultsAvailable) return result;

  std::vector<TvkSection*> sections;
  test.Section().CollectSections(sections, true);
  std::map<const TvkSection*, size_t> position;
  // Maps each section to its place in the collected order, so every question finds its section's
  // totals by lookup.
  for (size_t i = 0; i < sections.size(); ++i) position.emplace(sections[i], i);
  std::vector<std::unique_ptr<TvkStudentSectionResult>> places(sections.size());
  std::vector<size_t> placeOfQuestion;

  for (int i = 0; i < outcome.Count(); ++i) {
    const TvkSessionSlot& slot = outcome.Items(i);
    auto q = std::make_unique<TvkStudentQuestionResult>();
    VELK_ASSERT_AT(slot.RightAnswer != nullptr, kUnit, 3952);
    q->SetRightAnswer(slot.RightAnswer->Clone());
    VELK_ASSERT_AT(slot.EmptyAnswer != nullptr, kUnit, 3955);
    q->SetEmptyAnswer(slot.EmptyAnswer->Clone());
    if (slot.UserAnswer) q->SetUserAnswer(slot.UserAnswer->Clone());
    q->Weight = slot.Weight;
    q->PartRight = slot.Score;

    const TvkSection* section = test.Section().GetFlatQuestion(slot.QuestionIndex).Section();
    auto it = position.find(section);
    VELK_ASSERT_AT(it != position.end(), kUnit, 3971);
    auto& place = places[it->second];
    // Created at the section's first question; a place that is still null later means the section
    // had none in this attempt.
    if (!place) {
      place = std::make_unique<TvkStudentSectionResult>();
      place->Name = section->Name();
    }
    place->QuestionCount += 1;
    place->WeightTotal += q->Weight;
    // An unanswered question has a score of -1 and would subtract its weight. With weight 3 fully
    // right and weight 2 unanswered, the section gets 3 of 5, where adding the -1 would leave 1 of
    // 5.
    if (q->UserAnswer()) place->WeightRight += double(q->Weight) * double(q->PartRight);
    placeOfQuestion.push_back(it->second);
    result->QuestionResults_.push_back(std::move(q));
  }

  // Keep only sections with planned questions of their own, in depth-first order.
  std::vector<int32_t> lineOfPlace(places.size(), -1);
  for (size_t i = 0; i < places.size(); ++i) {
    if (!places[i]) continue;
    lineOfPlace[i] = int32_t(result->SectionResults_.size());
    result->SectionResults_.push_back(std::move(places[i]));
  }
  // Needs the finished line numbers, hence a second pass; placeOfQuestion runs parallel to
  // QuestionResults_.
  for (size_t i = 0; i < result->QuestionResults_.size(); ++i) {
    int32_t line = lineOfPlace[placeOfQuestion[i]];
    VELK_ASSERT_AT(line >= 0, kUnit, 3996);
    result->QuestionResults_[i]->SectionIndex = line;
  }
  for (auto& s : result->SectionResults_) {
    VELK_ASSERT_AT(s->WeightTotal > 0, kUnit, 4005);
    s->PartRight = float(s->WeightRight / double(s->WeightTotal));
  }

  if (p.QuestionResultsAvailable) {
    const bool weightsShown = profile.Configuration().WeightsAvailable;
    for (auto& q : result->QuestionResults_) {
      // A withheld score reads 0, the same as a wrong answer, so a reader has to consult the
      // policy to tell them apart.
      if (!p.QuestionPartRightAvailable) q->PartRight = 0;
      if (!p.QuestionRightAnswerAvailable) q->SetRightAnswer(nullptr);
      // The weight survives if either the result policy or the work configuration shows weights;
      // otherwise it is 1, the same substitute that the session hands out during the attempt.
      if (!p.QuestionWeightAvailable && !weightsShown) q->Weight = 1;
      // Without section lines the index would point into an emptied list, so it goes back to -1.
      if (!p.SectionResultsAvailable || !p.SectionQuestionsAvailable) q->SectionIndex = -1;
    }
  } else {
    result->QuestionResults_.clear();
  }
  if (p.SectionResultsAvailable) {
    for (auto& s : result->SectionResults_) {
      if (!p.SectionPartRightAvailable) s->PartRight = 0;
      if (!p.SectionWeightRightAvailable) {
        s->WeightRight = 0;
        s->WeightTotal = 0;
      }
      if (!p.SectionQuestionCountAvailable) s->QuestionCount = 0;
    }
  } else {
    result->SectionResults_.clear();
  }
  return result;
}

}  // namespace velk
