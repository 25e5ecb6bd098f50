// The choice question: a question text followed by an ordered list of answer options (each a paper
// of its own); the student selects one option (single choice) or any number of them. The right
// answer is the set of option indexes the author marked. Also the modifiers that concern choice
// questions and the alterants they record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Modifiers.h"
#include "model/Question.h"
#include "paper/Paper.h"
#include "tech/Bag.h"
#include "tech/Versioned.h"

namespace velk {

class TTestQuestion;

// Option flags.
constexpr uint16_t kFixedPositionFlag = 1;           // shuffling never moves the option
constexpr uint16_t kNoCorrectAnswerOptionFlag = 2;   // the "no right answer among these" option

// The student's selection, or the question's right answer: option indexes, strictly ascending.
class TTestQuestionState : public TQuestionState {
  VELK_CLASS(TTestQuestionState)
 public:
  TTestQuestionState() = default;
  void Save(TBagWriter& writer) const override;
  // Fails with "TestQuestionState.LoadDataInternal: Invalid input." on a value that is not
  // greater than the previous one (the values read so far stay).
  void Load(TBagReader& reader) override;

  int AnswerCount() const { return int(Answers_.size()); }
  // The i-th selected index; fails with "TestQuestionState: Bad answer index %d (count=%d).".
  int32_t Answers(int i) const;
  const std::vector<int32_t>& AnswerList() const { return Answers_; }
  bool IsAnswerSelected(int32_t index) const;
  void SelectAnswer(int32_t index);
  // Adds every absent index of the list; one change notification.
  void SelectAnswers(const std::vector<int32_t>& list);
  void UnselectAnswer(int32_t index);
  void ClearAnswers();
  // An option at index left its list: index is unselected and every greater index moves down.
  void RemoveOptionIndex(int32_t index);

 private:
  std::vector<int32_t> Answers_;
};

// One answer option. Created through its question (TTestQuestion::AddAnswer), which owns it.
class TTestAnswer : public TSolidInterfacedObject, public IStorable, public IChangeListener {
  VELK_CLASS(TTestAnswer)
 public:
  ~TTestAnswer() override;
  TTestAnswer(const TTestAnswer&) = delete;
  TTestAnswer& operator=(const TTestAnswer&) = delete;

  // A change of the option's paper is a change of the question.
  void ObjectChanged(TObject* subject) override;
  void Save(TBagWriter& writer) const override;
  // Versions 0 and 1 carry one more string after the flags, which is skipped.
  void Load(TBagReader& reader) override;

  TTestQuestion& Question() const { return *Question_; }
  TPaper& Paper() const { return *Paper_; }
  uint16_t Flags() const { return Flags_; }
  // Stores and calls the question's Changed when different. Bits other than the two known ones are
  // kept as they are.
  void SetFlags(uint16_t value);
  bool FixedPosition() const { return (Flags_ & kFixedPositionFlag) != 0; }
  bool NoCorrectAnswerOption() const { return (Flags_ & kNoCorrectAnswerOptionFlag) != 0; }
  // Position in the question's list.
  int Index() const;

 private:
  friend class TTestQuestion;
  explicit TTestAnswer(TTestQuestion& question);
  TTestQuestion* Question_;
  std::unique_ptr<TPaper> Paper_;
  uint16_t Flags_ = 0;
};

class TTestQuestion : public TPaperQuestion {
  VELK_CLASS(TTestQuestion)
 public:
  TTestQuestion();
  ~TTestQuestion() override;

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  // The automatic single-choice hint: exactly one right option and multiple choice shown ->
  // a single-choice alterant with value true.
  void AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
  // A TTestQuestionState whose indexes all lie within the options.
  bool IsStateCompatible(const TQuestionState& state) const override;
  float Evaluate(const TQuestionState& state) const override;
  // Also empties the right answer and sets every option's flags to 0.
  void Clear() override;
  void DiscardSources() override;

  TTestQuestionState& RightAnswer() { return static_cast<TTestQuestionState&>(State()); }
  const TTestQuestionState& RightAnswer() const { return static_cast<const TTestQuestionState&>(State()); }

