// Sample pictures of the test-taking window (with the small probe viewer in place of the real
// ones): at its design size in the middle of an attempt, wider with every question answered, the
// time run out and a session message, an answer changed after all were given, the time run out
// over an unsubmitted change, and a question whose viewer does not exist.
#include <QImage>
#include <QPointer>
#include <QSaveFile>
#include <memory>
#include <optional>

#include "QuestionSamples.h"
#include "RenderSamples.h"
#include "StudentFormProbes.h"
#include "gui/windows/Shell.h"
#include "gui/windows/TestStudentForm.h"
#include "tech/Platform.h"

namespace velk {

namespace {

void SaveWidget(QWidget* widget, const QString& path, QStringList& written) {
  const QImage image = widget->grab().toImage();
  QSaveFile file(path);
  if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "png") || !file.commit()) return;
  written << path;
}

// Starts a window on the script and brings it to the given size (not maximised).
std::unique_ptr<TvkTestStudentForm> StartForm(testing::TSessionScript& script, const QSize& size) {
  auto form = std::make_unique<TvkTestStudentForm>();
  form->setWindowTitle(QStringLiteral("Пример теста"));
  form->SetConnector(std::make_unique<testing::TScriptedSession>(script));
  form->StartSession();
  form->setWindowState(Qt::WindowNoState);
  form->resize(size);
  form->show();
  return form;
}

// The scripted session with real questions: a typed answer and a choice.
class TRealQuestionsSession : public testing::TScriptedSession {
 public:
  using TScriptedSession::TScriptedSession;
  void GetQuestions(std::vector<std::unique_ptr<TQuestion>>& list) override {
    list.push_back(testing::TypedQuestion("Назовите столицу Франции.", "Пари"));
    list.push_back(testing::ChoiceQuestion("Какие числа чётные?", {"2", "3", "4"}, false));
  }
};

}  // namespace

void RenderStudentForm(const QString& dir, QStringList& written) {
  testing::RegisterProbeClasses();
  std::unique_ptr<TMainForm> shell;
  if (!MainForm()) shell = std::make_unique<TMainForm>();
  TFakePlatform fake;
  fake.Ticks = 5000;
  TPlatformOverride usePlatform(fake);
  constexpr double kMinute = 1.0 / 1440.0;

  {
    // Design size, mid-attempt: results shown per question, the current one framed.
    testing::TSessionScript script;
    script.Weights = {1, 2, 1, 1, 3, 1, 1};
    script.TimeLimitDays = 20 * kMinute;
    script.StartResult = 0.0f;
    script.Score = [](int index, int) { return std::vector<float>{1.0f, 0.5f, 0.0f, 1, 1, 1, 1}[size_t(index)]; };
    script.Overall = 0.4f;
    auto form = StartForm(script, QSize(632, 272));
    for (int value : {1, 2, 3}) {
      static_cast<testing::TWindowProbeForm*>(form->Viewer())->SetAnswer(value);
      form->UpdateActions();
      form->actAnswer->trigger();
    }
    fake.Ticks += 7 * 60000 + 12000;
    form->UpdateTime();
    form->UpdateActions();
    SaveWidget(form.get(), dir + QStringLiteral("/student-form-design.png"), written);
  }
  {
    // Wider, every question answered (finish highlighted), the time run out, a session message.
    testing::TSessionScript script;
    script.Weights = {1, 1, 1, 1};
    script.TimeLimitDays = 1 * kMinute;
    auto form = StartForm(script, QSize(900, 420));
    for (int value : {4, 5, 6, 7}) {
      static_cast<testing::TWindowProbeForm*>(form->Viewer())->SetAnswer(value);
      form->UpdateActions();
      form->actAnswer->trigger();
    }
    form->ShowSessionMessage(nullptr, Utf8ToCp1251("Нет связи с сервером"));
    fake.Ticks += 61000;
    form->UpdateTime();
    form->UpdateActions();
    SaveWidget(form.get(), dir + QStringLiteral("/student-form-finished.png"), written);
  }
  {
    // Every question answered (finish highlighted), then an answer changed again: "Ответить" is
    // the default button, the highlighted finish button is disabled.
    testing::TSessionScript script;
    script.Weights = {1, 1};
    script.Editable = true;
    auto form = StartForm(script, QSize(632, 272));
    for (int value : {4, 5}) {
      static_cast<testing::TWindowProbeForm*>(form->Viewer())->SetAnswer(value);
      form->UpdateActions();
      form->actAnswer->trigger();
    }
    static_cast<testing::TWindowProbeForm*>(form->Viewer())->SetAnswer(6);
    form->UpdateActions();
    SaveWidget(form.get(), dir + QStringLiteral("/student-form-changed-after-all.png"), written);
  }
  {
    // Design size, the time run out over an unsubmitted change: the change dropped, the viewer
    // locked, the notice shown, finishing open.
    testing::TSessionScript script;
    script.Weights = {1, 1, 1};
    script.TimeLimitDays = 1 * kMinute;
    auto form = StartForm(script, QSize(632, 272));
    static_cast<testing::TWindowProbeForm*>(form->Viewer())->SetAnswer(9);
    form->UpdateActions();
    fake.Ticks += 61000;
    form->UpdateTime();
    form->UpdateActions();
    SaveWidget(form.get(), dir + QStringLiteral("/student-form-timeout.png"), written);
  }
  {
    // The real viewers locked by the time-out: the typed answer and the choice.
    testing::TSessionScript script;
    script.Weights = {1, 1};
    script.TimeLimitDays = 1 * kMinute;
    auto form = std::make_unique<TvkTestStudentForm>();
    form->setWindowTitle(QStringLiteral("Пример теста"));
    form->SetConnector(std::make_unique<TRealQuestionsSession>(script));
    form->StartSession();
    form->setWindowState(Qt::WindowNoState);
    form->resize(QSize(632, 272));
    form->show();
    fake.Ticks += 61000;
    form->UpdateTime();
    form->UpdateActions();
    SaveWidget(form.get(), dir + QStringLiteral("/student-form-timeout-typed.png"), written);
    form->GoToQuestion(1);
    form->UpdateActions();
    SaveWidget(form.get(), dir + QStringLiteral("/student-form-timeout-choice.png"), written);
  }
  {
    // A question whose viewer does not exist; no browser, so the diagram is wider; no time limit.
    testing::TSessionScript script;
    script.Weights = {1, 1, 1};
    script.Orphans = {0};
    script.Browsable = false;
    auto form = StartForm(script, QSize(632, 272));
    form->UpdateActions();
    SaveWidget(form.get(), dir + QStringLiteral("/student-form-no-viewer.png"), written);
  }
}

}  // namespace velk
