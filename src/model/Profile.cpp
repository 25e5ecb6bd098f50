/*
 * Holds the settings under which a test is given, checks them, and moves them to and from
 * versioned records. Save puts a format number before a class's own fields, and Load refuses a
 * newer number before it reads those fields. The reader is given no field names, so values are
 * matched by position alone and Save and Load must keep the same order. A profile owns its
 * configuration, modifiers, result policy and mark scale and stores them as nested objects. Older
 * option records are loaded by their own class and then turned into a profile through
 * ConvertToProfile.
 */
#include "model/Profile.h"

#include "model/Modifiers.h"
#include "tech/Errors.h"
#include "tech/Resources.h"

namespace velk {

namespace {
constexpr int kBadMarkScaleRes = 2003;  // "Ошибочная шкала оценивания."
}

// ---- TvkWorkConfiguration ----

VELK_IMPLEMENT_CLASS(TvkWorkConfiguration, TSolidInterfacedObject)

TvkWorkConfiguration::TvkWorkConfiguration() : LabelExpression_(std::make_unique<TLabelExpression>()) {}
TvkWorkConfiguration::~TvkWorkConfiguration() = default;

// Zero is accepted; ConvertToProfile passes it where the older options hold -1.
void TvkWorkConfiguration::SetQuestionsPerSection(int32_t value) {
  if (value < 0) Raise("vkWorkConfiguration.SetQuestionsPerSection: Invalid argument: %d.", value);
  QuestionsPerSection_ = value;
}

void TvkWorkConfiguration::SetTimeLimitMinutes(int32_t value) {
  if (value < 0) Raise("vkWorkConfiguration.SetTimeLimitMinutes: Invalid argument: %d.", value);
  TimeLimitMinutes_ = value;
}

void TvkWorkConfiguration::Save(TBagWriter& w) const {
  w.WriteFormat(3);
  w.WriteInteger(QuestionsPerSection_, "QuestionsPerSection");
  w.WriteInteger(TimeLimitMinutes_, "TimeLimitMinutes");
  w.WriteBoolean(ShuffleQuestions, "ShuffleQuestions");
  w.WriteBoolean(EditableAnswers, "EditableAnswers");
  w.WriteBoolean(WeightsAvailable, "WeightsAvailable");
  w.WriteBoolean(InstantQuestionResults, "InstantQuestionResults");
  w.WriteBoolean(InstantOverallPercent, "InstantOverallPercent");
  w.WriteBoolean(ClientBrowsableQuestions, "ClientBrowsableQuestions");
  w.WriteObject(*LabelExpression_, "LabelExpression");
  w.WriteBoolean(UseLabelExpression, "UseLabelExpression");
}

void TvkWorkConfiguration::Load(TBagReader& r) {
  uint16_t version = r.ReadFormat();
  CheckDataFormat(version <= 3);
  // The setters are used here so that a negative number in a record fails just as it does for a
  // caller.
  SetQuestionsPerSection(r.ReadInteger());
  SetTimeLimitMinutes(r.ReadInteger());
  ShuffleQuestions = r.ReadBoolean();
  EditableAnswers = r.ReadBoolean();
  WeightsAvailable = r.ReadBoolean();
  InstantQuestionResults = r.ReadBoolean();
  InstantOverallPercent = r.ReadBoolean();
  // Formats 2 and 3 go straight from InstantOverallPercent to ClientBrowsableQuestions. Without
  // this read, a format 1 record would put the old switch into ClientBrowsableQuestions and leave
  // its last value unread.
  if (version == 1) r.ReadBoolean();  // a switch of the first format, no longer used
  ClientBrowsableQuestions = r.ReadBoolean();
  if (version >= 3) {
    r.ReadObject(*LabelExpression_);
    UseLabelExpression = r.ReadBoolean();
  } else {
    // The object may still hold an expression from earlier use, so formats 1 and 2 have to clear
    // it explicitly.
    LabelExpression_->Reset();
    UseLabelExpression = false;
  }
}

// ---- TvkStudentResultPolicy ----

VELK_IMPLEMENT_CLASS(TvkStudentResultPolicy, TSolidInterfacedObject)

namespace {
// The thirteen switches in record order.
struct PolicyField {
  // A pointer to member lets one table drive both Save and Load; the key goes to the writer only.
  bool TvkStudentResultPolicy::*Field;
  const char* Key;
};
// The row order is the record layout. Moving, adding or removing a row changes how existing
// records are read, so it needs a new format number and a branch in Load.
constexpr PolicyField kPolicyFields[] = {
    {&TvkStudentResultPolicy::ResultsAvailable, "ResultsAvailable"},
    {&TvkStudentResultPolicy::TotalPartRightAvailable, "TotalPartRightAvailable"},
    {&TvkStudentResultPolicy::TotalWeightRightAvailable, "TotalWeightRightAvailable"},
    {&TvkStudentResultPolicy::TotalMarkAvailable, "TotalMarkAvailable"},
    {&TvkStudentResultPolicy::QuestionResultsAvailable, "QuestionResultsAvailable"},
    {&TvkStudentResultPolicy::QuestionPartRightAvailable, "QuestionPartRightAvailable"},
    {&TvkStudentResultPolicy::QuestionWeightAvailable, "QuestionWeightAvailable"},
    {&TvkStudentResultPolicy::QuestionRightAnswerAvailable, "QuestionRightAnswerAvailable"},
    {&TvkStudentResultPolicy::SectionResultsAvailable, "SectionResultsAvailable"},
    {&TvkStudentResultPolicy::SectionPartRightAvailable, "SectionPartRightAvailable"},
    {&TvkStudentResultPolicy::SectionWeightRightAvailable, "SectionWeightRightAvailable"},
    {&TvkStudentResultPolicy::SectionQuestionCountAvailable, "SectionQuestionCountAvailable"},
    {&TvkStudentResultPolicy::SectionQuestionsAvailable, "SectionQuestionsAvailable"},
};
}  // namespace

// Both objects must be of exactly the same class: the assertion compares class info by address, so
// a base or derived class does not pass.
void TvkStudentResultPolicy::Assign(const TvkStudentResultPolicy& source) {
  VELK_ASSERT(&source.ClassInfo() == &ClassInfo());
  CopyStoredObject(source, *this);
}

// Copies a newly built object over this one, so the defaults live only in the field initializers;
// here each switch becomes false.
void TvkStudentResultPolicy::Reset() {
  TvkStudentResultPolicy fresh;
  Assign(fresh);
}

void TvkStudentResultPolicy::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  for (const auto& f : kPolicyFields) w.WriteBoolean(this->*f.Field, f.Key);
}