  bool SingleChoice() const { return SingleChoice_; }
  void SetSingleChoice(bool value);

  int AnswerCount() const { return int(Answers_.size()); }
  // Fails with "Bad answer index %d (count=%d).".
  TTestAnswer& Answers(int index) const;
  // A new option with an empty paper, appended last.
  TTestAnswer& AddAnswer();
  // Removes and frees the option at index; the right answer follows (the index is unselected, the
  // greater ones move down).
  void RemoveAnswer(int index);

  int CountAnswersWithFlags(uint16_t mask, uint16_t value) const;
  int FindAnswerWithFlags(uint16_t mask, uint16_t value) const;
  bool HasAnswerWithFlags(uint16_t mask, uint16_t value) const { return FindAnswerWithFlags(mask, value) != -1; }

  // p orders the options that are not fixed: the c-th movable position receives the p[c]-th
  // movable option. p must be a permutation of 0..k-1 with k the number of movable options
  // (internal error otherwise, before anything changes). The right answer follows the options.
  void ApplyAnswerPermutation(const std::vector<int32_t>& p);
  // Appends the fixed "no right answer" option with its standard text; it is never right.
  void AddNoCorrectAnswerOption();

 private:
  friend class TTestAnswer;
  bool SingleChoice_ = false;
  std::vector<std::unique_ptr<TTestAnswer>> Answers_;
};

// ---- modifiers ----

// Shuffles the options that are not fixed.
class TvkmodShuffle : public TvkModifier {
  VELK_CLASS(TvkmodShuffle)
 public:
  TvkmodShuffle() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
};

// Adds the "no right answer" option unless the question has one.
class TvkmodNoCorrectAnswer : public TvkModifier {
  VELK_CLASS(TvkmodNoCorrectAnswer)
 public:
  TvkmodNoCorrectAnswer() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
};

// Shows a single-choice question as multiple choice (so the number of right options is not told).
class TvkmodNoSingleChoiceHint : public TvkModifier {
  VELK_CLASS(TvkmodNoSingleChoiceHint)
 public:
  TvkmodNoSingleChoiceHint() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
};

// Gives the "no right answer" option another content.
class TvkmodSetNoCorrectAnswerContent : public TvkModifier, public IChangeListener {
  VELK_CLASS(TvkmodSetNoCorrectAnswerContent)
 public:
  TvkmodSetNoCorrectAnswerContent();
  ~TvkmodSetNoCorrectAnswerContent() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
  void DiscardSources() override;
  TPaper& Content() const { return *Content_; }

 private:
  std::unique_ptr<TPaper> Content_;
};

// ---- alterants ----

class TvkaltShuffle : public TvkAlterant {
  VELK_CLASS(TvkaltShuffle)
 public:
  TvkaltShuffle() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
  const std::vector<int32_t>& Permutation() const { return P_; }
  void SetPermutation(std::vector<int32_t> p);

 private:
  std::vector<int32_t> P_;
};

class TvkaltNoCorrectAnswer : public TvkAlterant {
  VELK_CLASS(TvkaltNoCorrectAnswer)
 public:
  TvkaltNoCorrectAnswer() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
};

class TvkaltSingleChoice : public TvkAlterant {
  VELK_CLASS(TvkaltSingleChoice)
 public:
  TvkaltSingleChoice() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
  bool SingleChoice() const { return SingleChoice_; }
  void SetSingleChoice(bool value);

 private:
  bool SingleChoice_ = false;
};

class TvkaltSetTestAnswerContent : public TvkAlterant, public IChangeListener {
  VELK_CLASS(TvkaltSetTestAnswerContent)
 public:
  TvkaltSetTestAnswerContent();
  ~TvkaltSetTestAnswerContent() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
  int32_t AnswerIndex() const { return AnswerIndex_; }
  void SetAnswerIndex(int32_t value);
  TPaper& Content() const { return *Content_; }

 private:
  int32_t AnswerIndex_ = -1;
  std::unique_ptr<TPaper> Content_;
};

}  // namespace velk
