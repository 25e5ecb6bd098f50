// Sections and tests: a test is a tree of sections, each holding questions, sub-sections and
// modifiers. The flat question list numbers every question of a tree; the test gives each added
// question a unique code. The test stage is the snapshot of a running attempt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Modifiers.h"
#include "model/Question.h"
#include "tech/Bag.h"
#include "tech/Versioned.h"

namespace velk {

class TvkSection;

class ISectionListener {
 public:
  virtual void SectionAdded(TvkSection* section, TvkSection* to) = 0;
  virtual void QuestionAdded(TQuestion* question, TvkSection* to) = 0;

 protected:
  ~ISectionListener() = default;
};

class TvkSection : public TVersionedObjectEx, public ISectionListener, public IChangeListener, public IStorable {
  VELK_CLASS(TvkSection)
 public:
  TvkSection();
  ~TvkSection() override;

  // ISectionListener: passes the events of sub-sections on to this section's listeners.
  void SectionAdded(TvkSection* section, TvkSection* to) override;
  void QuestionAdded(TQuestion* question, TvkSection* to) override;
  // IChangeListener: a change of a child is a change of the section.
  void ObjectChanged(TObject* subject) override;

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  void AddQuestion(std::unique_ptr<TQuestion> question);
  void AddSection(std::unique_ptr<TvkSection> section);
  void AddSectionListener(ISectionListener* listener) { Listeners_.push_back(listener); }

  int QuestionCount() const { return int(Questions_.size()); }
  TQuestion& GetQuestion(int index) const;
  int SectionCount() const { return int(Sections_.size()); }
  TvkSection& GetSection(int index) const;
  int FlatQuestionCount();
  TQuestion& GetFlatQuestion(int index);
  int IndexOfFlatQuestion(const TQuestion* question);

  TvkSection* Parent() const { return Parent_; }
  const std::string& Name() const { return Name_; }
  void SetName(std::string_view name);
  // The name, or "<безымянный>" when it is empty.
  static std::string GetDisplayName(const std::string& name);
  // Appends this section (when asked) and every section below it, depth first, in list order.
  void CollectSections(std::vector<TvkSection*>& list, bool includeSelf);
  // Drops the flat list and tells the enclosing sections, which drop theirs in turn.
  void InvalidateFlatQuestions();

  TvkModifierList& Modifiers() const { return *Modifiers_; }
  TAspectController& StructureAspect() const { return *StructureAspect_; }

 private:
  class TStructureListener : public IChangeListener {
   public:
    explicit TStructureListener(TvkSection& owner) : Owner_(owner) {}
    void ObjectChanged(TObject*) override { Owner_.InvalidateFlatQuestions(); }

   private:
    TvkSection& Owner_;
  };

  const std::vector<TQuestion*>& FlatQuestions();

  TvkSection* Parent_ = nullptr;
  std::string Name_;
  std::vector<std::unique_ptr<TQuestion>> Questions_;
  std::vector<std::unique_ptr<TvkSection>> Sections_;
  std::unique_ptr<std::vector<TQuestion*>> FlatQuestions_;
  std::unique_ptr<TAspectController> StructureAspect_;
  std::unique_ptr<TvkModifierList> Modifiers_;
  std::vector<ISectionListener*> Listeners_;
  TStructureListener StructureListener_{*this};
};

class TvkTest : public TStoredObject, public ISectionListener, public IChangeListener {
  VELK_CLASS(TvkTest)
 public:
  TvkTest();
  ~TvkTest() override;

  void SectionAdded(TvkSection* section, TvkSection* to) override;
  void QuestionAdded(TQuestion* question, TvkSection* to) override;
  void ObjectChanged(TObject*) override { Changed(); }

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  TvkSection& Section() const { return *Section_; }
  int64_t LastUsedQuestionTag() const { return LastUsedQuestionTag_; }
  // For tools that restore a stored test from another form: the counter behind the codes.
  void SetLastUsedQuestionTag(int64_t value) {
    LastUsedQuestionTag_ = value;
    Changed();
  }
  int32_t LoadingCount() const { return LoadingCount_; }
  void AssignTag(TQuestion& question);

 private:
  void TagSection(TvkSection& section);
  std::unique_ptr<TvkSection> Section_;
  int64_t LastUsedQuestionTag_ = 0;
  int32_t LoadingCount_ = 0;
};

struct TQuestionInfo {
  enum : uint8_t { kAnswered = 1 };
  int32_t Weight = 1;
  uint8_t Flags = 0;
  float Result = -1.0f;
};

// Snapshot of a running attempt, filled by the session and kept current by the test window.
class TvkTestStage {
 public:
  int QuestionInfoCount() const { return int(QuestionInfos_.size()); }
  TQuestionInfo& GetQuestionInfo(int index) const;
  void AddQuestionInfo(std::unique_ptr<TQuestionInfo> info);
  void ClearQuestionInfos() { QuestionInfos_.clear(); }

  double TimeLeft = 0;  // days
  int32_t CurrentIndex = 0;
  bool EditableAnswers = false;
  double TimeLimit = -1.0;  // days; -1 = no limit
  float CurrentResult = -1.0f;
  bool Browsable = false;

 private:
  std::vector<std::unique_ptr<TQuestionInfo>> QuestionInfos_;
};

}  // namespace velk
