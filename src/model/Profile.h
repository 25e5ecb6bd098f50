// The test profile: how a test is administered (drawing, time limit, what the student sees, the
// mark scale, extra modifiers), and the older options record that archive headers still hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Labels.h"
#include "model/Question.h"
#include "tech/Bag.h"
#include "tech/Versioned.h"

namespace velk {

class TvkModifierList;

class TvkWorkConfiguration : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkWorkConfiguration)
 public:
  TvkWorkConfiguration();
  ~TvkWorkConfiguration() override;

  int32_t QuestionsPerSection() const { return QuestionsPerSection_; }
  // Negative values fail with "vkWorkConfiguration.SetQuestionsPerSection: Invalid argument: %d.".
  void SetQuestionsPerSection(int32_t value);
  int32_t TimeLimitMinutes() const { return TimeLimitMinutes_; }
  // Negative values fail with "vkWorkConfiguration.SetTimeLimitMinutes: Invalid argument: %d.".
  void SetTimeLimitMinutes(int32_t value);

  bool ShuffleQuestions = false;
  bool EditableAnswers = false;
  bool WeightsAvailable = false;
  bool InstantQuestionResults = false;
  bool InstantOverallPercent = false;
  bool ClientBrowsableQuestions = false;
  bool UseLabelExpression = false;
  TLabelExpression& LabelExpression() { return *LabelExpression_; }
  const TLabelExpression& LabelExpression() const { return *LabelExpression_; }

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

 private:
  int32_t QuestionsPerSection_ = 0;
  int32_t TimeLimitMinutes_ = 0;
  std::unique_ptr<TLabelExpression> LabelExpression_;
};

class TvkStudentResultPolicy : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkStudentResultPolicy)
 public:
  bool ResultsAvailable = false;
  bool TotalPartRightAvailable = false;
  bool TotalWeightRightAvailable = false;
  bool TotalMarkAvailable = false;
  bool QuestionResultsAvailable = false;
  bool QuestionPartRightAvailable = false;
  bool QuestionWeightAvailable = false;
  bool QuestionRightAnswerAvailable = false;
  bool SectionResultsAvailable = false;
  bool SectionPartRightAvailable = false;
  bool SectionWeightRightAvailable = false;
  bool SectionQuestionCountAvailable = false;
  bool SectionQuestionsAvailable = false;

  void Assign(const TvkStudentResultPolicy& source);
  void Reset();
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
};

struct TvkMarkItem {
  std::string Mark;
  float Bound = 0;
};

class TvkMarkScale : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TvkMarkScale)
 public:
  static constexpr int kMaxItems = 20;
  int ItemCount() const { return int(Items_.size()); }
  bool IsEmpty() const { return Items_.empty(); }
  const TvkMarkItem& Item(int index) const;
  const std::vector<TvkMarkItem>& Items() const { return Items_; }
  // Validates (at most 20 items, first bound 0, bounds not decreasing and not above 1; otherwise
  // "Ошибочная шкала оценивания." and the old items stay), stores and notifies.
  void SetItems(const std::vector<TvkMarkItem>& items);
  // The last item whose bound is not greater than share; -1 for an empty scale.
  int GetMarkIndex(float share) const;
  std::string GetMark(float share) const;

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

 private:
  std::vector<TvkMarkItem> Items_;
};

class TvkTestProfile : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkTestProfile)
 public:
  TvkTestProfile();
  ~TvkTestProfile() override;

  std::string Title;
  TvkWorkConfiguration& Configuration() { return *Configuration_; }
  const TvkWorkConfiguration& Configuration() const { return *Configuration_; }
  TvkModifierList& ModifierList() { return *ModifierList_; }
  const TvkModifierList& ModifierList() const { return *ModifierList_; }
  TvkStudentResultPolicy& ResultPolicy() { return *ResultPolicy_; }
  const TvkStudentResultPolicy& ResultPolicy() const { return *ResultPolicy_; }
  TvkMarkScale& MarkScale() { return *MarkScale_; }
  const TvkMarkScale& MarkScale() const { return *MarkScale_; }

  void Assign(const TvkTestProfile& source);
  void Reset();
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

 private:
  std::unique_ptr<TvkWorkConfiguration> Configuration_;
  std::unique_ptr<TvkModifierList> ModifierList_;
  std::unique_ptr<TvkStudentResultPolicy> ResultPolicy_;
  std::unique_ptr<TvkMarkScale> MarkScale_;
};

// A repository object holding several profiles.
class TvkTestProfileCollection : public TStoredObject {
  VELK_CLASS(TvkTestProfileCollection)
 public:
  TvkTestProfileCollection() = default;
  ~TvkTestProfileCollection() override;
  int ProfileCount() const { return int(Profiles_.size()); }
  TvkTestProfile& Profile(int index);
  void AddProfile(std::unique_ptr<TvkTestProfile> profile);

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

 private:
  std::vector<std::unique_ptr<TvkTestProfile>> Profiles_;
};

// The older administration settings of archive headers.
class TvkWorkOptions : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkWorkOptions)
 public:
  TvkWorkOptions();
  ~TvkWorkOptions() override;

  int32_t TimeLimitMinutes = 0;  // -1: no limit
  std::vector<uint64_t> Respondents, ExcludeRespondents, Instructors, ExcludeInstructors;
  int32_t SamplesPerSection = 0;  // -1: all
  bool StrictOrder = false, EditableAnswers = false, ShuffleQuestions = false, WeightsAvailable = false,
       TitlesAvailable = false, InstantMarks = false, InstantOverallMark = false, HideQuestionInfo = false,
       ClientFullScreen = false, ClientShowDiagram = false;
  TvkStudentResultPolicy& ResultPolicy() { return *ResultPolicy_; }
  const TvkStudentResultPolicy& ResultPolicy() const { return *ResultPolicy_; }

  // Resets the profile and carries these options into it.
  void ConvertToProfile(TvkTestProfile& profile) const;

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

 private:
  std::unique_ptr<TvkStudentResultPolicy> ResultPolicy_;
};

}  // namespace velk
