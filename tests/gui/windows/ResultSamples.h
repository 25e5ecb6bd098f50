// Samples for the results window's tests and pictures: a small question type whose answer is one
// text, with a viewer that shows the question and that text; session results built to order; and
// a whole attempt of choice questions run through the local session.
#pragma once

#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "gui/viewers/QuestionForm.h"
#include "model/Profile.h"
#include "model/Question.h"
#include "session/Results.h"

namespace velk::testing {

class TRvState : public TQuestionState {
  VELK_CLASS(TRvState)
 public:
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  const std::string& Text() const { return Text_; }
  void SetText(std::string text);

 private:
  std::string Text_;
};

// Right when the answer's text equals the question's.
class TRvQuestion : public TPaperQuestion {
  VELK_CLASS(TRvQuestion)
 public:
  TRvQuestion() : TPaperQuestion(StaticClassInfo(), TRvState::StaticClassInfo()) {}
  bool IsStateCompatible(const TQuestionState& state) const override {
    return dynamic_cast<const TRvState*>(&state) != nullptr;
  }
  float Evaluate(const TQuestionState& state) const override;
  void Clear() override;
  TRvState& RvState() { return static_cast<TRvState&>(State()); }

 protected:
  explicit TRvQuestion(const TClassInfo& cls) : TPaperQuestion(cls, TRvState::StaticClassInfo()) {}
};

// A question whose class names a viewer that does not exist.
class TRvOrphanQuestion : public TRvQuestion {
  VELK_CLASS(TRvOrphanQuestion)
 public:
  TRvOrphanQuestion() : TRvQuestion(StaticClassInfo()) {}
};

// Shows the question's text and, below it, the text of its answer state.
class TRvQuestionForm : public TPaperQuestionForm {
  VELK_CLASS(TRvQuestionForm)
 public:
  void CreateViewer(TQuestion& question) override;
  void AfterShow() override;
  QLabel* Answer = nullptr;
  // When set, AfterShow fails with this message (Windows-1251).
  static std::string FailAfterShow;
};

void RegisterReviewClasses();

// A policy with every switch on.
TvkStudentResultPolicy FullPolicy();

struct TSampleQuestion {
  int32_t Weight = 1;
  int32_t Section = 0;  // index into the section names; -1: none
  float Score = -1.0f;  // -1: not answered
};

// A result under the policy: sections of the given names (figures from their questions), one
// question result per sample with the states "empty", "user N" (when answered) and "right N" (when
// the policy shows right answers), N counted from 1. Overall figures from all samples.
std::unique_ptr<TvkStudentSessionResult> SampleResult(const TvkStudentResultPolicy& policy,
                                                      const std::vector<std::string>& sections,
                                                      const std::vector<TSampleQuestion>& questions);
// Questions "Вопрос N" for the samples, in order.
std::vector<std::unique_ptr<TQuestion>> SampleQuestions(size_t count);

// A whole attempt of choice questions in two sections and a subsection, answered partly right,
// finished under the policy: the result the session made and the window's questions.
struct TChoiceAttempt {
  std::unique_ptr<TvkStudentSessionResult> Result;
  std::vector<std::unique_ptr<TQuestion>> Questions;
};
TChoiceAttempt RunChoiceAttempt(const TvkStudentResultPolicy& policy);

}  // namespace velk::testing
