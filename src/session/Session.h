// The session between the test-taking window and the test model. The window talks only to the
// abstract connector; the local connector keeps the whole attempt in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/Plan.h"

namespace velk {

class TQuestion;
class TQuestionState;
class TvkTest;
class TvkTestProfile;
class TvkTestStage;
class TvkStudentSessionResult;

// What finishing an attempt does outside the model; the program supplies both.
class IExitCodeSink {
 public:
  virtual ~IExitCodeSink() = default;
  virtual void SetExitCode(int code) = 0;
};
class IResultsPresenter {
 public:
  virtual ~IResultsPresenter() = default;
  // Opens the results window with a copy of the result and the window's question list.
  virtual void ShowResults(const TvkStudentSessionResult& result,
                           const std::vector<std::unique_ptr<TQuestion>>& questions, bool showProductLabel,
                           bool standaloneRun) = 0;
};
// Process-wide hooks (not owned). Without a sink the code is kept for ProcessExitCode().
void SetExitCodeSink(IExitCodeSink* sink);
void SetResultsPresenter(IResultsPresenter* presenter);
IResultsPresenter* ResultsPresenter();
// The exit code the process should end with: 0 until an attempt sets it.
int ProcessExitCode();
void SetProcessExitCode(int code);

// For the guard's lifetime: the given exit-code sink (nullptr: none); afterwards the sink and the
// exit code that were there before, whatever was set meanwhile (also when a test fails half-way).
class TExitCodeOverride {
 public:
  explicit TExitCodeOverride(IExitCodeSink* sink = nullptr);
  ~TExitCodeOverride();
  TExitCodeOverride(const TExitCodeOverride&) = delete;
  TExitCodeOverride& operator=(const TExitCodeOverride&) = delete;

 private:
  IExitCodeSink* PreviousSink_;
  int PreviousCode_;
};

// For the guard's lifetime: the given results presenter (nullptr: none); the one before after.
class TResultsPresenterOverride {
 public:
  explicit TResultsPresenterOverride(IResultsPresenter* presenter) : Previous_(ResultsPresenter()) {
    SetResultsPresenter(presenter);
  }
  ~TResultsPresenterOverride() { SetResultsPresenter(Previous_); }
  TResultsPresenterOverride(const TResultsPresenterOverride&) = delete;
  TResultsPresenterOverride& operator=(const TResultsPresenterOverride&) = delete;

 private:
  IResultsPresenter* Previous_;
};

// Current local date-time as days since 1899-12-30.
double CurrentDateTime();
// Rounds to the nearest integer, halves to the even neighbour.
int64_t RoundHalfEven(double x);

class TvkTestSessionConnector {
 public:
  virtual ~TvkTestSessionConnector() = default;
  // (sender, planned index, score, overall result, time left in days; below -1: unchanged)
  std::function<void(TvkTestSessionConnector*, int32_t, float, float, double)> OnAnswerEvaluated;
  std::function<void(TvkTestSessionConnector*, const std::string&)> OnMessage;

  virtual void InitializeStage(TvkTestStage& stage) = 0;
  virtual void GetQuestions(std::vector<std::unique_ptr<TQuestion>>& list) = 0;
  virtual void Finish(bool showResults, const std::vector<std::unique_ptr<TQuestion>>& questions,
                      bool& closeApplication) = 0;
  virtual void SubmitAnswer(int32_t index, const TQuestionState& state) = 0;
  virtual int GetUnsavedAnswerCount() = 0;
  virtual bool IsAnswerUnsaved(int32_t index) = 0;
  virtual void GetUserName(std::string& name) = 0;
  virtual bool ConfirmTimeout() = 0;
};

struct TvkEvaluatedAnswer {
  std::unique_ptr<TQuestionState> State;
  float Score = 0;
};

struct TvkSessionSlot {
  float Score = -1.0f;
  std::unique_ptr<TQuestionState> UserAnswer;
  std::unique_ptr<TQuestionState> EmptyAnswer;
  std::unique_ptr<TQuestionState> RightAnswer;
  int32_t Weight = 0;
  int32_t QuestionIndex = 0;
};

class TvkSessionOutcome {
 public:
  int Count() const { return int(Slots_.size()); }
  TvkSessionSlot& Items(int index) const;
  void Add(std::unique_ptr<TvkSessionSlot> slot) { Slots_.push_back(std::move(slot)); }
  double WeightRight() const;
  int64_t TotalWeight() const;

 private:
  std::vector<std::unique_ptr<TvkSessionSlot>> Slots_;
};

class TvkLocalTestSessionConnector : public TvkTestSessionConnector {
 public:
  // Takes the test and the profile and builds the plan (its errors pass on).
  TvkLocalTestSessionConnector(std::unique_ptr<TvkTest> test, std::unique_ptr<TvkTestProfile> profile,
                               bool standaloneRun, std::string lastName = {}, std::string firstName = {},
                               std::string middleName = {}, std::string userName = {}, std::string groupName = {},
                               bool showProductLabel = false);
  ~TvkLocalTestSessionConnector() override;

  void InitializeStage(TvkTestStage& stage) override;
  void GetQuestions(std::vector<std::unique_ptr<TQuestion>>& list) override;
  void Finish(bool showResults, const std::vector<std::unique_ptr<TQuestion>>& questions,
              bool& closeApplication) override;
  void SubmitAnswer(int32_t index, const TQuestionState& state) override;
  int GetUnsavedAnswerCount() override { return 0; }
  bool IsAnswerUnsaved(int32_t) override { return false; }
  void GetUserName(std::string& name) override { name = UserName_; }
  bool ConfirmTimeout() override { return true; }

  // The planned question i with its answer key (a new copy each time).
  std::unique_ptr<TQuestion> CreatePlannedQuestion(int32_t index) const;
  std::unique_ptr<TvkSessionOutcome> BuildOutcome() const;

  TvkTest& Test() const { return *Test_; }
  TvkTestProfile& Profile() const { return *Profile_; }
  const TvkPlan& Plan() const { return *Plan_; }
  const TvkEvaluatedAnswer* Answer(int32_t index) const;

 private:
  std::unique_ptr<TvkTest> Test_;
  std::unique_ptr<TvkTestProfile> Profile_;
  std::unique_ptr<TvkPlan> Plan_;
  std::vector<std::unique_ptr<TvkEvaluatedAnswer>> Answers_;
  bool StandaloneRun_;
  std::string LastName_, FirstName_, MiddleName_, UserName_, GroupName_;
  bool ShowProductLabel_;
};

}  // namespace velk