void TvkStudentResultPolicy::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  for (const auto& f : kPolicyFields) this->*f.Field = r.ReadBoolean();
}

// ---- TvkMarkScale ----

VELK_IMPLEMENT_CLASS(TvkMarkScale, TVersionedObjectEx)

const TvkMarkItem& TvkMarkScale::Item(int index) const {
  if (index < 0 || index >= ItemCount()) Raise("Bad mark index %d (count = %d).", index, ItemCount());
  return Items_[size_t(index)];
}

// The checks finish before Items_ is touched. Bounds 0, 0.5, 0.8 pass, while 0, 0.8, 0.5 fail at
// the third item because 0.5 is below 0.8. An empty list is valid, and Changed is called even when
// the new list equals the old one.
void TvkMarkScale::SetItems(const std::vector<TvkMarkItem>& items) {
  bool ok = items.size() <= size_t(kMaxItems);
  if (ok && !items.empty()) {
    // The first bound must be exactly 0 so that the lowest mark covers shares from 0 upwards;
    // GetMarkIndex relies on this and does not test item 0.
    ok = items[0].Bound == 0.0f;
    // NaN bounds fail the comparisons below and are refused with the rest.
    for (size_t i = 1; ok && i < items.size(); ++i)
      ok = items[i].Bound >= items[i - 1].Bound && items[i].Bound <= 1.0f;
  }
  if (!ok) throw EVelkError(LoadResString(kBadMarkScaleRes));
  Items_ = items;
  Changed();
}

// Item 0 is the fallback, so the scan starts at 1 and stops at the first bound above the share.
// With bounds 0, 0.5, 0.8, a share of 0.6 stops at i = 2 and gives 1; a share of exactly 0.5 also
// gives 1. Among equal bounds the last item wins.
int TvkMarkScale::GetMarkIndex(float share) const {
  if (Items_.empty()) return -1;
  int i = 1;
  while (i < ItemCount() && !(Items_[size_t(i)].Bound > share)) ++i;
  return i - 1;
}

