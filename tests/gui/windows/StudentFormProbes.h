// A small question type with a viewer of its own and a scripted session, for driving the
// test-taking window without the real viewers and the real session.
#pragma once

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/viewers/QuestionForm.h"
#include "model/Question.h"
#include "model/Section.h"
#include "session/Session.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Text.h"

namespace velk::testing {

// ---------------------------------------------------------------------------------------------
// A question whose answer is one number, and its viewer: an edit with the number, digits typed
// anywhere in the window set it.

class TWindowProbeState : public TQuestionState {
  VELK_CLASS(TWindowProbeState)
 public:
  void Save(TBagWriter& writer) const override {
    TQuestionState::Save(writer);
    writer.WriteFormat(1);
    writer.WriteInteger(Value_, "Value");
  }
  void Load(TBagReader& reader) override {
    TQuestionState::Load(reader);
    CheckDataFormat(reader.ReadFormat() <= 1);
    SetValue(reader.ReadInteger());
  }
  int32_t Value() const { return Value_; }
  void SetValue(int32_t value) {
    if (value == Value_) return;
    Value_ = value;
    Changed();
  }

 private:
  int32_t Value_ = 0;
};

class TWindowProbeQuestion : public TQuestion {
  VELK_CLASS(TWindowProbeQuestion)
 public:
  TWindowProbeQuestion() : TWindowProbeQuestion(StaticClassInfo()) {}
  void Save(TBagWriter& writer) const override {
    TQuestion::Save(writer);
    writer.WriteFormat(1);
    writer.WriteString(Text_, "Text");
  }
  void Load(TBagReader& reader) override {
    TQuestion::Load(reader);
    CheckDataFormat(reader.ReadFormat() <= 1);
    Text_ = reader.ReadString();
  }
  std::string GetText() const override { return Text_; }
  bool IsStateCompatible(const TQuestionState& state) const override {
    return dynamic_cast<const TWindowProbeState*>(&state) != nullptr;
  }
  TWindowProbeState& ProbeState() { return static_cast<TWindowProbeState&>(State()); }
  std::string Text_;

 protected:
  explicit TWindowProbeQuestion(const TClassInfo& cls) : TQuestion(cls, TWindowProbeState::StaticClassInfo()) {}
};

// Its class names a viewer that does not exist.
class TWindowOrphanQuestion : public TWindowProbeQuestion {
  VELK_CLASS(TWindowOrphanQuestion)
 public:
  TWindowOrphanQuestion() : TWindowProbeQuestion(StaticClassInfo()) {}
};

struct TViewerLog {
  std::vector<int> KeysDown;
  std::vector<QString> KeysPressed;
  int Created = 0;
};
extern TViewerLog gViewerLog;

class TWindowProbeForm : public TQuestionForm {
  VELK_CLASS(TWindowProbeForm)
 public:
  void CreateViewer(TQuestion& question) override {
    TQuestionForm::CreateViewer(question);
    ++gViewerLog.Created;
    Edit = new QLineEdit(this);
    Edit->setGeometry(10, 10, 120, 24);
    Edit->setText(QString::number(Probe().ProbeState().Value()));
    Check = new QCheckBox(this);
    Check->setGeometry(10, 40, 20, 20);
    QObject::connect(Edit, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (!ReadOnly()) Probe().ProbeState().SetValue(text.toInt());
    });
  }
  void SetReadOnly(bool value) override {
    TQuestionForm::SetReadOnly(value);
    if (Edit) Edit->setReadOnly(value);
  }
  bool FormKeyDown(QKeyEvent& event) override {
    gViewerLog.KeysDown.push_back(event.key());
    return false;
  }
  bool FormKeyPress(QKeyEvent& event) override {
    gViewerLog.KeysPressed.push_back(event.text());
    const QChar c = event.text().isEmpty() ? QChar() : event.text().at(0);
    if (ReadOnly() || !c.isDigit() || Edit->hasFocus()) return false;
    SetAnswer(c.digitValue());
    return true;
  }
  void SetAnswer(int value) {
    Probe().ProbeState().SetValue(value);
    Edit->setText(QString::number(value));
  }
  TWindowProbeQuestion& Probe() { return static_cast<TWindowProbeQuestion&>(*Question()); }
  QLineEdit* Edit = nullptr;
  QCheckBox* Check = nullptr;  // a control that does not take Enter
};

