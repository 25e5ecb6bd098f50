// The result of an attempt: overall figures, the mark, one line per question and per section, each
// figure present only as far as the profile's result policy allows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Profile.h"
#include "tech/Bag.h"
#include "tech/Versioned.h"

namespace velk {

class TQuestionState;
class TvkTest;
class TvkSessionOutcome;

// One section's line in the result. The figures cover the questions placed directly in that
// section; those of its subsections are counted on their own lines.
class TvkStudentSectionResult : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkStudentSectionResult)
 public:
  std::string Name;
  // WeightRight divided by WeightTotal, or 0 when the policy withholds it.
  float PartRight = 0;
  int32_t QuestionCount = 0;
  double WeightRight = 0;
  // Becomes 0 together with WeightRight when withheld, so check it before dividing by it.
  int32_t WeightTotal = 0;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
};

class TvkStudentQuestionResult : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkStudentQuestionResult)
 public:
  TvkStudentQuestionResult();
  ~TvkStudentQuestionResult() override;
  int32_t Weight = 0;
  // -1 marks a question without an answer; 0 means nothing right or a withheld score.
  float PartRight = -1.0f;
  // Index for SectionResult() of the owning session result, or -1 when there is no section line to
  // refer to.
  int32_t SectionIndex = -1;
  TQuestionState* EmptyAnswer() const { return EmptyAnswer_.get(); }
  TQuestionState* UserAnswer() const { return UserAnswer_.get(); }
  TQuestionState* RightAnswer() const { return RightAnswer_.get(); }
  // The setters take ownership and delete the former state; passing null removes it, which is how
  // a right answer is withheld. Saving requires an empty answer to be set.
  void SetEmptyAnswer(std::unique_ptr<TQuestionState> s) { EmptyAnswer_ = std::move(s); }
  void SetUserAnswer(std::unique_ptr<TQuestionState> s) { UserAnswer_ = std::move(s); }
  void SetRightAnswer(std::unique_ptr<TQuestionState> s) { RightAnswer_ = std::move(s); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

 private:
  std::unique_ptr<TQuestionState> EmptyAnswer_, UserAnswer_, RightAnswer_;
};

class TvkStudentSessionResult : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkStudentSessionResult)
 public:
  TvkStudentSessionResult();
  ~TvkStudentSessionResult() override;

  std::string LastName, FirstName, MiddleName, GroupName, TestName;
  // Days since 1899-12-30 with the time of day as the fraction, as CurrentDateTime returns them.
  double RegDate = 0;
  float PartRight = 0;
  std::string Mark;
  // Taken from the outcome, so it can be above QuestionResultCount() when the question lines are
  // withheld.
  int32_t QuestionCount = 0;
  double WeightRight = 0;
  int32_t WeightTotal = 0;

  int QuestionResultCount() const { return int(QuestionResults_.size()); }
  // The reference belongs to this object and dangles once the list is cleared or loaded again; an
  // index out of range raises an error.
  TvkStudentQuestionResult& QuestionResult(int index) const;
  void AddQuestionResult(std::unique_ptr<TvkStudentQuestionResult> r) { QuestionResults_.push_back(std::move(r)); }
  void ClearQuestionResults() { QuestionResults_.clear(); }
  int SectionResultCount() const { return int(SectionResults_.size()); }
  TvkStudentSectionResult& SectionResult(int index) const;
  void AddSectionResult(std::unique_ptr<TvkStudentSectionResult> r) { SectionResults_.push_back(std::move(r)); }
  void ClearSectionResults() { SectionResults_.clear(); }
  TvkStudentResultPolicy& Policy() const { return *Policy_; }

  void Assign(const TvkStudentSessionResult& source);
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  static std::unique_ptr<TvkStudentSessionResult> CreateSessionResult(TvkTest& test, const TvkTestProfile& profile,
                                                                       const TvkSessionOutcome& outcome);

 private:
  std::vector<std::unique_ptr<TvkStudentQuestionResult>> QuestionResults_;
  std::vector<std::unique_ptr<TvkStudentSectionResult>> SectionResults_;
  // Created in the constructor and afterwards only changed in place, so Policy(), Save and Load
  // dereference it without a null check.
  std::unique_ptr<TvkStudentResultPolicy> Policy_;
};

}  // namespace velk
