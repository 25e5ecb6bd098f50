// The typed-answer question: the student types a short text, which is scored by the first of the
// author's answer patterns that matches it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/Modifiers.h"
#include "model/Question.h"
#include "questions/TextPatterns.h"

namespace velk {

// The typed text (in a student's state) or the text shown as the right answer (in the question's).
class TSimpleQuestionState : public TQuestionState {
  VELK_CLASS(TSimpleQuestionState)
 public:
  TSimpleQuestionState() = default;
  void Save(TBagWriter& writer) const override;
  // Through SetAnswer: a stored answer that it refuses fails the load.
  void Load(TBagReader& reader) override;
  const std::string& Answer() const { return Answer_; }
  // At most MaxAnswerLength characters, none of them the character with code 0.
  void SetAnswer(std::string_view value);

 private:
  std::string Answer_;
};

class TSimpleQuestion : public TPaperQuestion {
  VELK_CLASS(TSimpleQuestion)
 public:
  TSimpleQuestion();
  ~TSimpleQuestion() override;

  static constexpr int MaxAnswerLength() { return 200; }

  void Save(TBagWriter& writer) const override;
  // Records of versions 0 and 1 hold no pattern: the shown right answer becomes one basic pattern
  // with the default options, and the evaluation model (if any) becomes the lax one.
  void Load(TBagReader& reader) override;
  // Question text, then the shown right answer, then the patterns.
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  // Every planned copy shows its first pattern's text as the right answer.
  void AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
  bool IsStateCompatible(const TQuestionState& state) const override;
  float Evaluate(const TQuestionState& state) const override;
  // Also removes the patterns and the shown right answer.
  void Clear() override;
  // One basic pattern with the default options.
  void SetDefaultContent() override;

  TCompositeTextPattern& RightAnswer() const { return *RightAnswer_; }
  TSimpleQuestionState& AnswerState() { return static_cast<TSimpleQuestionState&>(State()); }
  const TSimpleQuestionState& AnswerState() const { return static_cast<const TSimpleQuestionState&>(State()); }

 private:
  std::unique_ptr<TCompositeTextPattern> RightAnswer_;
};

// Sets the copy's shown right answer to the text of its first pattern.
class TvkaltSpawnSimpleQuestion : public TvkAlterant {
  VELK_CLASS(TvkaltSpawnSimpleQuestion)
 public:
  TvkaltSpawnSimpleQuestion() = default;
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
};

}  // namespace velk