// Registers the probe classes (once per process).
void RegisterProbeClasses();

// ---------------------------------------------------------------------------------------------
// A scripted session: it says what the stage holds, hands out probe questions and records what
// the window asks of it (the record outlives the session, which the window frees).

struct TSessionScript {
  std::vector<int32_t> Weights{1, 1, 1};
  std::set<int> Orphans;  // questions whose viewer does not exist
  bool Editable = false;
  bool Browsable = true;
  double TimeLimitDays = -1.0;
  float StartResult = -1.0f;
  int ExtraQuestions = 0;  // handed out beyond the stage's infos
  bool FailSubmit = false;
  bool FailFinish = false;
  bool CloseApplication = true;
  int Unsaved = 0;
  std::set<int> UnsavedIndexes;
  // The score and overall result reported for a submission of question i with value v.
  std::function<float(int, int)> Score = [](int, int) { return -1.0f; };
  float Overall = -1.0f;

  std::vector<std::pair<int, int>> Submitted;  // (index, value)
  int Finishes = 0;
  bool FinishShowResults = false;
  bool Freed = false;
};

class TScriptedSession : public TvkTestSessionConnector {
 public:
  explicit TScriptedSession(TSessionScript& script) : S(script) {}
  ~TScriptedSession() override { S.Freed = true; }
  void InitializeStage(TvkTestStage& stage) override {
    stage.EditableAnswers = S.Editable;
    stage.Browsable = S.Browsable;
    stage.TimeLimit = S.TimeLimitDays;
    stage.TimeLeft = S.TimeLimitDays;
    stage.CurrentResult = S.StartResult;
    stage.CurrentIndex = 0;
    stage.ClearQuestionInfos();
    for (int32_t w : S.Weights) {
      auto info = std::make_unique<TQuestionInfo>();
      info->Weight = w;
      stage.AddQuestionInfo(std::move(info));
    }
  }
  void GetQuestions(std::vector<std::unique_ptr<TQuestion>>& list) override {
    const int n = int(S.Weights.size()) + S.ExtraQuestions;
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<TWindowProbeQuestion> q;
      if (S.Orphans.count(i))
        q = std::make_unique<TWindowOrphanQuestion>();
      else
        q = std::make_unique<TWindowProbeQuestion>();
      q->Text_ = Utf8ToCp1251("Вопрос номер ") + std::to_string(i + 1);
      list.push_back(std::move(q));
    }
  }
  void Finish(bool showResults, const std::vector<std::unique_ptr<TQuestion>>&, bool& closeApplication) override {
    ++S.Finishes;
    S.FinishShowResults = showResults;
    if (S.FailFinish) Raise("finish failed");
    closeApplication = S.CloseApplication;
  }
  void SubmitAnswer(int32_t index, const TQuestionState& state) override {
    if (S.FailSubmit) Raise("submission failed");
    const int value = static_cast<const TWindowProbeState&>(state).Value();
    S.Submitted.emplace_back(index, value);
    if (OnAnswerEvaluated) OnAnswerEvaluated(this, index, S.Score(index, value), S.Overall, -2.0);
  }
  int GetUnsavedAnswerCount() override { return S.Unsaved; }
  bool IsAnswerUnsaved(int32_t index) override { return S.UnsavedIndexes.count(index) != 0; }
  void GetUserName(std::string& name) override { name = Utf8ToCp1251("Иванов И."); }
  bool ConfirmTimeout() override { return true; }

 private:
  TSessionScript& S;
};

}  // namespace velk::testing