// An empty scale gives an empty string, as GetMarkIndex then returns -1.
std::string TvkMarkScale::GetMark(float share) const {
  int i = GetMarkIndex(share);
  return i < 0 ? std::string() : Items_[size_t(i)].Mark;
}

void TvkMarkScale::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  // The count comes first because Load needs it to know how many pairs of mark and bound follow.
  w.WriteInteger(int32_t(Items_.size()), "ItemCount");
  for (size_t i = 0; i < Items_.size(); ++i) {
    w.WriteString(Items_[i].Mark, Format("Marks[%d]", i));
    w.WriteSingle(Items_[i].Bound, Format("Bounds[%d]", i));
  }
}

void TvkMarkScale::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  int32_t n = r.ReadInteger();
  // More than the maximum is refused by SetItems; reading stops early so a huge count costs nothing.
  if (n < 0 || n > kMaxItems) throw EVelkError(LoadResString(kBadMarkScaleRes));
  // Items are gathered in a local list, so a failed read leaves the current scale unchanged.
  // SetItems then applies the same bound checks as for a caller and notifies once.
  std::vector<TvkMarkItem> items;
  for (int32_t i = 0; i < n; ++i) {
    TvkMarkItem it;
    it.Mark = r.ReadString();
    it.Bound = r.ReadSingle();
    items.push_back(std::move(it));
  }
  SetItems(items);
}

// ---- TvkTestProfile ----

VELK_IMPLEMENT_CLASS(TvkTestProfile, TSolidInterfacedObject)

TvkTestProfile::TvkTestProfile()
    : Configuration_(std::make_unique<TvkWorkConfiguration>()),
      ModifierList_(std::make_unique<TvkModifierList>()),
      ResultPolicy_(std::make_unique<TvkStudentResultPolicy>()),
      MarkScale_(std::make_unique<TvkMarkScale>()) {}

// Defined here because the header only forward-declares TvkModifierList, and unique_ptr needs the
// complete type to delete it.
TvkTestProfile::~TvkTestProfile() = default;

void TvkTestProfile::Assign(const TvkTestProfile& source) {
  VELK_ASSERT(&source.ClassInfo() == &ClassInfo());
  CopyStoredObject(source, *this);
}

// The four parts are created in the constructor and no method replaces the pointers, so references
// obtained from the accessors stay valid across Reset and Assign.
void TvkTestProfile::Reset() {
  TvkTestProfile fresh;
  Assign(fresh);
}

void TvkTestProfile::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  w.WriteString(Title, "Title");
  w.WriteObject(*Configuration_, "Configuration");
  w.WriteObject(*ModifierList_, "ModifierList");
  w.WriteObject(*ResultPolicy_, "ResultPolicy");
  w.WriteObject(*MarkScale_, "MarkScale");
}

// Title is read directly, and the parts are then filled in place. The format number here covers
// only this list of parts; the configuration, for example, is at format 3 while the profile is at
// 1.
void TvkTestProfile::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  Title = r.ReadString();
  r.ReadObject(*Configuration_);
  r.ReadObject(*ModifierList_);
  r.ReadObject(*ResultPolicy_);
  r.ReadObject(*MarkScale_);
}

// ---- TvkTestProfileCollection ----

VELK_IMPLEMENT_CLASS(TvkTestProfileCollection, TStoredObject)

TvkTestProfileCollection::~TvkTestProfileCollection() = default;

TvkTestProfile& TvkTestProfileCollection::Profile(int index) {
  if (index < 0 || index >= ProfileCount())
    Raise("Bad profile index %d (count = %d).", index, ProfileCount());
  return *Profiles_[size_t(index)];
}

// Takes ownership. The pointer must not be null, since Profile and Save dereference the entries
// without a check.
void TvkTestProfileCollection::AddProfile(std::unique_ptr<TvkTestProfile> profile) {
  Profiles_.push_back(std::move(profile));
  Changed();
}

// The base class writes its own format number first, so the record opens with two: one for
// TStoredObject and one for this class.
void TvkTestProfileCollection::Save(TBagWriter& w) const {
  TStoredObject::Save(w);
  w.WriteFormat(1);
  w.WriteInteger(int32_t(Profiles_.size()), "ProfileCount");
  for (size_t i = 0; i < Profiles_.size(); ++i) w.WriteObject(*Profiles_[i], Format("Profiles[%d]", i));
}

