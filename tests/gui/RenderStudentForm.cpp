// Sample pictures of the test-taking window (with the small probe viewer in place of the real
// ones): at its design size in the middle of an attempt, wider with every question answered, the
// time run out and a session message, and a question whose viewer does not exist.
#include <QImage>
#include <QPointer>
#include <QSaveFile>
#include <memory>
#include <optional>

#include "RenderSamples.h"
#include "StudentFormProbes.h"
#include "gui/Shell.h"
#include "gui/TestStudentForm.h"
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
