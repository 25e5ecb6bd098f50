// Pictures of the results window: each page for an attempt that shows every result, and the
// compacted pages of narrower result policies.
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QTest>
#include <QTreeWidget>
#include <QTabWidget>
#include <memory>

#include "RenderSamples.h"
#include "ResultSamples.h"
#include "gui/windows/SessionResultForm.h"
#include "gui/windows/Shell.h"

namespace velk {

namespace {

using testing::FullPolicy;
using testing::RunChoiceAttempt;

bool SavePicture(QWidget* widget, const QString& path, QStringList& written) {
  const QImage image = widget->grab().toImage();
  QSaveFile file(path);
  if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "png") || !file.commit()) return false;
  written << path;
  return true;
}

// One window at a size, one picture per page asked for.
void RenderWindow(const TvkStudentResultPolicy& policy, const QSize& size,
                  const std::vector<std::pair<int, QString>>& pages, QStringList& written,
                  const QString& clickedSections = QString()) {
  testing::TChoiceAttempt attempt = RunChoiceAttempt(policy);
  auto* form = new TvkSessionResultForm();
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  std::unique_ptr<TvkSessionResultForm> owner(form);
  form->ShowResult(*attempt.Result, attempt.Questions, true, false);
  form->setWindowState(Qt::WindowNoState);
  form->resize(size);
  form->show();
  for (const auto& [page, path] : pages) {
    form->pgcResults->setCurrentIndex(page);
    SavePicture(form, path, written);
  }
  if (!clickedSections.isEmpty()) {
    // The sections table after a click on its second row (which leads to the questions page) and
    // the way back: no row looks selected.
    form->pgcResults->setCurrentWidget(form->tsSections);
    QWidget* viewport = form->lvSections->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, form->lvSections->visualItemRect(form->lvSections->topLevelItem(1)).center());
    form->pgcResults->setCurrentWidget(form->tsSections);
    form->lvSections->setFocus();
    SavePicture(form, clickedSections, written);
  }
  // The sections table walked by the keys: the framed row.
  if (form->pgcResults->isTabVisible(2) && pages.size() == 3) {
    form->activateWindow();
    (void)QTest::qWaitForWindowActive(form);
    form->pgcResults->setCurrentIndex(2);
    form->lvSections->setFocus();
    QTest::keyClick(form->lvSections, Qt::Key_Down);
    QTest::keyClick(form->lvSections, Qt::Key_Down);
    const QString focused = QString(pages.back().second).replace(QStringLiteral(".png"), QStringLiteral("-focused-row.png"));
    SavePicture(form, focused, written);
  }
}

}  // namespace

QStringList RenderResults(const QString& dir) {
  QStringList written;
  QDir().mkpath(dir);
  std::unique_ptr<TMainForm> shell;
  if (!MainForm()) shell = std::make_unique<TMainForm>();
  const QSize design(664, 422);
  RenderWindow(
      FullPolicy(), design,
      {{0, dir + "/results-summary.png"}, {1, dir + "/results-questions.png"}, {2, dir + "/results-sections.png"}},
      written, dir + "/results-sections-clicked.png");
  RenderWindow(FullPolicy(), QSize(900, 560), {{1, dir + "/results-questions-large.png"}}, written);

  // Only the figures a narrow policy allows: no part right, no chart; questions without weights,
  // right answers or sections.
  TvkStudentResultPolicy narrow;
  narrow.ResultsAvailable = true;
  narrow.TotalMarkAvailable = true;
  narrow.TotalWeightRightAvailable = true;
  narrow.QuestionResultsAvailable = true;
  narrow.QuestionPartRightAvailable = true;
  RenderWindow(narrow, design, {{0, dir + "/results-summary-narrow.png"}, {1, dir + "/results-questions-narrow.png"}},
               written);
  TvkStudentResultPolicy least;
  least.ResultsAvailable = true;
  RenderWindow(least, design, {{0, dir + "/results-summary-least.png"}}, written);
  return written;
}

TEST(RenderResults, WritesEveryPage) {
  const QStringList written = RenderResults(QStringLiteral(VELK_BINARY_DIR "/gui-render"));
  ASSERT_EQ(written.size(), 9);
  for (const QString& path : written) {
    const QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_GE(image.width(), 664) << path.toStdString();
  }
}

}  // namespace velk