void TvkTestProfileCollection::Load(TBagReader& r) {
  TStoredObject::Load(r);
  CheckDataFormat(r.ReadFormat() <= 1);
  // Destroys the old profiles, so references returned earlier by Profile become invalid.
  Profiles_.clear();
  int32_t n = r.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    auto p = std::make_unique<TvkTestProfile>();
    r.ReadObject(*p);
    Profiles_.push_back(std::move(p));
  }
  Changed();
}

// ---- TvkWorkOptions ----

VELK_IMPLEMENT_CLASS(TvkWorkOptions, TSolidInterfacedObject)

TvkWorkOptions::TvkWorkOptions() : ResultPolicy_(std::make_unique<TvkStudentResultPolicy>()) {}
TvkWorkOptions::~TvkWorkOptions() = default;

// Reset comes first, so title, modifiers and mark scale end up at their defaults. The respondent
// and instructor lists, StrictOrder, HideQuestionInfo, ClientFullScreen and ClientShowDiagram are
// not carried over.
void TvkWorkOptions::ConvertToProfile(TvkTestProfile& profile) const {
  profile.Reset();
  profile.ResultPolicy().Assign(*ResultPolicy_);
  TvkWorkConfiguration& c = profile.Configuration();
  // The configuration setters refuse negative values, so the old marker -1 has to become 0 first:
  // -1 gives 0, 45 stays 45, and -5 fails in the setter. The next line does the same for the
  // question count.
  c.SetTimeLimitMinutes(TimeLimitMinutes == -1 ? 0 : TimeLimitMinutes);
  c.SetQuestionsPerSection(SamplesPerSection == -1 ? 0 : SamplesPerSection);
  c.EditableAnswers = EditableAnswers;
  c.ShuffleQuestions = ShuffleQuestions;
  c.WeightsAvailable = WeightsAvailable;
  c.ClientBrowsableQuestions = TitlesAvailable;
  c.InstantQuestionResults = InstantMarks;
  c.InstantOverallPercent = InstantOverallMark;
}

void TvkWorkOptions::Save(TBagWriter& w) const {
  w.WriteFormat(2);
  w.WriteInteger(TimeLimitMinutes, "TimeLimitMinutes");
  w.WriteSIDs(Respondents, "Respondents");
  w.WriteSIDs(ExcludeRespondents, "ExcludeRespondents");
  w.WriteSIDs(Instructors, "Instructors");
  w.WriteSIDs(ExcludeInstructors, "ExcludeInstructors");
  w.WriteInteger(SamplesPerSection, "SamplesPerSection");
  w.WriteBoolean(StrictOrder, "StrictOrder");
  w.WriteBoolean(EditableAnswers, "EditableAnswers");
  w.WriteBoolean(ShuffleQuestions, "ShuffleQuestions");
  w.WriteBoolean(WeightsAvailable, "WeightsAvailable");
  w.WriteBoolean(TitlesAvailable, "TitlesAvailable");
  w.WriteBoolean(InstantMarks, "InstantMarks");
  w.WriteBoolean(InstantOverallMark, "InstantOverallMark");
  w.WriteBoolean(HideQuestionInfo, "HideQuestionInfo");
  w.WriteBoolean(ClientFullScreen, "ClientFullScreen");
  w.WriteBoolean(ClientShowDiagram, "ClientShowDiagram");
  w.WriteObject(*ResultPolicy_, "ResultPolicy");
}

void TvkWorkOptions::Load(TBagReader& r) {
  uint16_t version = r.ReadFormat();
  CheckDataFormat(version <= 2);
  // Stored without a range check, which lets the marker -1 survive loading.
  TimeLimitMinutes = r.ReadInteger();
  Respondents = r.ReadSIDs();
  ExcludeRespondents = r.ReadSIDs();
  Instructors = r.ReadSIDs();
  ExcludeInstructors = r.ReadSIDs();
  SamplesPerSection = r.ReadInteger();
  // The pointers follow the order in which Save writes the ten switches; change both together.
  for (bool* b : {&StrictOrder, &EditableAnswers, &ShuffleQuestions, &WeightsAvailable, &TitlesAvailable,
                  &InstantMarks, &InstantOverallMark, &HideQuestionInfo, &ClientFullScreen, &ClientShowDiagram})
    *b = r.ReadBoolean();
  // Format 1 ends before the policy, so its switches are set to false instead of keeping values
  // from earlier use.
  if (version >= 2)
    r.ReadObject(*ResultPolicy_);
  else
    ResultPolicy_->Reset();
}

}  // namespace velk
